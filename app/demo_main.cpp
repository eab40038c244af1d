// corvane-demo: the program over the built-in simulated unit.

#include "app/corvane_app.h"
#include "app/translations.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <chrono>

int main(int argc, char** argv)
{
    using namespace corvane;
    CommandLine commandLine;
    {
        // The command line's words in the user's language.
        const TextsBeforeStart texts(argc, argv);
        commandLine = ParseCommandLine(ArgumentsOf(argc, argv), Program::Demo);
        if (!commandLine.run)
            return Finish(commandLine);
    }
    SimulatedUnit unit;
    unit.SetReplyDelay(std::chrono::milliseconds(3));
    // Inputs 1, 3, 5 and 7 in use, input 1 and 5 feeding two outputs each;
    // outputs 4 and 7 free.
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    SimulatedUnitFinder finder(unit);
    return RunCorvane(argc, argv, finder, commandLine.options);
}
