#include "mouse_capture.h"

#include <QWidget>

namespace corvane {

void SetCaptureControl(QWidget* control)
{
    if (control) {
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
