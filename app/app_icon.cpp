/*
 * Sets the application icon once, either directly or from an event filter that waits for a
 * window's first paint event.
 */
#include "app/app_icon.h"

#include "panel/artwork_resources.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace corvane {

void AppIcon::SetNow()
{
    if (set_)
        return;
    set_ = true;
    QApplication::setWindowIcon(
        QIcon(QPixmap::fromImage(ArtworkImage(QLatin1String(kAppIconName), kAppIconSize, kAppIconFormat))));
}

void AppIcon::SetAfterFirstPaint(QWidget* window)
{
    if (!set_)
        window->installEventFilter(this);
}

bool AppIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The filter sees the event before the window has painted, so a direct call would hold
        // that frame back.
        QMetaObject::invokeMethod(this, &AppIcon::SetNow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
