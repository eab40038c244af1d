#include "led_shape.h"

#include <QPainter>
#include <QTransform>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The LED's circle: filled with `brush`, outlined by a one-pixel black pen,
// antialiased, inside `bounds`.
void DrawCircle(QPainter& p, const QRect& bounds, const QColor& brush)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(brush);
    p.drawEllipse(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
}

// The circle alone on a transparent image, for one colour, size and device
// pixel ratio. The LEDs show a few colours, all at one size, and redraw at
// every tick of the status display: drawn once, each is then copied.
class CircleSprites {
public:
    const QImage& Get(const QColor& brush, const QSize& size, qreal ratio)
    {
        for (const Sprite& sprite : sprites_) {
            if (sprite.brush == brush.rgba() && sprite.size == size && sprite.ratio == ratio)
                return sprite.image;
        }
        if (sprites_.size() >= kMaxSprites)
            sprites_.clear();
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        DrawCircle(p, QRect(QPoint(0, 0), size), brush);
        p.end();
        sprites_.push_back({brush.rgba(), size, ratio, std::move(image)});
        return sprites_.back().image;
    }

private:
    static constexpr std::size_t kMaxSprites = 16;
    struct Sprite {
        QRgb brush;
        QSize size;
        qreal ratio;
        QImage image;
    };
    std::vector<Sprite> sprites_;
};

CircleSprites& Sprites()
{
    static CircleSprites sprites; // the GUI thread's
    return sprites;
}

bool Whole(qreal value) { return value == std::floor(value); }

// Whether the painter maps the widget's pixels straight onto whole device
// pixels, `ratio` of them to one, and the widget covers whole device pixels:
// then a sprite of that ratio lands exactly where the circle would be drawn.
bool OnWholeDevicePixels(const QPainter& p, const QSize& size, qreal ratio)
{
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() == ratio && t.m22() == ratio && Whole(t.dx()) && Whole(t.dy())
        && Whole(size.width() * ratio) && Whole(size.height() * ratio);
}

} // namespace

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
    const qreal ratio = devicePixelRatioF();
    if (OnWholeDevicePixels(p, size(), ratio))
        p.drawImage(QPoint(0, 0), Sprites().Get(brush_, size(), ratio));
    else
        DrawCircle(p, rect(), brush_);
}

} // namespace corvane
