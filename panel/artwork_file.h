#pragma once

// A picture's file in share/corvane: its raw pixels in one compressed frame
// that states their number of bytes, an LZ4 frame (NAME.lz4, several times
// faster to decompress) or a zstd frame (NAME.zst, smaller). `lz4 -d` and
// `zstd -d` give the pixels back.

#include <QByteArray>
#include <QString>

namespace corvane {

// More than any picture holds (the panel's at 3x is 4.6 MB): a frame that
// states more is not read.
inline constexpr qint64 kMaxArtworkBytes = qint64(64) << 20;

// Writes `pixels` to `path`, compressed as its name ends (".lz4" or ".zst")
// at the highest level the compressor has. False, with `error` set, if it
// cannot.
bool WriteArtworkFile(const QByteArray& pixels, const QString& path, QString& error);

// The pixels in the file at `path`, whichever of the two frames it holds.
// Empty if the file is missing, or is not one such frame, whole, stating its
// size. Safe on any thread.
QByteArray ReadArtworkFile(const QString& path);

} // namespace corvane
