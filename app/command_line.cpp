/*
 * Turns the program's arguments into a CommandLine without printing or ending anything itself.
 * ParseCommandLine declares the options, lets Qt split the arguments, then checks the values step
 * by step and returns at the first problem. A result with `run` set carries complete Options; any
 * other carries an exit code and text, which Finish prints. The checks build on one another:
 * servers are read before --allow, TSL targets before the options that shape them, and both before
 * the --headless and --wait checks, which look at what has been filled in so far.
 */
#include "app/command_line.h"

#include "app/servers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <tuple>

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION must be set by the build"
#endif

namespace corvane {

namespace {

// The options QGuiApplication and QApplication take from the command line
// themselves; accepted here, unlisted, and left for them.
const char* const kQtOptionsWithValue[]
    = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
        "session", "style", "stylesheet", "display", "geometry", "qmljsdebugger"};
// These take no value. An option listed here that did take one would leave its value behind as a
// positional argument, which ParseCommandLine refuses.
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Both limits are inclusive: index 999 is accepted and 1000 refused. The error messages print
// them, but the range is not in the help text.
constexpr int kMaxDeviceIndex = 999;
constexpr int kMaxWaitSeconds = 86400;

QString ProgramName(Program program)
{
    return program == Program::Demo ? QStringLiteral("corvane-demo") : QStringLiteral("corvane");
}

QString Description(Program program)
{
    if (program == Program::Demo)
        return QCoreApplication::translate(
            "CommandLine", "The Corvane patch-bay panel over a built-in simulated unit.");
    return QCoreApplication::translate("CommandLine",
        "Shows the front panel of an eight-by-eight USB patch bay and routes it.\n"
        "Without a choice of unit, the first FTDI chip (by USB bus path) is used, through\n"
        "its kernel serial port (/dev/ttyUSB*) if it has one, else through libftdi1.");
}

} // namespace

