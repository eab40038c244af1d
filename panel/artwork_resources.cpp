#include "panel/artwork_resources.h"

#include "panel/panel_artwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QResource>

#include <cmath>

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
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvane/") + name + QStringLiteral(".rcc"));
}

QString ArtworkResource(const QString& name) { return QStringLiteral(":/artwork/") + name; }

QImage ArtworkImage(const QString& name, QSize size, QImage::Format format)
{
    const QString file = ArtworkFile(name);
    if (!QResource::registerResource(file))
        return {};
    QImage image;
    {
        const QResource data(ArtworkResource(name));
        const qint64 stride = RowBytes(size, format);
        const qint64 bytes = stride * size.height();
        // Decompressed straight into the buffer the image then owns (a raw
        // one copied, as the file is unmapped below).
        auto* pixels = new QByteArray(data.isValid() ? data.uncompressedData() : QByteArray());
        if (pixels->size() == bytes && bytes > 0) {
            image = QImage(
                reinterpret_cast<uchar*>(pixels->data()), size.width(), size.height(), stride, format,
                [](void* owner) { delete static_cast<QByteArray*>(owner); }, pixels);
        } else {
            delete pixels;
        }
    }
    QResource::unregisterResource(file);
    return image;
}

QImage PanelPicture(const PanelLayout& layout, qreal ratio)
{
    const int percent = static_cast<int>(std::lround(ratio * 100));
    if (std::abs(ratio * 100 - percent) < 1e-6
        && std::find(kShippedRatioPercents.begin(), kShippedRatioPercents.end(), percent)
            != kShippedRatioPercents.end()) {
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
        if (file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), row) != row)
            return false;
    }
    return file.flush();
}

} // namespace corvane
