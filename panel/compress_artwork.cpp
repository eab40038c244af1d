// Build step: compresses one picture rendered by render_artwork into the file
// the programs read (artwork_file.h), a zstd frame.
//   compress_artwork RAW_PICTURE OUT.zst

#include "panel/artwork_file.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: compress_artwork RAW_PICTURE OUT.zst\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    const QByteArray pixels = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    if (pixels.isEmpty()) {
        std::fprintf(stderr, "compress_artwork: cannot read %s\n", argv[1]);
        return 1;
    }
    QString error;
    if (!corvane::WriteArtworkFile(pixels, QString::fromLocal8Bit(argv[2]), error)) {
        std::fprintf(stderr, "compress_artwork: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
