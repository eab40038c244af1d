// corvane-demo: the program over the built-in simulated unit.

#include "app/corvane_app.h"
#include "sim/simulated_unit.h"

#include <chrono>

int main(int argc, char** argv)
{
    corvane::SimulatedUnit unit;
    unit.SetReplyDelay(std::chrono::milliseconds(3));
    // Inputs 1, 3, 5 and 7 in use, input 1 and 5 feeding two outputs each;
    // outputs 4 and 7 free.
    unit.SetRouting({0, 0, 2, corvane::NoInput, 4, 4, corvane::NoInput, 6});
    return corvane::RunCorvane(argc, argv, unit);
}
