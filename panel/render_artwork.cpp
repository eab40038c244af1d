// Build step: renders the panel picture (already stretched to the size it is
// shown at) and the application icon to PNG files, which the program then
// loads from its resources instead of drawing them at every start.
//   render_artwork PANEL.png ICON.png

#include "panel/panel_artwork.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_artwork PANEL.png ICON.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage panel = corvane::DrawPanelArtwork().scaled(corvane::kPanelShownSize, Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation);
    if (!panel.save(QString::fromLocal8Bit(argv[1])) || !corvane::DrawAppIcon(128).save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "render_artwork: cannot write the images\n");
        return 1;
    }
    return 0;
}
