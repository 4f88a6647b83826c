// druvin [--simulate[=BLOCK] | --port PATH | --serial SERIAL] | --version | --help: the main
// window, against real devices (perhaps one named bridge) or the built-in
// simulated tester (optionally holding a 3006-byte block file).
//
// With DRUVIN_EXIT_WHEN_SHOWN set, the program prints "shown NS" once its
// window has first been painted (NS: the monotonic clock in nanoseconds) and
// quits as on an ordinary close; the start-up benchmark reads it.
// DRUVIN_CLOSE_WHEN (close_probe.h) closes it in a given state, for the test
// that times the program's end.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "gui/close_probe.h"
#include "gui/dialogs.h"
#include "gui/f_vek.h"
#include "gui/link_factory.h"
#include "gui/translations.h"
#include "history/bench_identity.h"

namespace {

const char *const Usage =
    "usage: druvin [--simulate[=BLOCK] | --port PATH | --serial SERIAL]\n"
    "       druvin --version | -h | --help\n"
    "  --simulate        talk to the built-in simulated tester\n"
    "  --simulate=BLOCK  the same, its memory read from a 3006-byte file\n"
    "  --port PATH       use only the FTDI bridge at PATH (/dev/ttyUSB0, /dev/serial/by-id/...)\n"
    "  --serial SERIAL   use only the FTDI bridge with this USB serial number\n"
    "  --version         print the name and version\n"
    "  -h, --help        print this help\n";

// Text from the command line as a terminal should show it back: control characters and
// bytes that are no UTF-8 as \xNN.
std::string forTerminal(const std::string &arg)
{
    const bool utf8 = QString::fromUtf8(arg).toUtf8().toStdString() == arg;
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        const auto byte = static_cast<unsigned char>(arg[i]);
        // C1 controls are U+0080..U+009F, two bytes from 0xC2.
        const bool c1 = utf8 && byte == 0xC2 && i + 1 < arg.size() && static_cast<unsigned char>(arg[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) || c1) {
            const std::size_t count = c1 ? 2 : 1;
            for (std::size_t k = 0; k < count; ++k) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(arg[i + k]));
                out += hex;
            }
            i += count - 1;
        } else {
            out += arg[i];
        }
    }
    return out;
}

// What the command line asks for. Read before Qt starts, so that the help,
// the version and a wrong argument need no display.
enum class Request { Window, Help, Version, Wrong };

Request parseArguments(int argc, char *argv[], druvin::link::BackendChoice &choice)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Request::Help;
        if (arg == "--version")
            return Request::Version;
        if (druvin::link::parseSimulateArgument(arg, choice))
            continue;
        bool named = false;
        for (const auto &[option, target] : {std::pair{std::string("--port"), &choice.port},
                                             std::pair{std::string("--serial"), &choice.serial}}) {
            std::string value;
            if (arg == option) {
                if (i + 1 < argc)
                    value = argv[++i];
            } else if (arg.compare(0, option.size() + 1, option + "=") == 0)
                value = arg.substr(option.size() + 1);
            else
                continue;
            if (value.empty()) {
                std::fprintf(stderr, "druvin: %s needs a value\n", option.c_str());
                return Request::Wrong;
            }
            *target = value;
            named = true;
        }
        if (named)
            continue;
        std::fprintf(stderr, "druvin: unknown argument '%s'\n", forTerminal(arg).c_str());
        return Request::Wrong;
    }
    if (choice.simulate && (!choice.port.empty() || !choice.serial.empty())) {
        std::fprintf(stderr, "druvin: --simulate cannot go with --port or --serial\n");
        return Request::Wrong;
    }
    return Request::Window;
}

// Standard output closed or full: the help or version did not reach the user.
int printed(int written)
{
    return written >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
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
    druvin::link::BackendChoice choice;
    switch (parseArguments(argc, argv, choice)) {
    case Request::Help:
        return printed(std::fputs(Usage, stdout));
    case Request::Version:
        return printed(std::printf("druvin %s\n", DRUVIN_VERSION));
    case Request::Wrong:
        std::fputs(Usage, stderr);
        return 2;
    case Request::Window:
        break;
    }
    // A block file that cannot be used is a wrong argument too.
    std::string error;
    druvin::gui::LinkFactory makeLink = druvin::gui::linkFactory(choice, error);
    if (!makeLink) {
        std::fprintf(stderr, "druvin: %s\n", forTerminal(error).c_str());
        return 2;
    }
    qtMessages = qInstallMessageHandler(noDisplay);
    // A write beyond the file size limit then fails with EFBIG and is
    // reported like any other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every argument was read above: none is Qt's to take (a --port value
    // such as "-reverse" included).
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(qtMessages);
    // Qt has set every category from the environment; numbers written by the
    // C library (into files) must not take a desktop's decimal comma. The
    // user's separator comes from the locale helper, not from here.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("druvin"));
    QApplication::setApplicationVersion(QStringLiteral(DRUVIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(DRUVIN_DESKTOP_ID));
    druvin::gui::installQtTranslations(QLocale::system());

    druvin::gui::QtDialogs dialogs;
    druvin::gui::WindowOptions options;
    options.simulated = choice.simulate;
    options.makeLink = std::move(makeLink);
    if (!choice.port.empty())
        options.namedDevice = QString::fromUtf8("Порт ") + QString::fromLocal8Bit(choice.port.c_str());
    if (!choice.serial.empty())
        options.namedDevice += (options.namedDevice.isEmpty() ? QString::fromUtf8("Серийный номер ")
                                                              : QString::fromUtf8(", серийный номер ")) +
                               QString::fromLocal8Bit(choice.serial.c_str());
    const druvin::history::Environment environment = druvin::history::processEnvironment();
    options.history = druvin::history::Keeper{druvin::history::locate(environment),
                                              druvin::history::defaultStation(environment),
                                              druvin::history::loginName(environment),
                                              "druvin",
                                              DRUVIN_VERSION,
                                              druvin::history::Source::Window};
    if (qEnvironmentVariableIsSet("DRUVIN_CLOSE_WHEN") &&
        !druvin::gui::installCloseProbe(qEnvironmentVariable("DRUVIN_CLOSE_WHEN")))
        return 2;
    druvin::gui::tF_VEK window(dialogs, options);
    if (qEnvironmentVariableIsSet("DRUVIN_EXIT_WHEN_SHOWN"))
        window.installEventFilter(new ShownProbe(&window));
    window.show();
    return app.exec();
}
