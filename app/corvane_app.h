#pragma once

#include "app/command_line.h"

namespace corvane {

class UnitFinder;
class UnitSession;

// The program: the application object, the session with the unit `finder` finds
// (the chip `options` chooses), the main window, and the message loop.
// Returns 0 however the program ends once it runs; 1 when it cannot start:
// no display for the window, or the server cannot listen. An exception that
// reaches it is shown in a message box while the window is up (and the
// program ends with 0, as when the window closes); otherwise it is printed
// on standard error, and the result is 1.
int RunCorvane(int argc, char** argv, UnitFinder& finder, const Options& options);

// Opens the link at start with a window (made, not yet shown); when that
// fails, the start-up box says so, with why on a second line, until OK is
// pressed or the unit, found meanwhile, answers.
void OpenLinkOrShowBox(UnitSession& link);

} // namespace corvane