// The program's name stays in front because QCommandLineParser skips the first entry; without it
// the first real option would be lost. The bytes are decoded in the user's locale, and Finish
// encodes its text the same way.
QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Needs no application object. The options are declared first and read afterwards through the same
// QCommandLineOption objects, so a new option needs three things here: its declaration, an
// addOption call before the help text is made, and its check placed after whatever it depends on.
CommandLine ParseCommandLine(const QStringList& arguments, Program program)
{
    const QString name = ProgramName(program);
    QCommandLineParser parser;
    parser.setApplicationDescription(Description(program));
    // Makes -platform mean the same as --platform. By default Qt would read the single dash as a
    // cluster of one-letter options (p, l, a and so on) and refuse them. The short -h and -v still
    // work, being names in their own right.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
        QCoreApplication::translate("CommandLine", "Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Show the version and exit."));
    const QCommandLineOption list(QStringLiteral("list-devices"),
        QCoreApplication::translate("CommandLine",
            "List the candidate units (FTDI chips), one a line: index, vendor:product, "
            "description, serial number, USB bus path, the driver that would open it; "
            "then exit: with status 0, or 1 when none is found."));
    const QCommandLineOption serial(QStringLiteral("serial"),
        QCoreApplication::translate("CommandLine", "Use the chip with this serial number."), QStringLiteral("SERIAL"));
    const QCommandLineOption index(QStringLiteral("device-index"),
        QCoreApplication::translate("CommandLine", "Use the chip at this index of --list-devices (0 is the first)."),
        QStringLiteral("N"));
    // One option for each entry of ServerTypes(), in the same order. The loops below rely on this:
    // position i here and position i in `types` are the same server.
    QList<QCommandLineOption> servers;
    for (const ServerType& type : ServerTypes())
        servers << QCommandLineOption(QLatin1String(type.option), type.Help(), QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption allow(QStringLiteral("allow"),
        QCoreApplication::translate("CommandLine",
            "Only these clients may connect to the servers: addresses and networks, "
            "comma-separated (e.g. 192.168.10.0/24,10.0.0.5,127.0.0.1). Without it, anyone "
            "who can reach the port."),
        QStringLiteral("LIST"));
    const QCommandLineOption headless(QStringLiteral("headless"),
        QCoreApplication::translate("CommandLine",
            "Run with no window and no display: as a service (with %1), "
            "or to recall a preset and exit (with --recall alone).")
            .arg(ServerOptions({QStringLiteral("--tsl")})));
    const QCommandLineOption grid(QStringLiteral("grid"),
        QCoreApplication::translate("CommandLine", "Open the routing grid beside the panel at start."));
    const QCommandLineOption recall(QStringLiteral("recall"),
        QCoreApplication::translate("CommandLine",
            "Recall the preset NAME once, when the unit is first up (window or headless). "
            "Exits with status 2 when the presets file cannot be read or has no preset NAME. "
            "With --headless and no server, exits once the recall is done: with status 0 when "
            "every route was confirmed, 1 otherwise."),
        QStringLiteral("NAME"));
    const QCommandLineOption wait(QStringLiteral("wait"),
        QCoreApplication::translate("CommandLine",
            "With --headless --recall and no server: wait this many seconds for the unit at "
            "most, then exit with status 1 (default 10)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption port(QStringLiteral("port"),
        QCoreApplication::translate(
            "CommandLine", "Use the unit on this serial port (/dev/ttyUSB0, or ttyUSB0), listed or not."),
        QStringLiteral("PATH"));
    const QCommandLineOption driver(QStringLiteral("driver"),
        QCoreApplication::translate("CommandLine",
            "Open the unit with this driver: serial (the kernel's serial port) or "
            "ftdi (libftdi1). Default: serial where the chip has a port."),
        QStringLiteral("serial|ftdi"));
    const QCommandLineOption tsl(QStringLiteral("tsl"),
        QCoreApplication::translate("CommandLine",
            "Send each output's source name as TSL UMD to a switcher, multiviewer or tally "
            "system: FORMAT v31 or v5 (UDP), v31tcp or v5tcp (TCP); HOST an address or a name "
            "(e.g. v5:192.168.1.20:8900). Up to %1 times. Opens no port.")
            .arg(remote::kMaxTslTargets),
        QStringLiteral("FORMAT:HOST:PORT"));
    const QCommandLineOption tslFirst(QStringLiteral("tsl-first"),
        QCoreApplication::translate(
            "CommandLine", "The TSL display address of output 1; output n is at N + n - 1 (default 0)."),
        QStringLiteral("N"));
    const QCommandLineOption tslScreen(QStringLiteral("tsl-screen"),
        QCoreApplication::translate("CommandLine", "The TSL v5 screen (default 0)."), QStringLiteral("N"));
    const QCommandLineOption tslRefresh(QStringLiteral("tsl-refresh"),
        QCoreApplication::translate("CommandLine",
            "Send every TSL display again this often, for receivers that start later; 0 for never (default 10)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption tslUtf16(QStringLiteral("tsl-utf16"),
        QCoreApplication::translate("CommandLine", "Send TSL v5 names as UTF-16LE, not ASCII."));
    const QCommandLineOption tslNoDle(QStringLiteral("tsl-no-dle"),
        QCoreApplication::translate(
            "CommandLine", "Send TSL v5 over TCP without the DLE STX wrapper, for receivers that do not strip it."));
    const QCommandLineOption tslOnePerPacket(QStringLiteral("tsl-one-per-packet"),
        QCoreApplication::translate(
            "CommandLine", "Send one display a TSL v5 packet, for receivers that read only the first."));
    // The order of these calls is the order in which --help lists the options.
    parser.addOption(help);
    parser.addOption(version);
    for (const QCommandLineOption& server : servers)
        parser.addOption(server);
    parser.addOption(allow);
    for (const QCommandLineOption* option :
        {&tsl, &tslFirst, &tslScreen, &tslRefresh, &tslUtf16, &tslNoDle, &tslOnePerPacket})
        parser.addOption(*option);
    parser.addOption(headless);
    parser.addOption(grid);
    parser.addOption(recall);
    parser.addOption(wait);
    // The demo does not know these options at all, so giving it --port fails in the parser as an
    // unknown option. The block near the end that reads them has the same condition; keep the two
    // in step.
    if (program == Program::Corvane) {
        parser.addOption(list);
        parser.addOption(serial);
        parser.addOption(index);
        parser.addOption(port);
        parser.addOption(driver);
    }
    for (const char* qtOption : kQtOptionsWithValue) {
        // The value name is what makes the option take a value: in "-platform offscreen" both
        // words are then consumed, and "offscreen" is not reported as an unexpected argument.
        QCommandLineOption option(QLatin1String(qtOption), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* qtFlag : kQtFlags) {
        QCommandLineOption option{QString::fromLatin1(qtFlag)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    // The first line names the program as it is known, whoever runs the parser.
    QString usage = parser.helpText();
    // Swaps everything before the first line break and keeps the rest of Qt's text. The text was
    // made after the last addOption, since an option added later would be missing from it.
    usage.replace(0, usage.indexOf(QLatin1Char('\n')),
        QCoreApplication::translate("CommandLine", "Usage: %1 [options]").arg(name));
    // The reason, and where to find the options: the usage itself would push
    // the reason off the screen.
    auto fail = [&](const QString& reason) {
        // `run` stays false, which is what marks the result as an end and not a start. The copy
        // returned also holds whatever options were filled in before the problem, so they mean
        // nothing unless `run` is true.
        result.exitCode = 2;
        result.error = name + QStringLiteral(": ") + reason + QLatin1Char('\n')
            + QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.").arg(name)
            + QLatin1Char('\n');
        return result;
    };

    // parse() only reports, where process() would print and exit by itself. Unknown options and
    // missing values end here, even beside --help: "--help --nonsense" gives the error and status
    // 2.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Answered before any value is checked, so "--help --wait abc" still shows the help. With both
    // --help and --version, the help wins. `run` stays false and the exit code 0.
    if (parser.isSet(help)) {
        result.output = usage;
        return result;
    }
    if (parser.isSet(version)) {
        // The macro has to be a quoted string, as QStringLiteral takes a literal.
        result.output = name + QStringLiteral(" ") + QStringLiteral(CORVANE_VERSION) + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                        .arg(parser.positionalArguments().first()));

    // A reference into `result`, so what is set from here on is part of what gets returned.
    Options& options = result.options;
    if (program == Program::Demo) {
        options.portNamesFile = QStringLiteral("demo-port-names.ini");
        options.presetsFile = QStringLiteral("demo-presets.json");
    }
    // One address a server, one list: a second value would silently replace
    // the first.
    const auto types = ServerTypes();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (parser.values(servers[i]).size() > 1)
            return fail(QCoreApplication::translate(
                "CommandLine", "%1 given more than once: the server listens on one address.")
                            .arg(types[static_cast<std::size_t>(i)].Option()));
    }
    if (parser.values(allow).size() > 1)
        return fail(QCoreApplication::translate(
            "CommandLine", "--allow given more than once: give every address in one comma-separated list."));
    // Goes by the table and not by the order on the command line, so the same servers give the
    // same list however they were typed.
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (!parser.isSet(servers[i]))
            continue;
        const ServerType& type = types[static_cast<std::size_t>(i)];
        QString problem;
        const auto where = remote::ParseListenAddress(parser.value(servers[i]), &problem, type.Option());
        if (!where)
            return fail(problem);
        // Two servers on one socket: refused here, before either listens.
        for (const ServerChoice& other : options.servers) {
            // Each server is compared with those accepted in earlier turns, which covers every
            // pair once: a third server is compared with two.
            if (remote::SameSocket(other.where, *where))
                return fail(QCoreApplication::translate(
                    "CommandLine", "%1 %2 and %3 %4 take the same port: give each server a port of its own.")
                                .arg(other.type->Option(), other.where.ToString(), type.Option(), where->ToString()));
        }
        options.servers.push_back({&type, *where});
    }
    // Counts listening servers only; TSL targets do not make it true. So --allow with --tsl alone
    // is refused, as nothing would be listening for clients.
    const bool serving = !options.servers.empty();
    if (parser.isSet(allow)) {
        if (!serving)
            return fail(
                QCoreApplication::translate("CommandLine", "--allow needs %1: it says who may connect to the servers.")
                    .arg(ServerOptions()));
        QString problem;
        options.allow = remote::ParseAllowList(parser.value(allow), &problem);
        // An empty `allow` means that anyone may connect, so a list that cannot be read has to end
        // the start here. Going on would open the servers to everybody.
        if (!options.allow)
            return fail(problem);
    }
    // Unlike the server options, --tsl may be repeated, up to and including the limit. The count
    // is checked before any target is parsed, so too many targets are reported ahead of a
    // malformed one.
    if (parser.values(tsl).size() > remote::kMaxTslTargets)
        return fail(
            QCoreApplication::translate("CommandLine", "--tsl given more than %1 times.").arg(remote::kMaxTslTargets));
    for (const QString& value : parser.values(tsl)) {
        QString problem;
        const auto target = remote::ParseTslTarget(value, &problem);
        if (!target)
            return fail(problem);
        options.tsl.targets.push_back(*target);
    }
    for (const QCommandLineOption* option :
        {&tslFirst, &tslScreen, &tslRefresh, &tslUtf16, &tslNoDle, &tslOnePerPacket}) {
        if (!parser.isSet(*option))
            continue;
        const QString given = QStringLiteral("--") + option->names().constFirst();
        // Relies on the targets having been read above. The order on the command line does not
        // matter: --tsl-first may come before --tsl.
        if (options.tsl.targets.empty())
            return fail(QCoreApplication::translate("CommandLine", "%1 needs --tsl: it says how TSL names are sent.")
                            .arg(given));
        // Qt keeps no values for an option that takes none, so this catches repeats of the three
        // number options, while a repeated flag such as --tsl-utf16 passes and means the same as
        // one.
        if (parser.values(*option).size() > 1)
            return fail(QCoreApplication::translate("CommandLine", "%1 given more than once.").arg(given));
    }
    // A whole number from 0 to `most`, or a reason.
    auto number = [&](const QCommandLineOption& option, int most, int* out) {
        const QString value = parser.value(option);
        static const QRegularExpression digits(QStringLiteral("^(0|[1-9][0-9]{0,5})$"));
        // The pattern admits at most six digits and no sign or leading zero, so toInt cannot
        // overflow. "0" and "250" pass; "007", "+5" and an empty value become -1 and are refused
        // below, leaving `out` untouched.
        const int n = digits.match(value).hasMatch() ? value.toInt() : -1;
        if (n < 0 || n > most)
            return QCoreApplication::translate("CommandLine", "Invalid --%1 '%2': a number from 0 to %3.")
                .arg(option.names().constFirst(), value)
                .arg(most);
        *out = n;
        // An empty string means the value was accepted and stored.
        return QString();
    };
    // Kept when --tsl-refresh is not given. The help text states the same 10, so change both
    // together.
    int refreshSeconds = 10;
    // Each row is an option, its largest value and where the number goes. The refresh goes through
    // a local int because the settings hold a duration.
    for (const auto& [option, most, out] : {std::tuple{&tslFirst, remote::kMaxTslFirst, &options.tsl.first},
             std::tuple{&tslScreen, remote::kMaxTslScreen, &options.tsl.screen},
             std::tuple{&tslRefresh, remote::kMaxTslRefreshSeconds, &refreshSeconds}}) {
        if (!parser.isSet(*option))
            continue;
        if (const QString problem = number(*option, most, out); !problem.isEmpty())
            return fail(problem);
    }
    options.tsl.refresh = std::chrono::seconds(refreshSeconds);
    options.tsl.utf16 = parser.isSet(tslUtf16);
    // The option switches the wrapper off, so its absence means on.
    options.tsl.dle = !parser.isSet(tslNoDle);
    options.tsl.onePerPacket = parser.isSet(tslOnePerPacket);
    options.headless = parser.isSet(headless);
    options.openGrid = parser.isSet(grid);
    if (parser.isSet(recall)) {
        // Only the name is taken here. Whether such a preset exists is checked in Run, by
        // CheckRecall, before the unit is opened.
        options.recall = parser.value(recall);
        if (options.recall->isEmpty())
            return fail(QCoreApplication::translate("CommandLine", "--recall needs the name of a preset."));
    }
    // Comes after the servers, the targets and the recall have been read, since any one of them
    // gives a headless run something to do.
    if (options.headless && !serving && options.tsl.targets.empty() && !options.recall)
        return fail(QCoreApplication::translate(
            "CommandLine", "--headless needs %1 (or --recall): with no window and no server there is nothing to do.")
                        .arg(ServerOptions({QStringLiteral("--tsl")})));
    if (parser.isSet(wait)) {
        if (parser.values(wait).size() > 1)
            return fail(QCoreApplication::translate("CommandLine", "--wait given more than once."));
        // RecallAndExit() reads `headless`, `recall`, the servers and the TSL targets, so all four
        // must be set by now; moved further up, this would refuse valid command lines. A --tsl
        // target also rules out --wait, because the program then keeps running after the recall.
        if (!options.RecallAndExit())
            return fail(QCoreApplication::translate("CommandLine",
                "--wait goes with --headless --recall and no server: it says how long to wait for the unit "
                "before giving up."));
        const QString value = parser.value(wait);
        static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,4}$"));
        // At most five digits, so no overflow. "0" or "010" does not match and becomes 0, below
        // the range; 99999 matches but is over the limit of 86400.
        const int seconds = digits.match(value).hasMatch() ? value.toInt() : 0;
        if (seconds < 1 || seconds > kMaxWaitSeconds)
            return fail(
                QCoreApplication::translate("CommandLine", "Invalid --wait '%1': a number of seconds from 1 to %2.")
                    .arg(value)
                    .arg(kMaxWaitSeconds));
        options.waitSeconds = seconds;
    }
    if (options.openGrid && options.headless)
        return fail(QCoreApplication::translate("CommandLine", "--grid opens a window: not with --headless."));
    if (program == Program::Corvane) {
        // Only noted here. The checks below still apply, so --list-devices with an invalid
        // --driver ends in an error and lists nothing.
        options.listDevices = parser.isSet(list);
        if (parser.isSet(serial) && parser.isSet(index))
            return fail(QCoreApplication::translate(
                "CommandLine", "Choose the unit by --serial or by --device-index, not both."));
        if (parser.isSet(serial)) {
            const QString value = parser.value(serial);
            // The range is ASCII from '!' to '~', which leaves out spaces, control characters and
            // accented letters.
            static const QRegularExpression printable(QStringLiteral("^[\\x21-\\x7E]{1,64}$"));
            if (!printable.match(value).hasMatch())
                return fail(QCoreApplication::translate(
                    "CommandLine", "Invalid serial number '%1': 1 to 64 printable characters, no spaces.")
                                .arg(value));
            options.choice = DeviceChoice::BySerial(value.toStdString());
        }
        if (parser.isSet(index)) {
            bool ok = false;
            const QString value = parser.value(index);
            const int n = value.toInt(&ok);
            // toInt takes "+3" as 3, hence the separate test for the sign. Overflow and text that
            // is not a number clear `ok`. Leading zeros are let through: "007" is index 7.
            if (!ok || n < 0 || n > kMaxDeviceIndex || value.startsWith(QLatin1Char('+')))
                return fail(
                    QCoreApplication::translate("CommandLine", "Invalid device index '%1': a number from 0 to %2.")
                        .arg(value)
                        .arg(kMaxDeviceIndex));
            options.choice = DeviceChoice::ByIndex(n);
        }
        // Read before --port, whose check looks at `options.driver`. With the two swapped, --port
        // with --driver ftdi would get through.
        if (parser.isSet(driver)) {
            const QString value = parser.value(driver);
            if (value != QLatin1String("serial") && value != QLatin1String("ftdi"))
                return fail(
                    QCoreApplication::translate("CommandLine", "Invalid driver '%1': serial or ftdi.").arg(value));
            options.driver = value.toStdString();
        }
        if (parser.isSet(port)) {
            if (parser.isSet(serial) || parser.isSet(index))
                return fail(QCoreApplication::translate(
                    "CommandLine", "--port names the unit itself: not with --serial or --device-index."));
            if (options.driver == "ftdi")
                return fail(
                    QCoreApplication::translate("CommandLine", "--port is a serial port: not with --driver ftdi."));
            QString value = parser.value(port);
            // Has to come before the prefix is added, or an empty value would turn into the path
            // "/dev/".
            if (value.isEmpty())
                return fail(
                    QCoreApplication::translate("CommandLine", "Invalid port '': a device path such as /dev/ttyUSB0."));
            // A bare name gets the prefix: "ttyUSB0" becomes "/dev/ttyUSB0". Anything with a
            // slash, relative paths included, is kept as given. Whether the port exists is not
            // looked at here.
            if (!value.contains(QLatin1Char('/')))
                value.prepend(QStringLiteral("/dev/"));
            options.choice = DeviceChoice::ByPort(value.toStdString());
        }
    }
    // The one place that sets `run`, reached when every check has passed.
    result.run = true;
    return result;
}

// The texts bring their own line ends, as fputs adds none. With both empty, as after a successful
// parse, nothing is printed and the result is 0.
int Finish(const CommandLine& commandLine)
{
    if (!commandLine.output.isEmpty())
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
    if (!commandLine.error.isEmpty())
        std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
    return commandLine.exitCode;
}

} // namespace corvane
