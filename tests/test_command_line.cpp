// The command lines of corvane and corvane-demo: what each option does, the
// answers to --help and --version, and mistakes ending with status 2; then the
// real programs, with no display at all, and corvane on a port named with
// --port, the simulated unit at the far end of a pseudo-terminal.

#include "app/command_line.h"
#include "app/device_list.h"
#include "app/start_recall.h"
#include "routing/preset_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"
#include "sim/pty_unit.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include "fake_unit_link.h"
#include "file_contents.h"
#include "remote_client.h"
#include "swp08_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <utility>

using namespace corvane;

// Lets a Program value travel through the test tables: addColumn<Program>, the row's << and QFETCH
// carry it by its type.
Q_DECLARE_METATYPE(corvane::Program)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data is not a test but
    // fills the table for the slot of the same name without the suffix, which then runs once per
    // row; a slot with no such partner runs once. Rename both of a pair together, or QFETCH finds
    // no table.
    void parse_data();
    void parse();
    void tsl_data();
    void tsl();
    void driverAndPort_data();
    void driverAndPort();
    void deviceList();
    void programs_data();
    void programs();
    void listDevices();
    void noDisplay_data();
    void noDisplay();
    void usersLanguage_data();
    void usersLanguage();
    void secondInstanceNamesTheHolder();
    void corvaneOnANamedPort();
    void exitDeliversAcceptedRoutes_data();
    void exitDeliversAcceptedRoutes();
    void recallAtStart_data();
    void recallAtStart();
    void recallRefusedAtStart_data();
    void recallRefusedAtStart();
    void recallAndExit_data();
    void recallAndExit();
    void recallEndsOnceAfterTheWait();
    void hostileConfigFiles_data();
    void hostileConfigFiles();
};

// Each row holds the options without the program's name, which parse() puts in front. The two last
// columns are read in different branches: `choice` only when the line runs, `printed` only when it
// ends the program, so the one that does not apply is left empty.
void CommandLineTest::parse_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: runs
    QTest::addColumn<QString>("printed"); // start of standard output, or of the error's first line
    QTest::addColumn<QString>("choice"); // DeviceChoice::Describe() when it runs

    const auto C = Program::Corvane;
    const auto D = Program::Demo;
    // What the choice describes when neither --serial nor --device-index is given. Rows about
    // other options expect it too, which shows that those options leave the choice of unit alone.
    const QString first = QStringLiteral("the first FTDI chip");
    QTest::newRow("nothing") << C << QStringList{} << -1 << QString() << first;
    QTest::newRow("help") << C << QStringList{"--help"} << 0 << "Usage: corvane [options]" << QString();
    QTest::newRow("-h") << C << QStringList{"-h"} << 0 << "Usage: corvane [options]" << QString();
    // The expected text is compared as a prefix, so the newline matters: without it a version that
    // merely begins with the same characters would pass as well.
    QTest::newRow("version") << C << QStringList{"--version"} << 0 << "corvane " CORVANE_VERSION "\n" << QString();
    QTest::newRow("by serial") << C << QStringList{"--serial", "A50285BI"} << -1 << QString()
                               << "serial number A50285BI";
    QTest::newRow("by serial, = form") << C << QStringList{"--serial=PB42"} << -1 << QString() << "serial number PB42";
    QTest::newRow("by index") << C << QStringList{"--device-index", "2"} << -1 << QString() << "FTDI chip 2";
    // At this level --list-devices is only a flag on a line that runs; parse() checks the flag,
    // and the listing itself is tested on the real program in listDevices().
    QTest::newRow("list") << C << QStringList{"--list-devices"} << -1 << QString() << first;
    // The value "offscreen" stands alone after -platform. If the parser did not know that this
    // option takes a value, the word would be refused as a stray argument, as "now" is in a row
    // below.
    QTest::newRow("Qt's own options pass")
        << C << QStringList{"-platform", "offscreen", "-reverse"} << -1 << QString() << first;
    QTest::newRow("unknown option") << C << QStringList{"--bogus"} << 2 << "corvane: Unknown option 'bogus'."
                                    << QString();
    QTest::newRow("missing value") << C << QStringList{"--serial"} << 2 << "corvane: Missing value after '--serial'."
                                   << QString();
    QTest::newRow("index not a number") << C << QStringList{"--device-index", "x"} << 2
                                        << "corvane: Invalid device index 'x'" << QString();
    QTest::newRow("negative index") << C << QStringList{"--device-index", "-1"} << 2
                                    << "corvane: Invalid device index '-1'" << QString();
    // One past the highest index: 0 to 999 are taken, as the full message in programs_data() says.
    QTest::newRow("index too large") << C << QStringList{"--device-index", "1000"} << 2
                                     << "corvane: Invalid device index '1000'" << QString();
    QTest::newRow("serial with a space") << C << QStringList{"--serial", "A B"} << 2
                                         << "corvane: Invalid serial number 'A B'" << QString();
    QTest::newRow("two choices") << C << QStringList{"--serial", "A", "--device-index", "1"} << 2
                                 << "corvane: Choose the unit by --serial or by --device-index, not both." << QString();
    QTest::newRow("stray argument") << C << QStringList{"now"} << 2 << "corvane: Unexpected argument 'now'."
                                    << QString();
    QTest::newRow("listen") << C << QStringList{"--listen", "9990"} << -1 << QString() << first;
    // The two servers have different ports here, so [::] taking in every address makes no clash
    // with 127.0.0.1. A clash needs the same port and addresses that overlap.
    QTest::newRow("swp08 beside listen") << C << QStringList{"--listen", "9990", "--swp08", "[::]:8910"} << -1
                                         << QString() << first;
    // --allow is accepted with --swp08 alone: either server gives it a meaning, not --listen in
    // particular.
    QTest::newRow("demo swp08 alone, headless, allow")
        << D << QStringList{"--headless", "--swp08", "2008", "--allow", "10.0.0.0/8"} << -1 << QString() << first;
    QTest::newRow("bad swp08 address") << C << QStringList{"--swp08", "1.2.3:8910"} << 2
                                       << "corvane: --swp08 \"1.2.3:8910\":" << QString();
    QTest::newRow("swp08 twice") << C << QStringList{"--swp08", "8910", "--swp08", "2008"} << 2
                                 << "corvane: --swp08 given more than once" << QString();
    QTest::newRow("headless server") << C << QStringList{"--headless", "--listen", "0.0.0.0:9990"} << -1 << QString()
                                     << first;
    // The number is above 65535, the highest port there is.
    QTest::newRow("bad listen port") << C << QStringList{"--listen", "99999"} << 2 << "corvane: --listen \"99999\""
                                     << QString();
    // An octet with a leading zero is refused rather than read as decimal or octal, since programs
    // differ on what it means. The message quotes the whole value first and then only the host
    // part that is wrong.
    QTest::newRow("listen, leading zero")
        << C << QStringList{"--listen", "127.0.0.09:9990"} << 2
        << "corvane: --listen \"127.0.0.09:9990\": \"127.0.0.09\" is not an IP address" << QString();
    // Two servers on one socket: refused before either listens. An
    // any-address takes in the addresses of its family ([::] every one).
    for (const auto& [one, other, shownOne, shownOther] :
        {std::tuple("9990", "9990", "127.0.0.1:9990", "127.0.0.1:9990"),
            std::tuple("localhost:9990", "127.0.0.1:9990", "127.0.0.1:9990", "127.0.0.1:9990"),
            std::tuple("0.0.0.0:9990", "192.168.1.20:9990", "0.0.0.0:9990", "192.168.1.20:9990"),
            std::tuple("10.0.0.1:9990", "0.0.0.0:9990", "10.0.0.1:9990", "0.0.0.0:9990"),
            std::tuple("[::]:9990", "10.0.0.1:9990", "[::]:9990", "10.0.0.1:9990"),
            std::tuple("[::1]:9990", "[::]:9990", "[::1]:9990", "[::]:9990"),
            std::tuple("[::1]:9990", "[0:0::1]:9990", "[::1]:9990", "[::1]:9990")})
        QTest::newRow(qPrintable(QStringLiteral("one socket: %1, %2").arg(one, other)))
            << C << QStringList{"--listen", one, "--swp08", other} << 2
            << QStringLiteral("corvane: --listen %1 and --swp08 %2 take the same port: give each server a port of its "
                              "own.")
                   .arg(QLatin1String(shownOne), QLatin1String(shownOther))
            << QString();
    for (const auto& [one, other] :
        {std::pair("9990", "9991"), std::pair("9990", "127.0.0.2:9990"), std::pair("9990", "[::1]:9990"),
            std::pair("0.0.0.0:9990", "[::1]:9990"), std::pair("[fe80::1]:9990", "[::1]:9990")})
        QTest::newRow(qPrintable(QStringLiteral("two sockets: %1, %2").arg(one, other)))
            << C << QStringList{"--listen", one, "--swp08", other} << -1 << QString() << first;
    QTest::newRow("allow") << C << QStringList{"--listen", "0.0.0.0:9990", "--allow", "192.168.10.0/24,127.0.0.1"} << -1
                           << QString() << first;
    // With /24 the last octet must be zero, and .5 lies outside the prefix, so this is neither one
    // host nor a clean network. The expected text stops after the option and its value, leaving
    // the wording of the reason free.
    QTest::newRow("bad allow") << C << QStringList{"--listen", "0.0.0.0:9990", "--allow", "192.168.10.5/24"} << 2
                               << "corvane: --allow \"192.168.10.5/24\": " << QString();
    QTest::newRow("allow without listen")
        << C << QStringList{"--allow", "127.0.0.1"} << 2
        << "corvane: --allow needs --listen or --swp08: it says who may connect to the servers." << QString();
    // A second value would replace the first without a word.
    QTest::newRow("listen twice") << C << QStringList{"--listen", "9990", "--listen=0.0.0.0:9991"} << 2
                                  << "corvane: --listen given more than once: the server listens on one address."
                                  << QString();
    // The same value twice is refused too: the rule counts how often the option is given and does
    // not compare the values.
    QTest::newRow("demo listen twice, same value") << D << QStringList{"--listen", "9990", "--listen", "9990"} << 2
                                                   << "corvane-demo: --listen given more than once" << QString();
    QTest::newRow("allow twice")
        << C << QStringList{"--listen", "0.0.0.0:9990", "--allow", "10.0.0.5", "--allow", "127.0.0.1"} << 2
        << "corvane: --allow given more than once: give every address in one comma-separated list." << QString();
    // The separate and the = form are mixed, so the count has to see both as the same option.
    QTest::newRow("demo allow twice") << D << QStringList{"--allow", "::1", "--listen", "9990", "--allow=::1"} << 2
                                      << "corvane-demo: --allow given more than once" << QString();
    QTest::newRow("demo allow") << D << QStringList{"--listen", "9990", "--allow", "::1"} << -1 << QString() << first;
    QTest::newRow("headless alone")
        << C << QStringList{"--headless"} << 2
        << "corvane: --headless needs --listen, --swp08 or --tsl (or --recall): with no window "
           "and no server there is nothing to do."
        << QString();
    // TSL names sent with no server: a service too.
    QTest::newRow("headless tsl alone") << C << QStringList{"--headless", "--tsl", "v5:127.0.0.1:9000"} << -1
                                        << QString() << first;
    // Headless with --recall alone: recall, then exit; --wait bounds the wait.
    QTest::newRow("headless recall alone")
        << C << QStringList{"--headless", "--recall", "Show A"} << -1 << QString() << first;
    // 86400 is the largest wait accepted; 86401 is among the bad values below.
    QTest::newRow("headless recall, wait")
        << D << QStringList{"--headless", "--recall", "A", "--wait", "86400"} << -1 << QString() << first;
    // A wait bounds a run that ends by itself after the recall. With a server the program goes on
    // running, so there is nothing for the wait to end, and the option is refused instead of being
    // ignored.
    QTest::newRow("wait with a server") << C
                                        << QStringList{"--headless", "--recall", "A", "--listen", "9990", "--wait", "5"}
                                        << 2 << "corvane: --wait goes with --headless --recall and no server"
                                        << QString();
    QTest::newRow("wait with the window") << D << QStringList{"--recall", "A", "--wait", "5"} << 2
                                          << "corvane-demo: --wait goes with --headless --recall" << QString();
    // Two rules are broken here, --headless with nothing to do and --wait without --recall. The
    // row pins that the first is the one reported.
    QTest::newRow("wait alone") << C << QStringList{"--headless", "--wait", "5"} << 2
                                << "corvane: --headless needs --listen, --swp08 or --tsl (or --recall)" << QString();
    QTest::newRow("wait twice") << C << QStringList{"--headless", "--recall", "A", "--wait", "5", "--wait", "5"} << 2
                                << "corvane: --wait given more than once." << QString();
    // Each value fails in its own way: 0 and 86401 lie just outside the range, then come signs, a
    // leading zero, a fraction, a unit, an empty value, a leading blank, and a number too large
    // for a 32-bit int, which must not wrap round into the range.
    for (const char* bad : {"0", "-1", "+5", "05", "1.5", "5s", "", " 5", "86401", "99999999999"})
        QTest::newRow(qPrintable(QStringLiteral("bad wait '%1'").arg(QLatin1String(bad))))
            << C << QStringList{"--headless", "--recall", "A", "--wait", bad} << 2
            << QStringLiteral("corvane: Invalid --wait '%1': a number of seconds from 1 to 86400.")
                   .arg(QLatin1String(bad))
            << QString();
    QTest::newRow("demo headless server")
        << D << QStringList{"--headless", "--listen", "9990"} << -1 << QString() << first;
    QTest::newRow("grid") << C << QStringList{"--grid"} << -1 << QString() << first;
    QTest::newRow("demo grid") << D << QStringList{"--grid", "--listen", "9990"} << -1 << QString() << first;
    QTest::newRow("grid headless") << C << QStringList{"--grid", "--headless", "--listen", "9990"} << 2
                                   << "corvane: --grid opens a window: not with --headless." << QString();
    QTest::newRow("demo help") << D << QStringList{"--help"} << 0 << "Usage: corvane-demo [options]" << QString();
    QTest::newRow("demo version") << D << QStringList{"-v"} << 0 << "corvane-demo " CORVANE_VERSION "\n" << QString();
    // The demo has its simulated unit built in, so the options that choose or list hardware are
    // not defined for it at all. They are reported as unknown, not as misused.
    QTest::newRow("demo has no unit to choose")
        << D << QStringList{"--serial", "A"} << 2 << "corvane-demo: Unknown option 'serial'." << QString();
    QTest::newRow("demo lists nothing") << D << QStringList{"--list-devices"} << 2
                                        << "corvane-demo: Unknown option 'list-devices'." << QString();
}

