#include "panel/artwork_file.h"

#include <QFile>

#include <lz4frame.h>
#include <lz4hc.h>
#include <zstd.h>

#include <cstring>

namespace corvane {

namespace {

constexpr unsigned char kLz4Magic[] = {0x04, 0x22, 0x4D, 0x18};
constexpr unsigned char kZstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};

bool StartsWith(const uchar* data, qint64 size, const unsigned char (&magic)[4])
{
    return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

QByteArray CompressLz4(const QByteArray& pixels, QString& error)
{
    LZ4F_preferences_t preferences{};
    // Small blocks, each able to refer back into the one before it: the
    // reader decompresses them straight into the picture's buffer (a block
    // larger than the room left in it would go through a buffer of the
    // reader's own, which took the 2x picture twice as long), at the same
    // compression as one block for the lot.
    preferences.frameInfo.blockSizeID = LZ4F_max64KB;
    preferences.frameInfo.blockMode = LZ4F_blockLinked;
    preferences.frameInfo.contentSize = static_cast<unsigned long long>(pixels.size());
    preferences.compressionLevel = LZ4HC_CLEVEL_MAX;
    QByteArray frame(
        static_cast<qsizetype>(LZ4F_compressFrameBound(static_cast<std::size_t>(pixels.size()), &preferences)),
        Qt::Uninitialized);
    const std::size_t size = LZ4F_compressFrame(frame.data(), static_cast<std::size_t>(frame.size()),
        pixels.constData(), static_cast<std::size_t>(pixels.size()), &preferences);
    if (LZ4F_isError(size)) {
        error = QString::fromLatin1(LZ4F_getErrorName(size));
        return {};
    }
    frame.truncate(static_cast<qsizetype>(size));
    return frame;
}

QByteArray CompressZstd(const QByteArray& pixels, QString& error)
{
    QByteArray frame(
        static_cast<qsizetype>(ZSTD_compressBound(static_cast<std::size_t>(pixels.size()))), Qt::Uninitialized);
    const std::size_t size = ZSTD_compress(frame.data(), static_cast<std::size_t>(frame.size()), pixels.constData(),
        static_cast<std::size_t>(pixels.size()), 19);
    if (ZSTD_isError(size)) {
        error = QString::fromLatin1(ZSTD_getErrorName(size));
        return {};
    }
    frame.truncate(static_cast<qsizetype>(size));
    return frame;
}

struct Lz4Context {
    LZ4F_dctx* context = nullptr;
    Lz4Context() { LZ4F_createDecompressionContext(&context, LZ4F_VERSION); }
    ~Lz4Context() { LZ4F_freeDecompressionContext(context); }
    Lz4Context(const Lz4Context&) = delete;
    Lz4Context& operator=(const Lz4Context&) = delete;
};

QByteArray DecompressLz4(const uchar* data, qint64 size)
{
    Lz4Context lz4;
    if (!lz4.context)
        return {};
    LZ4F_frameInfo_t info{};
    std::size_t used = static_cast<std::size_t>(size);
    if (LZ4F_isError(LZ4F_getFrameInfo(lz4.context, &info, data, &used)) || info.contentSize == 0
        || info.contentSize > static_cast<unsigned long long>(kMaxArtworkBytes))
        return {};
    QByteArray pixels(static_cast<qsizetype>(info.contentSize), Qt::Uninitialized);
    LZ4F_decompressOptions_t options{};
    options.stableDst = 1;
    const uchar* in = data + used;
    std::size_t inLeft = static_cast<std::size_t>(size) - used;
    std::size_t written = 0;
    for (;;) {
        std::size_t outSize = static_cast<std::size_t>(pixels.size()) - written;
        std::size_t inSize = inLeft;
        const std::size_t hint = LZ4F_decompress(lz4.context, pixels.data() + written, &outSize, in, &inSize, &options);
        if (LZ4F_isError(hint))
            return {};
        written += outSize;
        in += inSize;
        inLeft -= inSize;
        if (hint == 0) // the frame's end
            break;
        if (inSize == 0 && outSize == 0) // cut short
            return {};
    }
    return written == static_cast<std::size_t>(pixels.size()) ? pixels : QByteArray();
}

QByteArray DecompressZstd(const uchar* data, qint64 size)
{
    const unsigned long long stated = ZSTD_getFrameContentSize(data, static_cast<std::size_t>(size));
    if (stated == ZSTD_CONTENTSIZE_UNKNOWN || stated == ZSTD_CONTENTSIZE_ERROR || stated == 0
        || stated > static_cast<unsigned long long>(kMaxArtworkBytes))
        return {};
    QByteArray pixels(static_cast<qsizetype>(stated), Qt::Uninitialized);
    const std::size_t written
        = ZSTD_decompress(pixels.data(), static_cast<std::size_t>(pixels.size()), data, static_cast<std::size_t>(size));
    return !ZSTD_isError(written) && written == stated ? pixels : QByteArray();
}

} // namespace

bool WriteArtworkFile(const QByteArray& pixels, const QString& path, QString& error)
{
    QByteArray frame;
    if (path.endsWith(QLatin1String(".lz4")))
        frame = CompressLz4(pixels, error);
    else if (path.endsWith(QLatin1String(".zst")))
        frame = CompressZstd(pixels, error);
    else
        error = QStringLiteral("%1: not .lz4 or .zst").arg(path);
    if (frame.isEmpty())
        return false;
    QFile file(path);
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
    if (StartsWith(data, size, kLz4Magic))
        pixels = DecompressLz4(data, size);
    else if (StartsWith(data, size, kZstdMagic))
        pixels = DecompressZstd(data, size);
    file.unmap(const_cast<uchar*>(data));
    return pixels;
}

} // namespace corvane
