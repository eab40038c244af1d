/*
 * Paints a round LED over its piece of the backdrop or the palette's window colour, filling its
 * whole rectangle because Qt erases nothing under an opaque-paint widget.
 */
#include "led_shape.h"

#include <QPainter>

namespace corvane {

LedShape::LedShape(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LedShape::SetBackdrop(const QImage& backdrop)
{
    backdrop_ = backdrop;
    update();
}

void LedShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!backdrop_.isNull())
        p.drawImage(-pos(), backdrop_); // clipped to this LED's rectangle
    else
        p.fillRect(rect(), palette().window());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(brush_);
    // Half a pixel inside, so the one-pixel outline is not cut off.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace corvane