// Puts the program's name in front, as it stands first in a real argument list, and parses without
// starting anything. For a line that runs, the expected options are worked out from the row's own
// arguments, so a new row needs no extra columns; for one that ends, only the status and the text
// are compared.
void CommandLineTest::parse()
{
    QFETCH(Program, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QString, choice);
    arguments.prepend(program == Program::Demo ? QStringLiteral("corvane-demo") : QStringLiteral("corvane"));
    const CommandLine line = ParseCommandLine(arguments, program);
    // An exit code of -1 in the table stands for "runs", so `run` must be true for exactly those
    // rows.
    QCOMPARE(line.run, exitCode < 0);
    if (exitCode < 0) {
        QVERIFY(line.output.isEmpty() && line.error.isEmpty());
        QCOMPARE(QString::fromStdString(line.options.choice.Describe()), choice);
        QCOMPARE(line.options.listDevices, arguments.contains(QStringLiteral("--list-devices")));
        QCOMPARE(line.options.headless, arguments.contains(QStringLiteral("--headless")));
        QCOMPARE(line.options.openGrid, arguments.contains(QStringLiteral("--grid")));
        // These look-ups match whole arguments, so a row that runs must write --wait, --allow,
        // --listen and --swp08 with the value as a separate argument. In the = form the option
        // would not be found here and the row would fail.
        const qsizetype wait = arguments.indexOf(QStringLiteral("--wait"));
        // 10 is the wait in force when none is given; the row with "86400" expects that number
        // instead.
        QCOMPARE(line.options.waitSeconds, wait >= 0 ? arguments[wait + 1].toInt() : 10);
        // A missing --allow has to stay distinguishable from a given one, so the option holds no
        // value at all unless it was on the line.
        const qsizetype allow = arguments.indexOf(QStringLiteral("--allow"));
        QCOMPARE(line.options.allow.has_value(), allow >= 0);
        QStringList asked;
        for (const ServerType& type : ServerTypes()) {
            const qsizetype at = arguments.indexOf(type.Option());
            if (at >= 0)
                asked << type.Option() + QLatin1Char(' ')
                        + (arguments[at + 1].contains(QLatin1Char(':'))
                                ? arguments[at + 1]
                                : QStringLiteral("127.0.0.1:") + arguments[at + 1]);
        }
        QStringList made;
        for (const ServerChoice& server : line.options.servers)
            made << server.type->Option() + QLatin1Char(' ') + server.where.ToString();
        QCOMPARE(made, asked);
        return;
    }
    QCOMPARE(line.exitCode, exitCode);
    if (exitCode == 0) {
        // Help and version are answers, not mistakes: they go to standard output and leave
        // standard error empty, so they can be piped.
        QVERIFY(line.error.isEmpty());
        QVERIFY2(line.output.startsWith(printed), qPrintable(line.output));
    } else {
        // One line of reason, then one pointing to --help: the usage would
        // push the reason off the screen.
        QVERIFY(line.output.isEmpty());
        // "reason\nTry ...\n" splits into three pieces with the last one empty. A size of 3 thus
        // proves both that there are exactly two lines and that the second ends in a newline.
        const QStringList lines = line.error.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // the last one empty
        QVERIFY2(lines[0].startsWith(printed), qPrintable(lines[0]));
        // arguments[0] is the name put in front above, so the hint must name the program that was
        // actually called, corvane or corvane-demo.
        QCOMPARE(lines[1], QStringLiteral("Try '%1 --help' for more information.").arg(arguments[0]));
        QCOMPARE(lines[2], QString());
    }
}

