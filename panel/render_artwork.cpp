// Build step: renders the panel picture for each shipped device pixel ratio
// and the window's icon as raw pixels, which the program then takes from its
// files in share/corvane (compressed there by compress_artwork, see
// artwork_resources.h) instead of drawing them at every start; and the icon
// as PNGs in the sizes desktops look for. The panel's geometry comes from the
// form description, so the picture's buttons lie under the form's zones.
//   render_artwork MAIN_FORM.ui OUT_DIR
// writes OUT_DIR/panel-PERCENT.rgb, OUT_DIR/icon.argb and OUT_DIR/icon-SIZE.png.

#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_artwork MAIN_FORM.ui OUT_DIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    corvane::PanelLayout layout;
    QString error;
    if (!corvane::ReadPanelLayout(QString::fromLocal8Bit(argv[1]), layout, error)) {
        std::fprintf(stderr, "render_artwork: %s\n", qPrintable(error));
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    bool ok = true;
    for (const int percent : corvane::kShippedRatioPercents) {
        const QImage panel = corvane::DrawPanelArtwork(layout, percent / 100.0);
        ok = ok
            && corvane::WriteRawArtwork(panel, corvane::kPanelPictureFormat,
                out.filePath(corvane::PanelPictureName(percent) + QStringLiteral(".rgb")));
    }
    ok = ok
        && corvane::WriteRawArtwork(corvane::DrawAppIcon(corvane::kAppIconSize.width()), corvane::kAppIconFormat,
            out.filePath(QLatin1String(corvane::kAppIconName) + QStringLiteral(".argb")));
    for (const int size : corvane::kInstalledIconSizes)
        ok = ok && corvane::DrawAppIcon(size).save(out.filePath(QStringLiteral("icon-%1.png").arg(size)));
    if (!ok) {
        std::fprintf(stderr, "render_artwork: cannot write the images\n");
        return 1;
    }
    return 0;
}
