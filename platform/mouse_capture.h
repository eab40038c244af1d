#pragma once

#include <Qt>

class QWidget;

namespace corvane {

// The mouse capture the panel's handlers rely on, kept by the picture zones:
// - a left press captures the mouse to the pressed control by itself;
// - a press handler may capture the mouse explicitly (SetCaptureControl), for
//   instance on a right press, which does not capture by itself;
// - the release of any button whose press started or joined the capture ends
//   it, just before that release's handler runs, whatever the handler does.
// While captured, every mouse event of the window goes to the captured control
// (on X11 the pointer is grabbed, so other windows do not get it either).

// Sends every mouse event to `control` until the capture ends; a null control
// ends it at once. Called during the press of a button, that button's release
// ends it; called at any other time, only another call ends it.
void SetCaptureControl(QWidget* control);
QWidget* GetCaptureControl();

// For the picture zone: the press of `button` on `control` is being handled
// while this object lives (a left press captures the mouse to `control`).
class CapturingPress {
public:
    CapturingPress(QWidget* control, Qt::MouseButton button);
    ~CapturingPress();
    CapturingPress(const CapturingPress&) = delete;
    CapturingPress& operator=(const CapturingPress&) = delete;

private:
    Qt::MouseButton outer_;
};

// For the picture zone: a release of `button` is about to be handled; ends the
// capture if that button's press started or joined it.
void EndCaptureOnRelease(Qt::MouseButton button);

} // namespace corvane