// The `result` column serves both outcomes. A row that should run gives the settings in the
// one-line form that tsl() assembles; a row that should fail gives the start of the error. A line
// that ran by mistake would be compared with an error text, and fail.
void CommandLineTest::tsl_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("result"); // the settings read; or the start of the error's first line

    // The settings when no companion option is given, in the wording tsl() uses. Rows that set no
    // companion append it to their targets.
    const QString plain = QStringLiteral(" first 0 screen 0 refresh 10000 ms, ascii dle several");
    // One target of each format, with an IPv4 address, a plain name, a bracketed IPv6 address and
    // a dotted name, the last in the = form. The targets must come back in the order given.
    QTest::newRow("each format, a name, IPv6")
        << QStringList{"--tsl", "v31:10.0.0.5:8900", "--tsl", "v31tcp:localhost:5727", "--tsl", "v5:[::1]:8901",
               "--tsl=v5tcp:umd-1.studio.example:5728"}
        << "v31:10.0.0.5:8900 v31tcp:localhost:5727 v5:[::1]:8901 v5tcp:umd-1.studio.example:5728" + plain;
    // Each companion option moves its setting away from the default in `plain`, so one that is
    // parsed but not stored shows up. A refresh of 0 is a valid value and must come back as 0, not
    // as the default.
    QTest::newRow("every companion") << QStringList{"--tsl", "v5tcp:127.0.0.1:5728", "--tsl-first", "65527",
        "--tsl-screen", "3", "--tsl-refresh", "0", "--tsl-utf16", "--tsl-no-dle", "--tsl-one-per-packet"}
                                     << "v5tcp:127.0.0.1:5728 first 65527 screen 3 refresh 0 ms, utf16 no-dle one";
    QTest::newRow("headless with tsl alone")
        << QStringList{"--headless", "--tsl", "v5:127.0.0.1:9"} << "v5:127.0.0.1:9" + plain;
    // Nine targets with different ports, 9000 to 9008, so that only their number can be what is
    // refused: eight is the most.
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << "--tsl" << QStringLiteral("v5:127.0.0.1:%1").arg(9000 + i);
    QTest::newRow("nine targets") << nine << "corvane: --tsl given more than 8 times.";
    const QString invalid = QStringLiteral("corvane: Invalid --tsl '%1': ");
    for (const auto& [value, why] : {
             std::pair{"v4:127.0.0.1:9", "the format is v31, v31tcp, v5 or v5tcp."},
             std::pair{"V5:127.0.0.1:9", "the format is v31, v31tcp, v5 or v5tcp."},
             std::pair{"v5:127.0.0.1", "FORMAT:HOST:PORT"},
             std::pair{"v5", "FORMAT:HOST:PORT"},
             std::pair{"v5:127.0.0.1:0", "the port is a number from 1 to 65535."},
             std::pair{"v5:127.0.0.1:65536", "the port is a number from 1 to 65535."},
             std::pair{"v5:127.0.0.1:080", "the port is a number from 1 to 65535."},
             std::pair{"v5:127.0.0.1:", "the port is a number from 1 to 65535."},
             std::pair{"v5::9", "the host is an address"},
             std::pair{"v5:::1:9", "the host is an address"},
             std::pair{"v5:[10.0.0.1]:9", "the host is an address"},
             std::pair{"v5:bad_host:9", "the host is an address"},
             std::pair{"v5:-x.example:9", "the host is an address"},
         })
        QTest::newRow(value) << QStringList{"--tsl", value} << invalid.arg(QLatin1String(value)) + why;
    // --listen makes the rest of the line complete, so the missing --tsl is the only thing left to
    // refuse. The message names the bare option: section() cuts "--tsl-first=1" to "--tsl-first".
    for (const char* companion :
        {"--tsl-first=1", "--tsl-screen=1", "--tsl-refresh=1", "--tsl-utf16", "--tsl-no-dle", "--tsl-one-per-packet"})
        QTest::newRow(companion) << QStringList{"--listen", "9990",
            companion} << QStringLiteral("corvane: %1 needs --tsl").arg(QString(companion).section('=', 0, 0));
    QTest::newRow("first twice") << QStringList{"--tsl", "v5:127.0.0.1:9", "--tsl-first", "1", "--tsl-first", "1"}
                                 << "corvane: --tsl-first given more than once.";
    // Numbers one past the limit, such as 65528 where 65527 is the most, and text that is no plain
    // number. The third member is the limit the message must state for that option.
    for (const auto& [option, bad, most] : {std::tuple{"--tsl-first", "65528", 65527},
             std::tuple{"--tsl-first", "-1", 65527}, std::tuple{"--tsl-first", "01", 65527},
             std::tuple{"--tsl-screen", "65535", 65534}, std::tuple{"--tsl-screen", "x", 65534},
             std::tuple{"--tsl-refresh", "3601", 3600}, std::tuple{"--tsl-refresh", "1.5", 3600}})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(option, bad)))
            << QStringList{"--tsl", "v5:127.0.0.1:9", option, bad}
            << QStringLiteral("corvane: Invalid %1 '%2': a number from 0 to %3.").arg(option, bad).arg(most);
}

// Whether the line ran decides how `result` is read. The settings are flattened into one string,
// so a failed comparison shows every setting at once.
void CommandLineTest::tsl()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, result);
    const CommandLine line = ParseCommandLine(QStringList{"corvane"} + arguments, Program::Corvane);
    if (!line.run) {
        QCOMPARE(line.exitCode, 2);
        QVERIFY2(line.error.startsWith(result), qPrintable(line.error));
        return;
    }
    const corvane::remote::TslSettings& tsl = line.options.tsl;
    QStringList targets;
    for (const auto& target : tsl.targets)
        targets << target.ToString();
    QCOMPARE(targets.join(' ')
            + QStringLiteral(" first %1 screen %2 refresh %3 ms, %4 %5 %6")
                  .arg(tsl.first)
                  .arg(tsl.screen)
                  .arg(tsl.refresh.count())
                  .arg(tsl.utf16 ? "utf16" : "ascii", tsl.dle ? "dle" : "no-dle", tsl.onePerPacket ? "one" : "several"),
        result);
    // No row here has --recall, so none may count as a run that ends by itself. This matters for
    // --headless with --tsl alone, which has no window and no server but must keep running.
    QVERIFY(!line.options.RecallAndExit());
}

// In rows that run, `driver` is the text of the --driver option, empty when it was not given:
// naming a port leaves it empty instead of setting it to "serial".
void CommandLineTest::driverAndPort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // start of the error's first line; empty: runs
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("driver");
    QTest::newRow("driver serial") << QStringList{"--driver", "serial"} << QString() << "the first FTDI chip"
                                   << "serial";
    QTest::newRow("driver ftdi") << QStringList{"--driver=ftdi", "--serial", "PB42"} << QString()
                                 << "serial number PB42"
                                 << "ftdi";
    QTest::newRow("port") << QStringList{"--port", "/dev/ttyUSB3"} << QString() << "port /dev/ttyUSB3" << QString();
    // A name without a slash is looked for in /dev, so ttyUSB3 gives the same choice as the full
    // path in the row above. A full path, as in the next row, stays as it is.
    QTest::newRow("port by its name") << QStringList{"--port", "ttyUSB3"} << QString() << "port /dev/ttyUSB3"
                                      << QString();
    QTest::newRow("port, serial driver") << QStringList{"--port", "/tmp/unit", "--driver", "serial"} << QString()
                                         << "port /tmp/unit"
                                         << "serial";
    QTest::newRow("unknown driver") << QStringList{"--driver", "d2xx"}
                                    << "corvane: Invalid driver 'd2xx': serial or ftdi." << QString() << QString();
    QTest::newRow("port and serial") << QStringList{"--port", "/dev/ttyUSB0", "--serial", "A"}
                                     << "corvane: --port names the unit itself: not with --serial or --device-index."
                                     << QString() << QString();
    QTest::newRow("port and index") << QStringList{"--device-index", "0", "--port", "/dev/ttyUSB0"}
                                    << "corvane: --port names the unit itself" << QString() << QString();
    QTest::newRow("port and ftdi") << QStringList{"--port", "/dev/ttyUSB0", "--driver", "ftdi"}
                                   << "corvane: --port is a serial port: not with --driver ftdi." << QString()
                                   << QString();
    // An empty value given on purpose, as from an unset shell variable in --port=$PORT, is a
    // mistake and not the same as leaving the option out.
    QTest::newRow("empty port") << QStringList{"--port="} << "corvane: Invalid port ''" << QString() << QString();
}

// --driver and --port: what they choose, and the combinations refused.
void CommandLineTest::driverAndPort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, choice);
    QFETCH(QString, driver);
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("corvane")} + arguments, Program::Corvane);
    QCOMPARE(line.run, error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(QString::fromStdString(line.options.choice.Describe()), choice);
        QCOMPARE(QString::fromStdString(line.options.driver), driver);
        return;
    }
    QCOMPARE(line.exitCode, 2);
    QVERIFY2(line.error.startsWith(error), qPrintable(line.error));
    // section() from index 1 returns everything after the first line, so this compares the hint,
    // its closing newline and the absence of further lines in one go.
    QCOMPARE(line.error.section(QLatin1Char('\n'), 1), QStringLiteral("Try 'corvane --help' for more information.\n"));
    // The demo has neither.
    QCOMPARE(ParseCommandLine(
                 {QStringLiteral("corvane-demo"), QStringLiteral("--driver"), QStringLiteral("serial")}, Program::Demo)
                 .exitCode,
        2);
}

