#include "mouse_capture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace corvane {

namespace {

QPointer<QWidget> Captured;
Qt::MouseButtons EndedBy; // releases that end the capture
Qt::MouseButton Pressing = Qt::NoButton; // the press being handled

void EndCapture()
{
    QWidget* control = Captured;
    Captured = nullptr;
    EndedBy = {};
    if (control && QWidget::mouseGrabber() == control)
        control->releaseMouse();
}

} // namespace

void SetCaptureControl(QWidget* control)
{
    if (!control) {
        EndCapture();
        return;
    }
    if (Captured != control) {
        EndCapture();
        Captured = control;
    }
    // The offscreen platform (tests) cannot grab; there Qt's implicit grab
    // still sends events to the zone a held button was pressed on.
    if (QWidget::mouseGrabber() != control && QGuiApplication::platformName() != QLatin1String("offscreen"))
        control->grabMouse();
    if (Pressing != Qt::NoButton)
        EndedBy |= Pressing;
}

QWidget* GetCaptureControl() { return Captured; }

CapturingPress::CapturingPress(QWidget* control, Qt::MouseButton button)
    : outer_(Pressing)
{
    Pressing = button;
    if (button == Qt::LeftButton)
        SetCaptureControl(control);
}

CapturingPress::~CapturingPress() { Pressing = outer_; }

void EndCaptureOnRelease(Qt::MouseButton button)
{
    if (Captured && EndedBy.testFlag(button))
        EndCapture();
}

} // namespace corvane
