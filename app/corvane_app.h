#pragma once

#include "app/command_line.h"

namespace corvane {

class DeviceDriver;

// The program: the application object, the link to the unit over `driver`
// (the chip `options` chooses), the main window, and the message loop.
// Returns 0 however the program ends once it runs; 1 when it cannot start:
// no display for the window, or the server cannot listen.
int RunCorvane(int argc, char** argv, DeviceDriver& driver, const Options& options);

} // namespace corvane
