// druvin [--simulate[=BLOCK] | --port PATH | --serial SERIAL] | --version: the main
// window, against real devices (perhaps one named bridge) or the built-in
// simulated tester (optionally holding a 3006-byte block file).
//
// With DRUVIN_EXIT_WHEN_SHOWN set, the program prints "shown NS" once its
// window has first been painted (NS: the monotonic clock in nanoseconds) and
// quits as on an ordinary close; the start-up benchmark reads it.
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "gui/link_factory.h"
#include "gui/translations.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: druvin [--simulate[=BLOCK] | --port PATH | --serial SERIAL]\n"
                         "  --simulate        talk to the built-in simulated tester\n"
                         "  --simulate=BLOCK  the same, its memory read from a 3006-byte file\n"
                         "  --port PATH       use only the FTDI bridge at PATH (/dev/ttyUSB0, /dev/serial/by-id/...)\n"
                         "  --serial SERIAL   use only the FTDI bridge with this USB serial number\n"
                         "  --version         print the name and version\n");
}

// Qt gives up on a missing or unreachable display with a fatal message and an
// abort; the user gets a plain reason and exit code 1 instead.
QtMessageHandler qtMessages = nullptr;

void noDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        qtMessages(type, context, message);
        return;
    }
    std::fprintf(stderr,
                 "druvin: cannot open the window: no usable display (is DISPLAY or WAYLAND_DISPLAY set, "
                 "and is the desktop session running?)\n"
                 "druvin: Qt said: %s\n",
                 message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

class ShownProbe : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || seen_)
            return false;
        seen_ = true;
        // Once this paint is done and on its way to the screen.
        QTimer::singleShot(0, this, [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        return false;
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any display is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("druvin %s\n", DRUVIN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    qtMessages = qInstallMessageHandler(noDisplay);
    // A write beyond the file size limit then fails with EFBIG and is
    // reported like any other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtMessages);
    // Qt has set every category from the environment; numbers written by the
    // C library (into files) must not take a desktop's decimal comma. The
    // user's separator comes from the locale helper, not from here.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("druvin"));
    QApplication::setApplicationVersion(QStringLiteral(DRUVIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(DRUVIN_DESKTOP_ID));
    druvin::gui::installQtTranslations(QLocale::system());

    druvin::link::BackendChoice choice;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (druvin::link::parseSimulateArgument(arg.toStdString(), choice))
            continue;
        bool named = false;
        for (const auto &[option, target] : {std::pair{QStringLiteral("--port"), &choice.port},
                                             std::pair{QStringLiteral("--serial"), &choice.serial}}) {
            QString value;
            if (arg == option) {
                if (i + 1 < args.size())
                    value = args.at(++i);
            } else if (arg.startsWith(option + QLatin1Char('=')))
                value = arg.mid(option.size() + 1);
            else
                continue;
            if (value.isEmpty()) {
                std::fprintf(stderr, "druvin: %s needs a value\n", option.toLocal8Bit().constData());
                usage();
                return 2;
            }
            *target = value.toLocal8Bit().toStdString();
            named = true;
        }
        if (named)
            continue;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return 0;
        }
        std::fprintf(stderr, "druvin: unknown argument '%s'\n", arg.toLocal8Bit().constData());
        usage();
        return 2;
    }

    if (choice.simulate && (!choice.port.empty() || !choice.serial.empty())) {
        std::fprintf(stderr, "druvin: --simulate cannot go with --port or --serial\n");
        usage();
        return 2;
    }

    druvin::gui::QtDialogs dialogs;
    druvin::gui::WindowOptions options;
    options.simulated = choice.simulate;
    if (!choice.port.empty())
        options.namedDevice = QString::fromUtf8("Порт ") + QString::fromLocal8Bit(choice.port.c_str());
    if (!choice.serial.empty())
        options.namedDevice += (options.namedDevice.isEmpty() ? QString::fromUtf8("Серийный номер ")
                                                              : QString::fromUtf8(", серийный номер ")) +
                               QString::fromLocal8Bit(choice.serial.c_str());
    std::string error;
    options.makeLink = druvin::gui::linkFactory(choice, error);
    if (!options.makeLink) {
        std::fprintf(stderr, "druvin: %s\n", error.c_str());
        return 2;
    }
    druvin::gui::tF_VEK window(dialogs, options);
    if (qEnvironmentVariableIsSet("DRUVIN_EXIT_WHEN_SHOWN"))
        window.installEventFilter(new ShownProbe(&window));
    window.show();
    return app.exec();
}
