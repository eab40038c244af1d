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

namespace {

// ArtworkImage with the file named: safe on any thread (the resource
// registry has a lock of its own; the file's path needs the application's
// folder, which is read on the main thread).
QImage ArtworkImageFrom(const QString& file, const QString& name, QSize size, QImage::Format format)
{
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

} // namespace

QImage ArtworkImage(const QString& name, QSize size, QImage::Format format)
{
    return ArtworkImageFrom(ArtworkFile(name), name, size, format);
}

namespace {

// The percent of a shipped ratio, or 0.
int ShippedPercent(qreal ratio)
{
    const int percent = static_cast<int>(std::lround(ratio * 100));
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

PanelPicturePreload::~PanelPicturePreload()
{
    if (thread_.joinable())
        thread_.join();
}

void PanelPicturePreload::Start(const PanelLayout& layout, qreal ratio)
{
    const int percent = ShippedPercent(ratio);
    if (!percent || thread_.joinable())
        return;
    ratio_ = ratio;
    const QString name = PanelPictureName(percent);
    thread_ = std::thread([this, file = ArtworkFile(name), name, size = PanelPictureSize(layout, ratio)] {
        picture_ = ArtworkImageFrom(file, name, size, kPanelPictureFormat);
    });
}

QImage PanelPicturePreload::Take(qreal ratio)
{
    if (!thread_.joinable())
        return {};
    thread_.join();
    QImage picture = std::move(picture_);
    picture_ = QImage();
    if (ratio != ratio_ || picture.isNull())
        return {};
    picture.setDevicePixelRatio(ratio);
    return picture;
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
