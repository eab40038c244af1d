#include "mouse_capture.h"

#include <QGuiApplication>
#include <QWidget>

namespace corvane {

void SetCaptureControl(QWidget* control)
{
    if (control) {
        // The offscreen platform (tests) has no grab; there the implicit grab
        // of the pressed button still sends the release to the pressed zone.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            control->grabMouse();
    } else if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

QWidget* GetCaptureControl()
{
    return QWidget::mouseGrabber();
}

} // namespace corvane