// Pins the format scripts read: one line per chip with tabs between index, vendor:product in
// lower-case hex, description, serial number, bus path and driver. The three entries cover a full
// one, one with fields missing, and one whose driver needs a port it does not have.
void CommandLineTest::deviceList()
{
    DeviceInfo serial;
    serial.index = 0;
    serial.vendorId = 0x0403;
    serial.productId = 0x6001;
    serial.description = "FT232R USB UART";
    serial.serialNumber = "A50285BI";
    serial.busPath = "1-1.2";
    serial.port = "/dev/ttyUSB0";
    serial.driver = "serial";
    DeviceInfo bare;
    bare.index = 1;
    bare.vendorId = 0x0403;
    // The letters in this id show that the hex digits come out in lower case.
    bare.productId = 0xca7e;
    bare.description = "Patch\tbay\n"; // from the chip: must not break the line
    // No serial number is set, so the listing must print "-" there: an empty column would be easy
    // to miss or to skip when splitting.
    bare.busPath = "2-1";
    bare.driver = "ftdi";
    DeviceInfo forced = bare; // --driver serial, on a chip with no port
    forced.index = 2;
    forced.description = "Patch bay";
    forced.driver = "serial";
    // The tab and the newline inside the second description each become a space, hence "Patch bay
    // " with a space at its end; the line keeps its six columns. The serial driver adds its port,
    // or "(no port)", while ftdi stands alone.
    QCOMPARE(FormatDeviceList({serial, bare, forced}),
        QStringLiteral("0\t0403:6001\tFT232R USB UART\tA50285BI\t1-1.2\tserial /dev/ttyUSB0\n"
                       "1\t0403:ca7e\tPatch bay \t-\t2-1\tftdi\n"
                       "2\t0403:ca7e\tPatch bay\t-\t2-1\tserial (no port)\n"));
    // No devices give an empty text, not a heading or a blank line; listDevices() relies on this
    // to tell an empty listing from a full one.
    QCOMPARE(FormatDeviceList({}), QString());

    // Several chips as a finder lists them: every one, in its order.
    SimulatedUnit a, b;
    // Only the serial number and the bus path are changed from the default identity that `a`
    // keeps. The second line is still numbered 1, so the index follows the place in the list.
    DeviceInfo second = SimulatedUnit::DefaultIdentity();
    second.serialNumber = "SIM00002";
    second.busPath = "sim-2";
    b.SetIdentity(second);
    SimulatedUnitFinder chips({&a, &b});
    QCOMPARE(FormatDeviceList(chips.list()),
        QStringLiteral("0\t0403:6001\tCorvane simulated unit\tSIM00001\tsim-1\tsim\n"
                       "1\t0403:6001\tCorvane simulated unit\tSIM00002\tsim-2\tsim\n"));
}

void CommandLineTest::programs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString corvane = QStringLiteral(CORVANE_PATH);
    const QString demo = QStringLiteral(CORVANE_DEMO_PATH);
    QTest::newRow("corvane --help") << corvane << QStringList{"--help"} << 0 << "Usage: corvane [options]" << QString();
    QTest::newRow("corvane --version") << corvane << QStringList{"--version"} << 0 << "corvane " CORVANE_VERSION
                                       << QString();
    QTest::newRow("corvane --bogus") << corvane << QStringList{"--bogus"} << 2 << QString()
                                     << "corvane: Unknown option 'bogus'.\n"
                                        "Try 'corvane --help' for more information.\n";
    QTest::newRow("corvane --device-index x") << corvane << QStringList{"--device-index", "x"} << 2 << QString()
                                              << "corvane: Invalid device index 'x': a number from 0 to 999.\n"
                                                 "Try 'corvane --help' for more information.\n";
    // Refused as a mistake before either server listens (not a failed start).
    QTest::newRow("corvane-demo, one port for two servers")
        << demo << QStringList{"--headless", "--swp08", "9990", "--listen", "[::]:9990"} << 2 << QString()
        << "corvane-demo: --listen [::]:9990 and --swp08 127.0.0.1:9990 take the same port: give each server a port "
           "of its own.\n"
           "Try 'corvane-demo --help' for more information.\n";
    QTest::newRow("corvane-demo --help") << demo << QStringList{"--help"} << 0 << "Usage: corvane-demo [options]"
                                         << QString();
    QTest::newRow("corvane-demo --device-index 1") << demo << QStringList{"--device-index", "1"} << 2 << QString()
                                                   << "corvane-demo: Unknown option 'device-index'.\n"
                                                      "Try 'corvane-demo --help' for more information.\n";
}

// The real programs, with no display of any kind: nothing here may need one.
void CommandLineTest::programs()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    // Starts from the real environment, as the program may need other variables to run, and takes
    // out only what could lead it to a display or to another platform plugin.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    const QString standardOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString standardErr = QString::fromLocal8Bit(process.readAllStandardError());
    // Checked before the exit code, because after a crash the code is no status of the program's
    // own.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(standardOut.startsWith(out), qPrintable(standardOut));
    // The final newline in the table marks a complete text; see programs_data().
    if (err.endsWith(QLatin1Char('\n')))
        QCOMPARE(standardErr, err); // all of it
    else if (err.isEmpty())
        QVERIFY2(standardErr.isEmpty(), qPrintable(standardErr));
    else
        QVERIFY2(standardErr.startsWith(err), qPrintable(standardErr));
}

namespace {

// Runs `program` with `arguments` and `environment` changed by `set` (an
// empty value unsets), for at most 30 s.
struct Run {
    // These defaults are what a caller gets when the program did not finish: both the status and
    // the code differ from a normal end, so the usual comparison with NormalExit fails at once.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out, err;
};

// Waits with waitForFinished(), which blocks this thread and its event loop. It therefore suits
// programs that need nothing from the test meanwhile. Tests whose simulated unit answers from this
// thread start their own QProcess and wait with qWaitFor() until the unit has done its part.
Run RunProgram(const QString& program, const QStringList& arguments, const QMap<QString, QString>& set)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty value removes the variable, so a variable set to the empty string cannot be asked
    // for through this map.
    for (auto it = set.begin(); it != set.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // Also reached when the program could not be started. A hung program is killed and waited for,
    // so it does not outlive the test, and its output is dropped.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The starting point for runs without a display. Tests copy it and insert what they need;
// inserting DISPLAY again replaces the empty entry and so sets the variable.
const QMap<QString, QString> kNoDisplay{{QStringLiteral("DISPLAY"), QString()},
    {QStringLiteral("WAYLAND_DISPLAY"), QString()}, {QStringLiteral("QT_QPA_PLATFORM"), QString()}};

} // namespace

// --list-devices with no chip says so on standard error (and lists nothing)
// and ends with status 1, so a script can tell. A machine with a chip
// attached lists it instead, says nothing more, and ends with status 0.
void CommandLineTest::listDevices()
{
    // Fixes the wording itself once; below, the same function supplies the expected text for the
    // real program's output.
    QCOMPARE(NoDevicesFound(QStringLiteral("corvane")),
        QStringLiteral("corvane: no unit found: no USB device with FTDI's vendor id 0403 is attached.\n"));
    const Run run = RunProgram(QStringLiteral(CORVANE_PATH), {QStringLiteral("--list-devices")}, kNoDisplay);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // The test cannot know what is plugged in, so it holds the program to being consistent: a
    // listing goes with status 0 and a silent standard error, no listing with status 1 and the
    // message.
    QCOMPARE(run.exitCode, run.out.isEmpty() ? 1 : 0);
    QCOMPARE(run.err, run.out.isEmpty() ? NoDevicesFound(QStringLiteral("corvane")) : QString());
}

// `why` is the part of the message that differs: whether no display is named at all, or one is
// named but cannot be opened.
void CommandLineTest::noDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("display"); // DISPLAY; empty: unset
    QTest::addColumn<QString>("why");
    const QString unset = QStringLiteral("none is set (DISPLAY and WAYLAND_DISPLAY are empty)");
    QTest::newRow("corvane, nothing set") << QStringLiteral(CORVANE_PATH) << "corvane" << QString() << unset;
    QTest::newRow("corvane-demo, nothing set")
        << QStringLiteral(CORVANE_DEMO_PATH) << "corvane-demo" << QString() << unset;
    // An X display that is not there (as over ssh with a stale DISPLAY): Qt
    // fails to start its display plugin.
    QTest::newRow("corvane, X server gone") << QStringLiteral(CORVANE_PATH) << "corvane"
                                            << ":4711"
                                            << "none could be opened";
}

