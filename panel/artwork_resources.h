#pragma once

// The pictures rendered at build time (render_artwork), as the program finds
// them in its resources: raw pixels, QImage::Format_ARGB32_Premultiplied in
// the machine's byte order, rows of width * 4 bytes, stored uncompressed. At
// start-up nothing is decoded and no image plugin is looked for: the image
// wraps the program's own data.

#include <QImage>
#include <QSize>

namespace corvane {

// The panel picture, already stretched to the size it is shown at
// (kPanelShownSize in panel_artwork.h), and the application icon.
inline constexpr const char* kPanelPictureResource = ":/artwork/panel.argb";
inline constexpr const char* kAppIconResource = ":/artwork/icon.argb";
inline constexpr QSize kAppIconSize{128, 128};

// The picture in `resource`, which must be `size`; a null image if the
// resource is missing, compressed or of another size.
QImage ArtworkImage(const char* resource, QSize size);

// Writes `image` in that raw form (render_artwork).
bool WriteRawArtwork(const QImage& image, const QString& path);

} // namespace corvane
