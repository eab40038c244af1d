#pragma once

#include <functional>

class QObject;

namespace corvane {

class UnitSession;

// Ending the program with SIGINT (Ctrl+C), SIGTERM (logout, kill, a service
// stopped) or SIGHUP (its terminal closed) runs `beforeExit` (what must not be
// lost: commands for the unit not yet delivered, port names not yet saved,
// clients told goodbye; it may run the event loop), then closes the unit
// (shuts `link` down), so libftdi1 gives the chip back to the kernel's serial
// driver; then the program exits with the status `beforeExit` returns (0 for
// a clean end, 1 when work it had acknowledged was lost). A second signal,
// while that runs, ends the program at once, as the signal does. Call once,
// on the GUI thread, after the application object exists; `parent` (the
// application) owns the watcher. Called again with no link, it forgets the
// link and `beforeExit` (before they go).
void CloseLinkOnExitSignals(QObject* parent, UnitSession* link = nullptr, std::function<int()> beforeExit = {});

// The program has begun to end by itself (its window closed, its power
// switch): from now on a signal ends it at once.
void EndAtOnceOnExitSignals();

} // namespace corvane
