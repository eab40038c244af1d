/*
 * Turns left, right and middle mouse events into pressed and released signals, with a flag carried
 * from the left press to the left release deciding whether clicked follows.
 */
#include "panel/panel_button.h"

#include <QMouseEvent>

namespace corvane {

namespace {

bool Reported(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

} // namespace

PanelButton::PanelButton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void PanelButton::mousePressEvent(QMouseEvent* event)
{
    if (!Reported(event->button()))
        return;
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    emit pressed(event->button());
}

void PanelButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!Reported(event->button()))
        return;
    emit released(event->button());
    if (event->button() == Qt::LeftButton) {
        // The flag is read and cleared before clicked() is emitted, so a slot already finds the
        // press finished; a left press dragged off the widget ends here without a click.
        const bool click = leftPressed_ && rect().contains(event->position().toPoint());
        leftPressed_ = false;
        if (click)
            emit clicked();
    }
}

void PanelButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click in quick succession is a press like any other.
    mousePressEvent(event);
}

} // namespace corvane
