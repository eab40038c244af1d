#pragma once

#include <QWidget>

namespace corvane {

// Mouse buttons as the panel's handlers number them.
enum TMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// A picture without an image of its own: it draws nothing, so the panel
// picture beneath shows through, and it reports mouse presses and releases
// (with the button, the sender and the position) and clicks (a left press and
// release both inside it). It keeps the capture rule of mouse_capture.h: a
// left press captures the mouse to the zone, and a release ends a capture its
// button's press started or joined, before the release is reported.
class PictureZone : public QWidget {
    Q_OBJECT
public:
    explicit PictureZone(QWidget* parent = nullptr);

signals:
    void mouseDown(QObject* sender, int button, int shift, int x, int y);
    void mouseUp(QObject* sender, int button, int shift, int x, int y);
    void clicked(QObject* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};

} // namespace corvane
