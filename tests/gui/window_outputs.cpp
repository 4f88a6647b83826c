// window_outputs [--fsize BYTES] [--free-descriptors N] [--loop] COMMAND
// The real window, offscreen, with the simulated tester, running one of its
// own output commands for the fault matrix:
//   save RECORDS TARGET  opens RECORDS, then saves the table as TARGET
//   settings SETTINGS    starts with SETTINGS, moves the threshold to -23
//                        and closes the window, which writes SETTINGS
//   report RECORDS       opens RECORDS, then builds the report (in TMPDIR)
//                        and prints "report PATH" for what it hands on
// The limits apply only once the window is up and RECORDS is open: the
// command itself runs short of them. Every error box is printed to standard
// error as "error box: TEXT". Exits 0 when the command did its work without
// a box, 1 when it showed one, 2 when it could not start, 3 when the command
// neither did its work nor said why. With --loop the command repeats until
// the process is killed, after "ready" on standard output.
#include <QApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "fake_dialogs.h"
#include "gui/f_vek.h"
#include "gui/link_factory.h"
#include "gui/up_down.h"

namespace {

using druvin::gui::tF_VEK;
using druvin::gui::testing::FakeDialogs;

int usage()
{
    std::fprintf(stderr, "usage: window_outputs [--fsize BYTES] [--free-descriptors N] [--loop]\n"
                         "         save RECORDS TARGET | settings SETTINGS | report RECORDS\n");
    return 2;
}

// The descriptor after the highest one open.
int descriptorsInUse()
{
    int highest = -1;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent *e = ::readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd != own && fd > highest)
                highest = fd;
        }
        ::closedir(d);
    }
    return highest + 1;
}

bool limit(int which, rlim_t value)
{
    const rlimit r{value, value};
    if (::setrlimit(which, &r) != 0) {
        std::perror("window_outputs: setrlimit");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself does: an oversized write is an error, not a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("druvin"));

    long long fsize = -1;
    int freeDescriptors = -1;
    bool loop = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--loop") == 0)
            loop = true;
        else if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc)
            fsize = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--free-descriptors") == 0 && i + 1 < argc)
            freeDescriptors = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (i >= argc)
        return usage();
    const std::string command = argv[i];
    const int operands = argc - i - 1;
    if (!((command == "save" && operands == 2) || (command == "settings" && operands == 1) ||
          (command == "report" && operands == 1)))
        return usage();
    const QString first = QString::fromLocal8Bit(argv[i + 1]);

    FakeDialogs dialogs;
    druvin::link::BackendChoice choice;
    choice.simulate = true;
    std::string error;
    druvin::gui::WindowOptions options;
    options.simulated = true;
    options.raisePriority = false;
    options.makeLink = druvin::gui::linkFactory(choice, error);
    if (!options.makeLink) {
        std::fprintf(stderr, "window_outputs: %s\n", error.c_str());
        return 2;
    }
    // Settings from a file that is not there unless they are the output.
    options.settings.path = command == "settings" ? first : QStringLiteral("/nonexistent/Cfg.txt");
    auto w = std::make_unique<tF_VEK>(dialogs, options);
    w->show();
    QApplication::processEvents();
    if (command != "settings") {
        dialogs.openNames.push_back(first);
        w->kn_OpenClick();
    }
    if (!dialogs.texts(QStringLiteral("error")).isEmpty()) {
        std::fprintf(stderr, "window_outputs: cannot start: %s\n",
                     dialogs.texts(QStringLiteral("error")).join('\n').toLocal8Bit().constData());
        return 2;
    }
    dialogs.shown.clear();
    if (command == "settings")
        w->findChild<druvin::gui::UpDown *>(QStringLiteral("UpDown_Pwr"))->setPosition(-23);

    if (fsize >= 0 && !limit(RLIMIT_FSIZE, static_cast<rlim_t>(fsize)))
        return 2;
    if (freeDescriptors >= 0) {
        if (!limit(RLIMIT_NOFILE, static_cast<rlim_t>(descriptorsInUse() + freeDescriptors)))
            return 2;
        // Descriptors closed since start-up leave gaps below the limit: taken
        // too, so that exactly the last few are free.
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        for (int k = 0; k < freeDescriptors && !taken.empty(); ++k) {
            ::close(taken.back());
            taken.pop_back();
        }
    }

    auto run = [&] {
        if (command == "save") {
            dialogs.saveNames.push_back(QString::fromLocal8Bit(argv[i + 2]));
            dialogs.yesNoAnswers.push_back(true);
            return w->kn_SaveClick();
        }
        if (command == "settings")
            return loop ? w->SaveSettings() : w->close();
        const qsizetype before = dialogs.openedFiles.size();
        w->kn_ExcelClick();
        if (dialogs.openedFiles.size() == before)
            return false;
        std::printf("report %s\n", dialogs.openedFiles.last().toLocal8Bit().constData());
        std::fflush(stdout);
        return true;
    };
    if (loop) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            run();
    }
    const bool done = run();
    const QStringList boxes = dialogs.texts(QStringLiteral("error"));
    for (const QString &text : boxes)
        std::fprintf(stderr, "error box: %s\n", text.toLocal8Bit().constData());
    if (!boxes.isEmpty())
        return 1;
    if (!done) {
        std::fprintf(stderr, "window_outputs: the command did nothing, and said nothing\n");
        return 3;
    }
    return 0;
}
