/*
 * Turns raw pixels into a single zstd frame on disk and back. Writing compresses in memory before
 * the file is opened, so a compression error leaves an existing file untouched. Reading maps the
 * file and decompresses straight into the returned array, sized from the count that ZSTD_compress
 * records in the frame.
 */
#include "panel/artwork_file.h"

#include <QFile>

#include <zstd.h>

namespace corvane {

bool WriteArtworkFile(const QByteArray& pixels, const QString& path, QString& error)
{
    QByteArray frame(
        static_cast<qsizetype>(ZSTD_compressBound(static_cast<std::size_t>(pixels.size()))), Qt::Uninitialized);
    const std::size_t size = ZSTD_compress(frame.data(), static_cast<std::size_t>(frame.size()), pixels.constData(),
        static_cast<std::size_t>(pixels.size()), 19);
    if (ZSTD_isError(size)) {
        error = QString::fromLatin1(ZSTD_getErrorName(size));
        return false;
    }
    frame.truncate(static_cast<qsizetype>(size));
    QFile file(path);
    // QFile buffers writes, so a full disk may show up only at flush().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(frame) != frame.size() || !file.flush()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray ReadArtworkFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return {};
    QByteArray pixels;
    // Not a zstd frame, or one that does not state its size: ERROR, UNKNOWN.
    const unsigned long long stated = ZSTD_getFrameContentSize(data, static_cast<std::size_t>(size));
    // The stated size comes from the file, so it is bounded before it sizes an allocation:
    // 67108864 bytes (64 << 20) pass, one more does not.
    if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated != ZSTD_CONTENTSIZE_ERROR && stated != 0
        && stated <= static_cast<unsigned long long>(kMaxArtworkBytes)) {
        pixels = QByteArray(static_cast<qsizetype>(stated), Qt::Uninitialized);
        const std::size_t written = ZSTD_decompress(
            pixels.data(), static_cast<std::size_t>(pixels.size()), data, static_cast<std::size_t>(size));
        // A frame damaged or cut short fails here, and the partly filled buffer is dropped.
        if (ZSTD_isError(written) || written != stated)
            pixels.clear();
    }
    file.unmap(const_cast<uchar*>(data));
    return pixels;
}

} // namespace corvane
