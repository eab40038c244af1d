#pragma once

// The pictures rendered at build time (render_artwork), as the program finds
// them in its resources: raw pixels, QImage::Format_ARGB32_Premultiplied in
// the machine's byte order, rows of width * 4 bytes, stored uncompressed. At
// start-up nothing is decoded and no image plugin is looked for: the image
// wraps the program's own data.

#include "panel/panel_layout.h"

#include <QImage>
#include <QSize>

#include <array>

namespace corvane {

// The device pixel ratios, in percent, whose panel picture is rendered at
// build time; any other ratio is drawn when the window needs it.
inline constexpr std::array<int, 5> kShippedRatioPercents{100, 125, 150, 200, 300};
// The resource holding the panel picture for one of those ratios.
QString PanelPictureResource(int percent);

// The application icon for the window, and the sizes installed for desktops.
inline constexpr const char* kAppIconResource = ":/artwork/icon.argb";
inline constexpr QSize kAppIconSize{128, 128};
inline constexpr std::array<int, 9> kInstalledIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The picture in `resource`, which must be `size`; a null image if the
// resource is missing, compressed or of another size.
QImage ArtworkImage(const QString& resource, QSize size);

// The panel picture for the device pixel ratio `ratio` (devicePixelRatio set):
// the one rendered at build time for a shipped ratio, else drawn now.
QImage PanelPicture(const PanelLayout& layout, qreal ratio);

// Writes `image` in the raw form (render_artwork).
bool WriteRawArtwork(const QImage& image, const QString& path);

} // namespace corvane