// Without a display the window cannot open: the program says so and how to
// run without one, and ends with status 1 (not Qt's abort).
void CommandLineTest::noDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    QFETCH(QString, display);
    QFETCH(QString, why);
    // Display ":4711" has its socket at /tmp/.X11-unix/X4711. If one exists, the program might
    // open a window and run on, so the row cannot be tested on this machine.
    if (!display.isEmpty() && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
        QSKIP("an X server runs at that display here");
    QMap<QString, QString> environment = kNoDisplay;
    // An empty `display` keeps the variable unset, since RunProgram() removes variables with an
    // empty value.
    environment.insert(QStringLiteral("DISPLAY"), display);
    const Run run = RunProgram(program, {}, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    // The first marker occurs twice and both places take the program's name, so the suggested
    // command can be copied as it stands.
    const QString message = QStringLiteral("%1: the panel needs a display (X11 or Wayland), and %2.\n"
                                           "To run with no window, as a router-protocol server: "
                                           "%1 --headless --listen PORT\n")
                                .arg(name, why);
    // Qt's own warnings may come first, saying what failed.
    QVERIFY2(run.err.endsWith(message), qPrintable(run.err));
    // With nothing set, the message must be all there is: no warning may come before it as with a
    // display that fails to open.
    if (display.isEmpty())
        QCOMPARE(run.err, message);
}

// Pairs of rows run the same command under a German locale and under C, so a text left
// untranslated, or translated where it should not be, shows up. They cover three stages: help, a
// mistake on the command line, and a start that fails for lack of a display.
void CommandLineTest::usersLanguage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("language"); // LANGUAGE; empty: unset
    QTest::addColumn<QString>("display"); // DISPLAY; empty: unset
    QTest::addColumn<QString>("out"); // what standard output starts with
    QTest::addColumn<QString>("err"); // standard error, all of it (the end of it with a display)
    const QString corvane = QStringLiteral(CORVANE_PATH);
    const QString demo = QStringLiteral(CORVANE_DEMO_PATH);
    const QString de = QStringLiteral("de_DE.UTF-8");
    const QStringList help{QStringLiteral("--help")};
    const QStringList badIndex{QStringLiteral("--device-index"), QStringLiteral("x")};
    QTest::newRow("help, German")
        << demo << help << de << QString() << QString()
        << "Aufruf: corvane-demo [Optionen]\n"
           "Das Corvane-Bedienfeld der Kreuzschiene mit einem eingebauten simulierten Gerät.\n"
        << QString();
    QTest::newRow("help, C") << demo << help << "C" << QString() << QString()
                             << "Usage: corvane-demo [options]\n"
                                "The Corvane patch-bay panel over a built-in simulated unit.\n"
                             << QString();
    QTest::newRow("mistake, German") << corvane << badIndex << de << QString() << QString() << QString()
                                     << "corvane: Ungültiger Geräteindex „x“: eine Zahl von 0 bis 999.\n"
                                        "„corvane --help“ zeigt weitere Informationen.\n";
    QTest::newRow("mistake, C") << corvane << badIndex << "C" << QString() << QString() << QString()
                                << "corvane: Invalid device index 'x': a number from 0 to 999.\n"
                                   "Try 'corvane --help' for more information.\n";
    // LANGUAGE names languages for the messages of a locale other than C.
    QTest::newRow("mistake, C, LANGUAGE=de") << corvane << badIndex << "C"
                                             << "de" << QString() << QString()
                                             << "corvane: Invalid device index 'x': a number from 0 to 999.\n"
                                                "Try 'corvane --help' for more information.\n";
    QTest::newRow("no display, German")
        << demo << QStringList() << de << QString() << QString() << QString()
        << "corvane-demo: Das Bedienfeld braucht einen Bildschirm (X11 oder Wayland), und keiner ist eingestellt "
           "(DISPLAY und WAYLAND_DISPLAY sind leer).\n"
           "Ohne Fenster, als Server für das Kreuzschienen-Protokoll: corvane-demo --headless --listen PORT\n";
    // Worded before Qt ends the start on a display that is not there.
    QTest::newRow("display gone, German")
        << corvane << QStringList() << de << QString() << ":4711" << QString()
        << "corvane: Das Bedienfeld braucht einen Bildschirm (X11 oder Wayland), und keiner ließ sich öffnen.\n"
           "Ohne Fenster, als Server für das Kreuzschienen-Protokoll: corvane --headless --listen PORT\n";
}

// The words of the command line, and of the program before its window, in the
// language of the user's locale (German, from the build's translations), as
// a shell started from a German desktop has it: LANG set, LC_ALL not; and
// English in the C locale. No display, no locale generated on the machine:
// Qt reads the locale's name from the environment.
void CommandLineTest::usersLanguage()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, lang);
    QFETCH(QString, language);
    QFETCH(QString, display);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (!display.isEmpty() && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
        QSKIP("an X server runs at that display here");
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed; otherwise the result
    // would depend on the locale of whoever runs the tests. LANGUAGE is always replaced or removed
    // for the same reason.
    QMap<QString, QString> environment = kNoDisplay;
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("LANG"), lang);
    environment.insert(QStringLiteral("LANGUAGE"), language);
    environment.insert(QStringLiteral("LC_ALL"), QString());
    environment.insert(QStringLiteral("LC_MESSAGES"), QString());
    const Run run = RunProgram(program, arguments, environment);
    // Only a normal end is asked for, as the rows end with different statuses; the statuses
    // themselves are tested in programs() and noDisplay().
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
    if (display.isEmpty())
        QCOMPARE(run.err, err);
    else // Qt's own warnings come first
        QVERIFY2(run.err.endsWith(err), qPrintable(run.err));
}

// The real program on a port named with --port: it opens it with the serial
// driver, says so in the trace, asks the unit for its routing and answers
// its status; ended by a signal, it closes the port first.
void CommandLineTest::corvaneOnANamedPort()
{
    // The folder is declared before the unit's line, so the line is destroyed first and its path
    // still exists then.
    QTemporaryDir folder;
    SimulatedUnit unit;
    // Two outputs without a source are included, so that the reply in the trace shows how a free
    // output is sent.
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    PtyUnit line(unit, folder.path().toStdString() + "/corvane-test-unit-" + std::to_string(::getpid()));
    QVERIFY(line.Attach());

    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Turns on the link's log category, which goes to standard error; the checks at the end read
    // the session's steps from there.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.link=true"));
    corvane.setProcessEnvironment(environment);
    corvane.start(QStringLiteral(CORVANE_PATH), {QStringLiteral("--port"), QString::fromStdString(line.Path())});
    QVERIFY(corvane.waitForStarted(10000));
    // Waiting for the acknowledgement, and not merely for the process to start, makes sure the
    // whole exchange of request, reply and acknowledgement is done before the signal. qWaitFor()
    // also runs the event loop that the simulated unit answers from.
    QVERIFY2(QTest::qWaitFor([&] { return unit.ReceivedCount(kAck) >= 1; }, 15000),
        "the unit's status was not acknowledged");
    ::kill(static_cast<pid_t>(corvane.processId()), SIGTERM);
    QVERIFY(corvane.waitForFinished(10000));
    const QString trace = QString::fromLocal8Bit(corvane.readAllStandardError());
    QVERIFY2(trace.contains(QStringLiteral("device opened: serial ") + QString::fromStdString(line.Path())),
        qPrintable(trace));
    // The reply is 53 followed by one byte for each output, in order: the routing 0, 0, 2, none,
    // 4, 4, none, 6 set above, with 08 where an output has no source.
    QVERIFY2(trace.contains(QStringLiteral("received 53 00 00 02 08 04 04 08 06")), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("device closed (shutdown)")), qPrintable(trace));
    // The status request has to be the first thing the unit hears: no route may be sent before the
    // program knows the unit's routing.
    QCOMPARE(unit.Received().front().bytes, (Frame3{0x53, 0x00, 0x53}));
}

// A second corvane on a port the first one holds: it cannot have the unit,
// and says which program (and process) has it, on standard error and in the
// trace, from the port's lock file.
void CommandLineTest::secondInstanceNamesTheHolder()
{
    QTemporaryDir folder;
    SimulatedUnit unit;
    PtyUnit line(unit, folder.path().toStdString() + "/corvane-test-held-" + std::to_string(::getpid()));
    QVERIFY(line.Attach());
    const QString port = QString::fromStdString(line.Path());

    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(CORVANE_PATH), {QStringLiteral("--port"), port});
    QVERIFY(first.waitForStarted(10000));
    // The first program must really hold the port before the second starts; without this wait the
    // two would race for it and either could win.
    QVERIFY2(QTest::qWaitFor([&] { return unit.ReceivedCount(kAck) >= 1; }, 15000), "the first one has no unit");

    QProcess second;
    // Set only now, so that the trace comes from the second program alone; the first took its copy
    // of the environment before.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.link=true"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(CORVANE_PATH), {QStringLiteral("--port"), port});
    QVERIFY(second.waitForStarted(10000));
    QString err;
    // The exact reason expected in both places below. It carries the first program's process id,
    // so a message that only guessed at the holder would not match.
    const QString held = QStringLiteral("Could not open %1: Permission error while locking the device; another "
                                        "program holds it: corvane (process id %2)")
                             .arg(port)
                             .arg(first.processId());
    // Its start-up box waits for OK (or the unit): ended once it has spoken.
    const bool spoke = QTest::qWaitFor(
        [&] {
            // Each read empties the process's buffer, so the pieces are collected; the text looked
            // for may arrive split over two of them.
            err += QString::fromLocal8Bit(second.readAllStandardError());
            return err.contains(QStringLiteral("Unable to connect"));
        },
        15000);
    // The second program is ended first: it keeps looking for the unit every 2 s and could take
    // the port as soon as the first one let go of it.
    for (QProcess* p : {&second, &first}) {
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(10000));
    }
    err += QString::fromLocal8Bit(second.readAllStandardError());
    // Checked only after both programs have ended, so that a failure shows everything the second
    // one wrote.
    QVERIFY2(spoke, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("corvane.link: ")) && err.contains(QStringLiteral(" driver: ") + held),
        qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("corvane: Unable to connect to patch bay (serial %1: %2); looking for it "
                                         "every 2 s\n")
                              .arg(port, held)),
        qPrintable(err));
}

