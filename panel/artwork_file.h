#pragma once

// A picture's file in share/corvane (NAME.zst): its raw pixels in one zstd
// frame that states their number of bytes. `zstd -d` gives the pixels back.
// zstd is the library Qt Core itself decompresses with, so reading a picture
// loads no library the program would not load anyway.

#include <QByteArray>
#include <QString>

namespace corvane {

// More than any picture holds (the panel's at 3x is 4.6 MB): a frame that
// states more is not read.
inline constexpr qint64 kMaxArtworkBytes = qint64(64) << 20;

// Writes `pixels` to `path` in a zstd frame, at zstd's level 19. False, with `error` set, if it
// cannot.
bool WriteArtworkFile(const QByteArray& pixels, const QString& path, QString& error);

// The pixels in the file at `path`. Empty if the file is missing, or is not
// one zstd frame, whole, stating its size. Safe on any thread.
QByteArray ReadArtworkFile(const QString& path);

} // namespace corvane
