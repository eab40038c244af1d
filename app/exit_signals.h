#pragma once

class QObject;

namespace corvane {

// Ending the program with SIGINT (Ctrl+C), SIGTERM (logout, kill) or SIGHUP
// (its terminal closed) closes the unit first, so libftdi1 gives the chip back
// to the kernel's serial driver; then the signal ends the program as it would
// have without this. Call once, on the GUI thread, after the application
// object exists; `parent` (the application) owns the watcher.
void CloseLinkOnExitSignals(QObject* parent);

} // namespace corvane