// The rows combine what the signal meets: each of the three signals with an answering unit, the
// panel's window in the path of the routes, a unit that has gone silent, and a second signal while
// the program still waits for it.
void CommandLineTest::exitDeliversAcceptedRoutes_data()
{
    QTest::addColumn<int>("exitSignal");
    QTest::addColumn<bool>("window"); // the panel shown (offscreen), client routes going through it
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("twice"); // a second signal while it waits for the unit
    QTest::newRow("the unit answers") << SIGTERM << false << false << false;
    QTest::newRow("the unit answers, SIGINT") << SIGINT << false << false << false;
    QTest::newRow("the unit answers, SIGHUP") << SIGHUP << false << false << false;
    QTest::newRow("the unit answers, with the window") << SIGTERM << true << false << false;
    QTest::newRow("the unit is silent") << SIGTERM << false << true << false;
    QTest::newRow("the unit is silent, with the window") << SIGTERM << true << true << false;
    QTest::newRow("the unit is silent, a second signal") << SIGTERM << false << true << true;
}

// The service is told to stop (SIGTERM, SIGINT or SIGHUP, headless or with
// its window) right after it acknowledged a client's block of eight routes,
// while most of their frames still wait in the link's queue: they reach the
// unit before the program ends. A unit that answers nothing holds the end up
// for 2 s at most, clients are refused meanwhile, and the outputs it never
// got are named on standard error. A second signal ends it at once.
void CommandLineTest::exitDeliversAcceptedRoutes()
{
    QFETCH(int, exitSignal);
    QFETCH(bool, window);
    QFETCH(bool, silent);
    QFETCH(bool, twice);
    QTemporaryDir folder;
    SimulatedUnit unit;
    // The block sent later asks for the reverse order 7 to 0, which differs from this routing at
    // every output. All eight routes therefore need frames, and each undelivered one has to be
    // named.
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    // Slow enough that SIGTERM finds the frames queued.
    unit.SetReplyDelay(std::chrono::milliseconds(40));
    PtyUnit line(unit, folder.path().toStdString() + "/corvane-exit-unit-" + std::to_string(::getpid()));
    QVERIFY(line.Attach());
    quint16 port = 0;
    {
        // Lets the system pick a free port, then gives it back at the end of the block so that the
        // program can listen on it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }

    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    // Gives the program an empty configuration folder of its own, so presets and names saved by
    // the person running the tests neither affect the run nor are changed by it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.link=true"));
    QStringList arguments{QStringLiteral("--listen"), QString::number(port), QStringLiteral("--port"),
        QString::fromStdString(line.Path())};
    if (window) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("runtime")));
        // The runtime directory must be open to its owner only; Qt complains on standard error
        // about one with wider permissions.
        QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    } else
        arguments.prepend(QStringLiteral("--headless"));
    corvane.setProcessEnvironment(environment);
    corvane.start(QStringLiteral(CORVANE_PATH), arguments);
    QVERIFY(corvane.waitForStarted(10000));
    QVERIFY2(QTest::qWaitFor([&] { return unit.ReceivedCount(kAck) >= 1; }, 15000),
        "the unit's status was not acknowledged");

    RemoteClient client(port);
    QString block;
    // Takes the status dump block by block up to its end marker, so that the next block read is
    // the answer to the request. The limit of 10 keeps a server that omits the marker from holding
    // the test in the loop.
    for (int i = 0; i < 10 && block != QLatin1String("END PRELUDE:"); ++i)
        block = client.Next();
    QCOMPARE(block, QStringLiteral("END PRELUDE:"));
    // Silenced only now: the program had to learn the unit's routing first, as the report at exit
    // tells what the unit has.
    unit.SetSilent(silent);
    // Each line is an output and its input, both counted from 0: "0 7" sends input 8 to output 1.
    client.Send("VIDEO OUTPUT ROUTING:\n0 7\n1 6\n2 5\n3 4\n4 3\n5 2\n6 1\n7 0\n\n");
    // The acknowledgement must be in hand before the signal is sent: from here on the client may
    // rely on its routes, and that promise is what the test holds the program to.
    QCOMPARE(client.Next(), QStringLiteral("ACK"));
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(corvane.processId()), exitSignal);
    if (silent) {
        // Meanwhile nothing new is taken.
        QTest::qWait(300);
        client.Send("VIDEO OUTPUT ROUTING:\n3 3\n\n");
        // Routing updates caused by the first block may still be on their way, so they are
        // skipped. Anything else ends the loop, including "(nothing)", and must then be the
        // refusal.
        do
            block = client.Next(2000);
        while (block.startsWith(QLatin1String("VIDEO OUTPUT ROUTING:")));
        QCOMPARE(block, QStringLiteral("NAK"));
        if (twice)
            ::kill(static_cast<pid_t>(corvane.processId()), exitSignal);
    }
    // The simulated unit answers from this thread's event loop: keep it turning.
    QVERIFY(QTest::qWaitFor([&] { return corvane.state() == QProcess::NotRunning; }, 10000));
    // Measured from the first signal, so with a silent unit it includes the 300 ms pause and the
    // refused request above.
    const qint64 took = clock.elapsed();
    qInfo() << "ended" << took << "ms after signal" << exitSignal;
    const QString err = QString::fromLocal8Bit(corvane.readAllStandardError());
    if (twice) {
        // The program does not catch the second signal but dies of it, which QProcess reports as a
        // crash with the signal's number as the code.
        QCOMPARE(corvane.exitStatus(), QProcess::CrashExit); // the second signal's own end
        QCOMPARE(corvane.exitCode(), exitSignal);
    } else {
        // A clean end is 0; routes acknowledged and then lost at exit, 1.
        QCOMPARE(corvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvane.exitCode(), silent ? 1 : 0);
    }
    // Each output with what the unit has: its routing as it reported it,
    // and for output 1 the disconnect in flight may have reached it.
    const QString report = QStringLiteral(
        "output 1: meant input 8, the unit may have input 1 or no source; output 2: meant input 7, the unit has input "
        "1; output 3: meant input 6, the unit has input 3; output 4: meant input 5, the unit has no source; output "
        "5: meant input 4, the unit has input 5; output 6: meant input 3, the unit has input 5; output 7: meant input "
        "2, the unit has no source; output 8: meant input 1, the unit has input 7");
    // The report counts from 1 where the frames count from 0. For output 3 the client asked for 5,
    // shown as input 6, while the unit started with 2, shown as input 3. The same report must
    // appear twice: with this wording for the user and, below, with another one in the link's
    // trace.
    const QString listed = QStringLiteral("not delivered to the unit before exit: ") + report;
    if (twice) {
        // Ended by the second signal itself: no orderly end after the drain.
        QVERIFY2(!err.contains(QStringLiteral("not delivered")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("device closed (shutdown)")), qPrintable(err));
        return;
    }
    if (silent) {
        // The 2 s allowed for a silent unit plus half a second for the rest of the shutdown.
        QVERIFY2(took < 2500, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(took)));
        QVERIFY2(err.contains(listed), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("not delivered at exit: ") + report), qPrintable(err));
    } else {
        // The unit's own state is compared, not what the program said: every acknowledged route
        // has arrived.
        QCOMPARE(unit.Routing(), (RouteTable{7, 6, 5, 4, 3, 2, 1, 0}));
        QVERIFY2(!err.contains(QStringLiteral("not delivered")), qPrintable(err));
    }
    QVERIFY2(err.contains(QStringLiteral("device closed (shutdown)")), qPrintable(err));
}

namespace {

// The demo's presets: "Show A" for its simulated unit, over its routing
// {1, 1, 3, -, 5, 5, -, 7}: outputs 2, 5, 6, 7 and 8 differ.
const QByteArray kDemoPresets = R"({"version": 1, "units": {"SIM00001": [
    {"name": "Show A", "routes": [1, 2, 3, null, 0, 6, 7, 8]}]}})";

