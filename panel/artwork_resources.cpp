/*
 * Finds a picture by name, loads it and wraps the bytes in a QImage without copying them.
 * PanelPicture tries the prebuilt file first and draws the panel when the ratio has none or
 * loading fails. WriteRawArtwork produces the unpadded layout that ImageOver checks by byte count,
 * so both take their row length from RowBytes.
 */
#include "panel/artwork_resources.h"

#include "panel/artwork_file.h"
#include "panel/panel_artwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <utility>

namespace corvane {

namespace {

qint64 RowBytes(QSize size, QImage::Format format)
{
    return qint64(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() / 8;
}

} // namespace

QString PanelPictureName(int percent) { return QStringLiteral("panel-%1").arg(percent); }

QString ArtworkFile(const QString& name)
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvane/") + name + QStringLiteral(".zst"));
}

namespace {

// An image of `size` pixels in `format` over `pixels`, which it then owns; a
// null image if they are not that many.
QImage ImageOver(QByteArray pixels, QSize size, QImage::Format format)
{
    const qint64 stride = RowBytes(size, format);
    const qint64 bytes = stride * size.height();
    // The second test is for an empty size, where an empty array would otherwise match zero bytes.
    if (pixels.size() != bytes || bytes <= 0)
        return {};
    // On the heap, so that the buffer lives until the last QImage sharing it runs the cleanup
    // function.
    auto* owner = new QByteArray(std::move(pixels));
    return QImage(
        reinterpret_cast<uchar*>(owner->data()), size.width(), size.height(), stride, format,
        [](void* data) { delete static_cast<QByteArray*>(data); }, owner);
}

} // namespace

QImage ArtworkImage(const QString& name, QSize size, QImage::Format format)
{
    return ImageOver(ReadArtworkFile(ArtworkFile(name)), size, format);
}

namespace {

// The percent of a shipped ratio, or 0.
int ShippedPercent(qreal ratio)
{
    const int percent = static_cast<int>(std::lround(ratio * 100));
    // 1.25 gives 125 and is found; 1.333 gives 133.3, too far from 133, and 1.75 gives 175, which
    // is not listed, so both return 0.
    if (std::abs(ratio * 100 - percent) < 1e-6
        && std::find(kShippedRatioPercents.begin(), kShippedRatioPercents.end(), percent)
            != kShippedRatioPercents.end())
        return percent;
    return 0;
}

} // namespace

QImage PanelPicture(const PanelLayout& layout, qreal ratio)
{
    if (const int percent = ShippedPercent(ratio)) {
        QImage shipped = ArtworkImage(PanelPictureName(percent), PanelPictureSize(layout, ratio), kPanelPictureFormat);
        if (!shipped.isNull()) {
            shipped.setDevicePixelRatio(ratio);
            return shipped;
        }
    }
    return DrawPanelArtwork(layout, ratio);
}

bool WriteRawArtwork(const QImage& image, QImage::Format format, const QString& path)
{
    const QImage pixels = image.convertToFormat(format);
    const qint64 row = RowBytes(pixels.size(), format);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < pixels.height(); ++y) {
        // Writes the pixels' bytes alone, as QImage may pad a scan line to four bytes: an RGB888
        // row 101 pixels wide is 303 bytes in a 304-byte line.
        if (file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), row) != row)
            return false;
    }
    return file.flush();
}

} // namespace corvane
