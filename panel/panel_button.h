#pragma once

#include <QWidget>

namespace corvane {

// A button of the panel picture: a widget with no look of its own, laid over
// the button the picture shows (the form paints the picture and the LEDs). It
// is there for the mouse, the button's tooltip and what a screen reader
// announces. While a mouse button is held, Qt sends every mouse event to the
// widget the first held button was pressed on (its implicit grab), so a
// release comes to the button the press came to, wherever the pointer is.
class PanelButton : public QWidget {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

signals:
    // The left, right or middle mouse button pressed on it (the second press
    // of a double click too) or released after such a press.
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    // A left press and release, the release on it too.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};

} // namespace corvane