// Writes where the program looks under XDG_CONFIG_HOME, the subfolder corvane. The name selects
// the reader: the demo reads demo-presets.json, corvane itself presets.json, so a test of corvane
// has to pass the name.
QString WritePresets(const QTemporaryDir& home, const QByteArray& bytes, const QString& name = "demo-presets.json")
{
    QDir(home.path()).mkpath(QStringLiteral("corvane"));
    const QString path = home.filePath(QStringLiteral("corvane/") + name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

void CommandLineTest::recallAtStart_data()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("window") << false;
    QTest::newRow("headless") << true;
}

// --recall once the unit is up: the outcome on standard error.
void CommandLineTest::recallAtStart()
{
    QFETCH(bool, headless);
    QTemporaryDir home;
    WritePresets(home, kDemoPresets);
    QStringList arguments{QStringLiteral("--recall"), QStringLiteral("Show A")};
    if (headless) {
        // The port is read while the probe still holds it and becomes free when the block ends,
        // before the demo starts.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        arguments << QStringLiteral("--headless") << QStringLiteral("--listen") << QString::number(probe.serverPort());
    }
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(CORVANE_DEMO_PATH), arguments);
    QVERIFY(demo.waitForStarted(10000));
    QString err;
    // Five and not eight, because routes the unit already has are not sent again: outputs 1 and 3
    // agree with the preset, and output 4, null in the file, is not among the changes either.
    const QString outcome = QStringLiteral("corvane-demo: \"Show A\" recalled: all 5 routes confirmed by the unit.\n");
    const bool recalled = QTest::qWaitFor(
        [&] {
            err += QString::fromLocal8Bit(demo.readAllStandardError());
            return err.contains(outcome);
        },
        15000);
    ::kill(static_cast<pid_t>(demo.processId()), SIGTERM);
    QVERIFY(demo.waitForFinished(10000));
    // Picks up what was printed between the last look and the end, so that a second outcome line
    // would be counted below.
    err += QString::fromLocal8Bit(demo.readAllStandardError());
    QVERIFY2(recalled, qPrintable(err));
    QCOMPARE(err.count(QStringLiteral("recalled")), qsizetype(1)); // once
    // With a window or a server it goes on after the recall: the signal ends
    // it, cleanly.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
}

// Rows whose reason ends in "(" leave open what follows, the detail of the read or parse error.
// The others pin the whole line, including which presets the file does have.
void CommandLineTest::recallRefusedAtStart_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // %1: the file
    QTest::newRow("unknown name") << kDemoPresets << "Show B"
                                  << "--recall: no preset \"Show B\" in %1; it has \"Show A\"\n";
    QTest::newRow("no presets at all") << QByteArray(R"({"version": 1, "units": {}})") << "Show A"
                                       << "--recall: no preset \"Show A\" in %1; it has none\n";
    QTest::newRow("no file") << QByteArray() << "Show A"
                             << "--recall: cannot read the presets file %1 (";
    QTest::newRow("invalid file") << QByteArray(R"({"version": 2, "units": {}})") << "Show A"
                                  << "--recall: the presets file %1 is not valid (";
}

// A --recall that cannot be carried out ends the program at once with status
// 2 and one line naming the file; a bad file is left where it is.
void CommandLineTest::recallRefusedAtStart()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir home;
    // With no file to write the path is still worked out, because the message must name the place
    // that was looked in.
    const QString path
        = file.isEmpty() ? home.filePath(QStringLiteral("corvane/demo-presets.json")) : WritePresets(home, file);
    // Both modes must refuse alike, before a window opens or a server listens. Port 1 in the
    // headless run is one an ordinary user normally cannot listen on, so trying the server first
    // would end in a different error from the one expected.
    for (bool headless : {false, true}) {
        QStringList arguments{QStringLiteral("--recall"), name};
        if (headless)
            arguments << QStringLiteral("--headless") << QStringLiteral("--listen") << QStringLiteral("1");
        const Run run = RunProgram(QStringLiteral(CORVANE_DEMO_PATH), arguments,
            {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                {QStringLiteral("XDG_CONFIG_HOME"), home.path()}});
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 2);
        const QString expected = QStringLiteral("corvane-demo: ") + reason.arg(path);
        QVERIFY2(run.err.startsWith(expected), qPrintable(run.err));
        // One newline in all: nothing else is printed, neither a Qt warning nor a hint to --help.
        QCOMPARE(run.err.count(QLatin1Char('\n')), qsizetype(1));
        QCOMPARE(QFileInfo::exists(path), !file.isEmpty());
        // Setting a bad file aside under the name .bad must not happen on this path: the user is
        // told about the file and finds it where it was.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bad")));
    }
}

// The three statuses differ in when the failure shows. 2 is a mistake known at the start; 1 is a
// recall that was tried or waited for and did not succeed; 0 means every route was confirmed.
// "Show A" stored for OTHER001 is therefore a 1: the name is in the file, and only once the unit
// is known does it turn out to have no such preset.
void CommandLineTest::recallAndExit_data()
{
    QTest::addColumn<QString>("unit"); // "demo"; "pty": corvane on the simulated unit at a pty; "none"
    QTest::addColumn<QByteArray>("file"); // the presets, %1: the unit's key
    QTest::addColumn<QStringList>("more"); // arguments after --headless --recall "Show A"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // the line that ends standard error, %1: the presets file
    QTest::newRow("every route confirmed")
        << "demo" << kDemoPresets << QStringList{} << 0
        << "corvane-demo: \"Show A\" recalled: all 5 routes confirmed by the unit.\n";
    QTest::newRow("no such preset for this unit")
        << "demo" << QByteArray(kDemoPresets).replace("SIM00001", "OTHER001") << QStringList{} << 1
        << "corvane-demo: --recall: no preset \"Show A\" for the unit SIM00001 in %1; nothing recalled\n";
    QTest::newRow("no unit within --wait")
        << "none" << QByteArray(kDemoPresets).replace("SIM00001", "%1") << QStringList{"--wait", "1"} << 1
        << "corvane: --recall: no unit came up within 1 s; \"Show A\" not recalled\n";
    // A unit that answers its status, then nothing: the recall does not
    // hang the script, and the drain names what never reached the unit.
    QTest::newRow("the unit stops answering")
        << "pty" << QByteArray(kDemoPresets).replace("SIM00001", "%1") << QStringList{"--wait", "2"} << 1
        << "corvane: not delivered to the unit before exit: ";
    QTest::newRow("bad --wait") << "demo" << kDemoPresets << QStringList{"--wait", "0"} << 2
                                << "corvane-demo: Invalid --wait '0': a number of seconds from 1 to 86400.\n"
                                   "Try 'corvane-demo --help' for more information.\n";
}

// Headless with --recall and no server: the program recalls once the unit is
// up, says how it went, and ends by itself with the status a script reads.
void CommandLineTest::recallAndExit()
{
    QFETCH(QString, unit);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, more);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir home;
    // The demo brings its own unit. The one declared below is used only by the "pty" row, where
    // corvane reaches it through a pseudo-terminal.
    const bool demo = unit == QLatin1String("demo");
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--recall"), QStringLiteral("Show A")};
    arguments << more;
    SimulatedUnit simulated;
    simulated.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6}); // the demo's
    // Slow enough to go deaf before its status reply is out.
    simulated.SetReplyDelay(std::chrono::milliseconds(500));
    std::unique_ptr<PtyUnit> line;
    QString key;
    if (unit == QLatin1String("pty")) {
        line = std::make_unique<PtyUnit>(
            simulated, home.path().toStdString() + "/corvane-recall-unit-" + std::to_string(::getpid()));
        QVERIFY(line->Attach());
        // A unit on a named port is stored in the presets file under "at-" and the port's path.
        // Cutting those three characters off gives the path for --port, so the file and the
        // command line cannot disagree.
        key = QStringLiteral("at-") + QString::fromStdString(line->Path());
        arguments << QStringLiteral("--port") << key.mid(3);
    } else if (unit == QLatin1String("none")) {
        // A port that does not exist, so no unit can come up and the wait runs out.
        key = QStringLiteral("at-/dev/nothing-here");
        arguments << QStringLiteral("--port") << key.mid(3);
    }
    // Fills the key into the preset file before the program starts. The demo's files have no
    // marker, so the empty key changes nothing there.
    const QString path = WritePresets(home, file.replace("%1", key.toUtf8()),
        demo ? QStringLiteral("demo-presets.json") : QStringLiteral("presets.json"));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    // Started before the process, so the time measured includes the program's start and the lower
    // bound below still holds.
    clock.start();
    process.start(demo ? QStringLiteral(CORVANE_DEMO_PATH) : QStringLiteral(CORVANE_PATH), arguments);
    QVERIFY(process.waitForStarted(10000));
    if (line) {
        // Deaf from its first command on: the status reply already on its
        // way still goes out.
        QVERIFY(QTest::qWaitFor([&] { return !simulated.Received().empty(); }, 15000));
        simulated.SetSilent(true);
    }
    // The simulated unit at the pty answers from this thread's event loop.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    const qint64 took = clock.elapsed();
    // Stops a program that hangs, so that its output can be read and shown as the reason for the
    // failure.
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(ended, qPrintable(err));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Only texts with a marker are filled in, since arg() on a string without one prints a
    // warning.
    if (said.contains(QLatin1String("%1")))
        said = said.arg(path);
    // A text that ends in a newline must be the last thing on standard error. One without it is a
    // beginning whose details follow, so it may stand anywhere.
    if (said.endsWith(QLatin1Char('\n')))
        QVERIFY2(err.endsWith(said), qPrintable(err));
    else
        QVERIFY2(err.contains(said), qPrintable(err));
    // None of the five routes may count as answered: the unit went deaf after its first command,
    // before any route was sent.
    if (line)
        QVERIFY2(err.contains(QStringLiteral("corvane: --recall: the unit did not answer every route within 2 s ("
                                             "Recalling \"Show A\": 0 of 5 routes answered")),
            qPrintable(err));
    // The wait given is the one waited: ended well before the 10 s
    // otherwise waited (the exit's drain of what never reached the unit
    // comes on top), and not before the wait is up (a timer of seconds may
    // fire 5 % early).
    if (const qsizetype wait = more.indexOf(QStringLiteral("--wait")); wait >= 0 && exitCode == 1) {
        // With --wait 1 the run must take from 900 ms to just under 9000 ms; with --wait 2, at
        // least 1800 ms. The row with --wait 0 ends with status 2 and is left out, as it waits for
        // nothing.
        const qint64 given = more[wait + 1].toInt() * 1000;
        QVERIFY2(took >= given * 9 / 10 && took < 9000, qPrintable(QString::number(took)));
        // Said once: the late outcome of the recall is not a second end.
        QCOMPARE(err.count(QStringLiteral("\"Show A\" recalled")), qsizetype(0));
    }
}

