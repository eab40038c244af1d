#pragma once

// The command line of corvane and corvane-demo, read before anything else
// starts (so --help, --version and mistakes need no display): Qt's own
// conventions (QCommandLineParser), Qt's display options let through for the
// application object to take.

#include "app/servers.h"
#include "link/device.h"
#include "remote/listen_address.h"
#include "remote/tsl_target.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

enum class Program { Corvane, Demo };

struct Options {
    bool listDevices = false;
    DeviceChoice choice;
    // The servers asked for (--listen, --swp08: ServerTypes()), in the
    // table's order, each on a socket of its own; none listens unless asked.
    std::vector<ServerChoice> servers;
    // Who may connect to any server (--allow); anyone who reaches the port
    // without it.
    std::optional<remote::AllowList> allow;
    // Where the routing goes as TSL UMD names (--tsl and its companions);
    // nowhere without a target.
    remote::TslSettings tsl;
    // No window: the servers and the TSL sender, or with neither, the
    // recall alone (`recall`), after which the program ends.
    bool headless = false;
    // Open the routing grid window at start (--grid; not headless).
    bool openGrid = false;
    // "serial" or "ftdi" (--driver): every chip opened with that driver;
    // empty: the serial driver where the chip has a kernel serial port,
    // libftdi1 elsewhere.
    std::string driver;
    // The file of the port names in the user's configuration folder
    // (routing::LabelStore): corvane-demo keeps its own, apart from real units'.
    QString portNamesFile = QStringLiteral("port-names.ini");
    // The presets file there (routing::PresetStore): the demo's is its own too.
    QString presetsFile = QStringLiteral("presets.json");
    // The preset to recall once the unit is first up (--recall NAME).
    std::optional<QString> recall;
    // How long a headless recall with no server waits for the unit (--wait),
    // in seconds.
    int waitSeconds = 10;

    // Headless, no server: recall once, then end with the outcome's status.
    bool RecallAndExit() const { return headless && recall && servers.empty() && tsl.targets.empty(); }
};

struct CommandLine {
    // Run with `options`; or end at once with `exitCode`, after printing
    // `output` on standard output (help, version) or `error` on standard error
    // (a one-line reason, then a line pointing to --help).
    bool run = false;
    Options options;
    int exitCode = 0;
    QString output;
    QString error;
};

// `arguments` as main() got them, the program's name first.
CommandLine ParseCommandLine(const QStringList& arguments, Program program);

// main()'s arguments as text.
QStringList ArgumentsOf(int argc, char** argv);

// Prints what the command line says to print; returns its exit code.
int Finish(const CommandLine& commandLine);

} // namespace corvane
