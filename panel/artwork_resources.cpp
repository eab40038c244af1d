#include "panel/artwork_resources.h"

#include "panel/panel_artwork.h"

#include <QFile>
#include <QResource>

#include <cmath>

namespace corvane {

QString PanelPictureResource(int percent) { return QStringLiteral(":/artwork/panel-%1.argb").arg(percent); }

QImage ArtworkImage(const QString& resource, QSize size)
{
    const QResource data(resource);
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (!data.isValid() || data.compressionAlgorithm() != QResource::NoCompression || data.size() != bytes)
        return {};
    return QImage(data.data(), size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
}

QImage PanelPicture(const PanelLayout& layout, qreal ratio)
{
    const int percent = static_cast<int>(std::lround(ratio * 100));
    if (std::abs(ratio * 100 - percent) < 1e-6
        && std::find(kShippedRatioPercents.begin(), kShippedRatioPercents.end(), percent)
            != kShippedRatioPercents.end()) {
        QImage shipped = ArtworkImage(PanelPictureResource(percent), PanelPictureSize(layout, ratio));
        if (!shipped.isNull()) {
            shipped.setDevicePixelRatio(ratio);
            return shipped;
        }
    }
    return DrawPanelArtwork(layout, ratio);
}

bool WriteRawArtwork(const QImage& image, const QString& path)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const char*>(pixels.constScanLine(y));
        if (file.write(row, qint64(pixels.width()) * 4) != qint64(pixels.width()) * 4)
            return false;
    }
    return file.flush();
}

} // namespace corvane
