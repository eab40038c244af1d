#pragma once

#include <QImage>
#include <QWidget>

namespace corvane {

// A picture shown at its top-left corner, pixel for pixel at the picture's
// device pixel ratio: a picture drawn for the screen's ratio is neither
// scaled nor smoothed. It paints the image itself, so an image wrapping data
// that lies elsewhere (such as the program's resources) is never copied.
class PictureImage : public QWidget {
    Q_OBJECT
public:
    explicit PictureImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace corvane