// Once the wait is up the recall is over: the salvo's outcome, coming
// later, is not a second end (nor a second line).
void CommandLineTest::recallEndsOnceAfterTheWait()
{
    using namespace corvane::routing;
    // Runs the recall in this process over a fake link, which allows the order of events to be set
    // exactly: the routes go out, the wait ends, and only then does the unit answer.
    QTemporaryDir home;
    corvane::testing::FakeUnitLink unit(QStringLiteral("FT-1"));
    // Routes sent stay open until Answer() is called, so the salvo is still running when the wait
    // ends.
    unit.answers = false;
    RoutingModel model;
    RoutingController controller(unit, model);
    PresetStore presets(home.filePath(QStringLiteral("presets.json")));
    Preset preset;
    preset.name = QStringLiteral("Show A");
    // Both numbers count from 0. This single route is the one that appears as "2:4" in the link's
    // record, and it makes the salvo "0 of 1".
    preset.routes[2] = 4;
    // Saved under the same name the fake link was given, as the recall looks for presets of the
    // unit that is connected.
    QVERIFY(presets.Save(QStringLiteral("FT-1"), preset).Ok());
    QStringList said;
    StartRecall recall(controller, presets, preset.name, [&](const QString& line) { said << line; });
    // Attached before the link comes up, so no early end goes uncounted.
    QSignalSpy done(&recall, &StartRecall::done);
    // Taken down first so that the next call is a real change from down to up, as when a unit is
    // found after the start.
    unit.SetUp(false);
    unit.SetUp(true);
    QCOMPARE(unit.sent, QStringList{"2:4"});
    // Called directly instead of through a timer, so no time passes; the 1 only appears in the
    // message.
    recall.Expire(1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(said,
        QStringList{"--recall: the unit did not answer every route within 1 s (Recalling \"Show A\": 0 of 1 routes "
                    "answered…)"});
    unit.Answer(2, 4, true);
    // Proves that the late answer did finish the salvo. Without this, the unchanged counts below
    // could simply mean that no outcome had arrived yet.
    QVERIFY(!controller.Salvo().Running());
    QCOMPARE(done.count(), 1);
    QCOMPARE(said.size(), 1);
}

// One row for each kind in place before the start, and a last one with an empty kind, in which the
// program starts with no files and the kinds are swapped in one after the other.
void CommandLineTest::hostileConfigFiles_data()
{
    QTest::addColumn<QString>("kind"); // at start; empty: each kind in turn while it runs
    for (const QString& kind : corvane::testing::kNotConfigFiles)
        QTest::newRow(qPrintable(kind)) << kind;
    QTest::newRow("each while running") << QString();
}

// Something other than a config file in place of the presets file and the
// port names file (a FIFO, a folder, a device, a link to a script), at start
// or swapped in while the servers run: nothing waits on it, both servers
// answer, it is left as it is (a link to a file that is no presets file is
// moved aside, the file itself untouched), and a name a client gave, which
// could not be saved, is named at exit, which then has status 1.
void CommandLineTest::hostileConfigFiles()
{
    using corvane::testing::KindAt;
    using corvane::testing::PutNotAConfigFile;
    QFETCH(QString, kind);
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("corvane"));
    QVERIFY(QDir().mkpath(folder));
    const QString script = home.filePath(QStringLiteral("script.sh"));
    // The order matters below: files[0] is the presets file and files[1] the port names file, and
    // the two are treated differently when the kind is "script".
    const QStringList files{
        folder + QStringLiteral("/demo-presets.json"), folder + QStringLiteral("/demo-port-names.ini")};
    for (const QString& file : files)
        QVERIFY(kind.isEmpty() || PutNotAConfigFile(kind, file, script));
    quint16 listen = 0, swp08 = 0;
    {
        // Both probes are open at the same time, so the system cannot hand out the same port
        // twice.
        QTcpServer one, two;
        QVERIFY(one.listen(QHostAddress::LocalHost, 0) && two.listen(QHostAddress::LocalHost, 0));
        listen = one.serverPort();
        swp08 = two.serverPort();
    }
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(CORVANE_DEMO_PATH),
        {QStringLiteral("--headless"), QStringLiteral("--listen"), QString::number(listen), QStringLiteral("--swp08"),
            QString::number(swp08)});
    QVERIFY(demo.waitForStarted(10000));
    // Both servers answer: a text client gets the whole status dump, an
    // SW-P-08 client its tally dump.
    const auto answering = [&] {
        // Connects anew at every call, so it shows that the servers still accept clients and not
        // only that an old connection lives on.
        RemoteClient text(listen);
        QString block;
        do
            block = text.Next(3000);
        while (block != QLatin1String("END PRELUDE:") && block != QLatin1String("(nothing)"));
        if (block != QLatin1String("END PRELUDE:"))
            return false;
        Swp08Client swp(swp08);
        swp.SendData("1500");
        // The request is acknowledged first and answered second, and && keeps the two reads in
        // that order. The answer is recognised by its first four bytes; the sources after them do
        // not matter here.
        return swp.Next(3000) == QLatin1String("ACK") && swp.Next(3000).startsWith(QLatin1String("16 00 08 00"));
    };
    // Tried again until it succeeds, as early attempts may come before the servers listen. A
    // program stuck on one of the files would never answer, and the row would fail after 20 s.
    const bool up = QTest::qWaitFor(answering, 20000);
    QString err = QString::fromLocal8Bit(demo.readAllStandardError());
    QVERIFY2(up, qPrintable(err));
    if (kind.isEmpty()) {
        for (const QString& each : corvane::testing::kNotConfigFiles) {
            for (const QString& file : files)
                QVERIFY(PutNotAConfigFile(each, file, script));
            QTest::qWait(300); // the change seen and read
            QVERIFY2(answering(), qPrintable(each));
            // Only the port names file is checked: the presets file may have been moved aside when
            // it is a link to the script.
            QCOMPARE(KindAt(files[1]), each);
        }
    } else {
        // A name given now cannot be saved, and is not written into the script.
        RemoteClient text(listen);
        QString block;
        do
            block = text.Next();
        while (block != QLatin1String("END PRELUDE:") && block != QLatin1String("(nothing)"));
        // The first input counts as 0 here but as 1 in the report at exit, "input1=Hostile".
        text.Send("INPUT LABELS:\n0 Hostile\n\n");
        // The name is accepted although it cannot be saved: it holds while the program runs, which
        // is why it has to be named at the end.
        QCOMPARE(text.Next(), QStringLiteral("ACK"));
        QTest::qWait(500); // past the save delay: the write tried and refused
        // The attempt to save must not have replaced the file in its place, as writing a new file
        // and renaming it over the old name would do.
        QCOMPARE(KindAt(files[1]), kind);
        if (kind != QLatin1String("script"))
            QCOMPARE(KindAt(files[0]), kind);
    }
    ::kill(static_cast<pid_t>(demo.processId()), SIGTERM);
    QVERIFY(demo.waitForFinished(10000));
    err += QString::fromLocal8Bit(demo.readAllStandardError());
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    // The script exists only if one of the kinds created it. Its contents must be unchanged, since
    // a write through the link would have ended up in it.
    QVERIFY(!QFile::exists(script) || corvane::testing::FileContents(script) == corvane::testing::kScript);
    if (kind.isEmpty()) {
        // No client gave a name in this row, so nothing is lost at exit and the status is 0 in
        // spite of the files.
        QCOMPARE(demo.exitCode(), 0);
        return;
    }
    QVERIFY2(
        err.contains(QStringLiteral("port names not saved before exit: input1=Hostile (Could not write ") + files[1]),
        qPrintable(err));
    QCOMPARE(demo.exitCode(), 1);
    // The script behind the link is a regular file, so it is opened and read and fails only as
    // port names. The other kinds are turned away for what they are, before any content counts.
    const QString why = kind == QLatin1String("script") ? QStringLiteral("it does not read as port names")
                                                        : QStringLiteral("not a regular file");
    QVERIFY2(err.contains(why), qPrintable(err));
    if (kind == QLatin1String("script"))
        QVERIFY2(err.contains(QStringLiteral("The presets file %1 is not valid").arg(files[0])), qPrintable(err));
    else
        QVERIFY2(err.contains(QStringLiteral("The presets file %1 is left as it is").arg(files[0])), qPrintable(err));
}

// Starts only a QCoreApplication, so the test itself needs no display; windows open in the child
// processes alone. The generated file included next holds the meta-object code of the class, which
// has to be compiled here because the class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
