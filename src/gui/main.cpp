// druvin [--simulate[=BLOCK]]: the main window, against real devices or the
// built-in simulated tester (optionally holding a 3006-byte block file).
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "dialogs.h"
#include "f_vek.h"
#include "link_factory.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: druvin [--simulate[=BLOCK]]\n"
                         "  --simulate        talk to the built-in simulated tester\n"
                         "  --simulate=BLOCK  the same, its memory read from a 3006-byte file\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("druvin"));

    bool simulate = false;
    QString blockFile;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--simulate")) {
            simulate = true;
        } else if (arg.startsWith(QLatin1String("--simulate="))) {
            simulate = true;
            blockFile = arg.mid(int(sizeof("--simulate=")) - 1);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "druvin: unknown argument '%s'\n", arg.toLocal8Bit().constData());
            usage();
            return 2;
        }
    }

    druvin::gui::QtDialogs dialogs;
    druvin::gui::WindowOptions options;
    options.simulated = simulate;
    QString error;
    options.makeLink = druvin::gui::linkFactory(simulate, blockFile, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "druvin: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    druvin::gui::tF_VEK window(dialogs, options);
    window.show();
    return app.exec();
}
