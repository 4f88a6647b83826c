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

    druvin::link::BackendChoice choice;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (druvin::link::parseSimulateArgument(arg.toStdString(), choice))
            continue;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return 0;
        }
        std::fprintf(stderr, "druvin: unknown argument '%s'\n", arg.toLocal8Bit().constData());
        usage();
        return 2;
    }

    druvin::gui::QtDialogs dialogs;
    druvin::gui::WindowOptions options;
    options.simulated = choice.simulate;
    std::string error;
    options.makeLink = druvin::gui::linkFactory(choice, error);
    if (!options.makeLink) {
        std::fprintf(stderr, "druvin: %s\n", error.c_str());
        return 2;
    }
    druvin::gui::tF_VEK window(dialogs, options);
    window.show();
    return app.exec();
}
