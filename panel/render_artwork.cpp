// Build step: renders the panel picture (already stretched to the size it is
// shown at) and the application icon as raw pixels, which the program then
// takes from its resources instead of drawing or decoding them at every
// start; and the icon as a PNG for the desktop to show.
//   render_artwork PANEL.argb ICON.argb ICON.png

#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_artwork PANEL.argb ICON.argb ICON.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage panel = corvane::DrawPanelArtwork().scaled(corvane::kPanelShownSize, Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation);
    const QImage icon = corvane::DrawAppIcon(corvane::kAppIconSize.width());
    if (!corvane::WriteRawArtwork(panel, QString::fromLocal8Bit(argv[1]))
        || !corvane::WriteRawArtwork(icon, QString::fromLocal8Bit(argv[2]))
        || !icon.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "render_artwork: cannot write the images\n");
        return 1;
    }
    return 0;
}
