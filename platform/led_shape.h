#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace corvane {

// A round LED: a circle filled with its brush colour and outlined by a
// one-pixel black pen. It paints opaquely, drawing the piece of the panel
// picture that lies beneath it (its backdrop) around the circle, so a colour
// change repaints just the LED's own rectangle over the picture: the picture
// widget beneath is not redrawn and nothing flickers. The backdrop is the
// whole picture as the parent shows it at its origin, at the screen's device
// pixel ratio; the LED draws the part under itself pixel for pixel, at any
// ratio, fractional ones included.
class LedShape : public QWidget {
    Q_OBJECT
public:
    explicit LedShape(QWidget* parent = nullptr);

    QColor BrushColor() const { return brush_; }
    // Sets the colour; the LED shows it at its next paint (see Repaint()).
    void SetBrushColor(const QColor& colour) { brush_ = colour; }
    // Draws the LED now.
    void Repaint() { repaint(); }

    // The picture the parent shows at its top-left corner (shared, not copied).
    void SetBackdrop(const QImage& backdrop);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::black;
    QImage backdrop_;
};

} // namespace corvane
