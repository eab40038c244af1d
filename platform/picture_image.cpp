/*
 * Holds one QImage and draws it on each paint event; setting another picture schedules a repaint.
 */
#include "picture_image.h"

#include <QPainter>

namespace corvane {

PictureImage::PictureImage(QWidget* parent)
    : QWidget(parent)
{
}

void PictureImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void PictureImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

} // namespace corvane
