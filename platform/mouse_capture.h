#pragma once

class QWidget;

namespace corvane {

// Sends every mouse event to `control` until the capture is released; a null
// control releases it.
void SetCaptureControl(QWidget* control);
QWidget* GetCaptureControl();

} // namespace corvane
