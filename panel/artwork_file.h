#pragma once

// A picture's file in share/corvane (NAME.lz4): its raw pixels in one LZ4
// frame that states their number of bytes. `lz4 -d` gives the pixels back.

#include <QByteArray>
#include <QString>

namespace corvane {

// More than any picture holds (the panel's at 3x is 4.6 MB): a frame that
// states more is not read.
inline constexpr qint64 kMaxArtworkBytes = qint64(64) << 20;

// Writes `pixels` to `path` as an LZ4 frame, at LZ4's highest compression.
// False, with `error` set, if it cannot.
bool WriteArtworkFile(const QByteArray& pixels, const QString& path, QString& error);

// The pixels in the file at `path`. Empty if the file is missing, or is not
// one such frame, whole, stating its size.
QByteArray ReadArtworkFile(const QString& path);

} // namespace corvane
