/*
 * Turns Qt mouse events into signals that carry the zone itself as sender. A left press sets
 * leftPressed_, and the next left release reads and clears it to decide whether clicked follows
 * mouseUp.
 */
#include "picture_zone.h"

#include "mouse_capture.h"

#include <QMouseEvent>

namespace corvane {

namespace {

int ToPanelButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return -1;
    }
}

} // namespace

PictureZone::PictureZone(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void PictureZone::mousePressEvent(QMouseEvent* event)
{
    const int button = ToPanelButton(event->button());
    if (button < 0)
        return;
    if (button == mbLeft)
        leftPressed_ = true;
    // A named object, so it lives until the handler returns and the slots of mouseDown run while
    // it exists.
    const CapturingPress press(this, event->button());
    const QPoint pos = event->position().toPoint();
    emit mouseDown(this, button, static_cast<int>(event->modifiers()), pos.x(), pos.y());
}

void PictureZone::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = ToPanelButton(event->button());
    if (button < 0)
        return;
    EndCaptureOnRelease(event->button());
    const QPoint pos = event->position().toPoint();
    emit mouseUp(this, button, static_cast<int>(event->modifiers()), pos.x(), pos.y());
    if (button == mbLeft) {
        // The release must fall inside too: in a zone 40 pixels wide, x = 39 gives a click and x =
        // 40 only mouseUp.
        const bool click = leftPressed_ && rect().contains(pos);
        leftPressed_ = false;
        if (click)
            emit clicked(this);
    }
}

void PictureZone::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click in quick succession is a press like any other.
    mousePressEvent(event);
}

} // namespace corvane
