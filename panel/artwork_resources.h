#pragma once

// The pictures rendered at build time (render_artwork), as the program finds
// them: raw pixels in the machine's byte order with no padding between rows
// (the panel's as QImage::Format_RGB888, three bytes a pixel, as it has no
// transparency; the icon's as QImage::Format_ARGB32_Premultiplied), each
// picture compressed (compress_artwork) into a file of its own
// (artwork_file.h). corvane and corvane-demo share these files, in
// share/corvane beside the bin/ folder of the running program
// (/usr/share/corvane for /usr/bin, build/share/corvane for the build tree's
// programs and tests), instead of a copy inside each program.
//
// Taking a picture maps its file, decompresses it into the image's own
// buffer and unmaps the file again: no image plugin is looked for, and only
// the one picture the window shows stays in memory (see bench_artwork for
// what that costs). Without the file the panel picture is drawn instead, and
// the window has no icon.

#include "panel/panel_layout.h"

#include <QImage>
#include <QSize>

#include <array>

namespace corvane {

// The device pixel ratios, in percent, whose panel picture is rendered at
// build time; any other ratio is drawn when the window needs it.
inline constexpr std::array<int, 5> kShippedRatioPercents{100, 125, 150, 200, 300};
// The name of the panel picture for one of those ratios ("panel-100").
QString PanelPictureName(int percent);
inline constexpr QImage::Format kPanelPictureFormat = QImage::Format_RGB888;

// The application icon for the window, and the sizes installed for desktops.
inline constexpr const char* kAppIconName = "icon";
inline constexpr QSize kAppIconSize{128, 128};
inline constexpr QImage::Format kAppIconFormat = QImage::Format_ARGB32_Premultiplied;
inline constexpr std::array<int, 9> kInstalledIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The file the picture `name` is kept in (share/corvane/NAME.zst, see
// artwork_file.h). It is looked for beside the application's
// folder, so the application object must exist.
QString ArtworkFile(const QString& name);

// The picture `name`, which must be `size` pixels in `format`; a null image
// if its file is missing or unreadable, or holds another number of pixels.
QImage ArtworkImage(const QString& name, QSize size, QImage::Format format);

// The panel picture for the device pixel ratio `ratio` (devicePixelRatio set):
// the one rendered at build time for a shipped ratio, else drawn now.
QImage PanelPicture(const PanelLayout& layout, qreal ratio);

// Writes `image` in the raw form, as `format` (render_artwork).
bool WriteRawArtwork(const QImage& image, QImage::Format format, const QString& path);

} // namespace corvane
