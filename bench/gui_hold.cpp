// gui_hold FILE: the program's window, the simulated tester attached as with
// `druvin --simulate`, loads the record file FILE through its open command
// and paints the grid at the top and at the bottom. Prints the peak memory
// of the process before the load and after, in kB: "before N" and "peak N".
#include <QApplication>
#include <QTableView>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_window.h"
#include "gui/link_factory.h"

namespace {

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            break;
        }
        status.ignore(1 << 10, '\n');
    }
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("druvin"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: gui_hold FILE\n");
        return 2;
    }
    druvin::bench::BenchDialogs dialogs;
    druvin::link::BackendChoice choice;
    choice.simulate = true;
    std::string error;
    druvin::gui::WindowOptions options;
    options.simulated = true;
    options.makeLink = druvin::gui::linkFactory(choice, error);
    if (!options.makeLink) {
        std::fprintf(stderr, "gui_hold: %s\n", error.c_str());
        return 1;
    }
    auto w = druvin::bench::openWindow(dialogs, options);
    std::printf("before %ld\n", peakKilobytes());

    dialogs.openName = QString::fromLocal8Bit(argv[1]);
    w->kn_OpenClick();
    if (dialogs.errors > 0) {
        std::fprintf(stderr, "gui_hold: %s did not load\n", argv[1]);
        return 1;
    }
    auto *grid = w->findChild<QTableView *>(QStringLiteral("SG_1"));
    grid->viewport()->repaint();
    grid->scrollToBottom();
    grid->viewport()->repaint();
    QApplication::processEvents();
    std::printf("peak %ld\n", peakKilobytes());
    return 0;
}
