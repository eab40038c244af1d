#include "panel/artwork_resources.h"

#include <QFile>
#include <QResource>

namespace corvane {

QImage ArtworkImage(const char* resource, QSize size)
{
    const QResource data(QString::fromLatin1(resource));
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (!data.isValid() || data.compressionAlgorithm() != QResource::NoCompression || data.size() != bytes)
        return {};
    return QImage(data.data(), size.width(), size.height(), size.width() * 4, QImage::Format_ARGB32_Premultiplied);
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
