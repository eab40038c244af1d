#pragma once

namespace corvane {

class DeviceDriver;

// The program: the application object, the main window over `driver`, and the
// message loop. Returns 0 however the program ends.
int RunCorvane(int argc, char** argv, DeviceDriver& driver);

} // namespace corvane
