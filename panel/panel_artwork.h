// Procedural artwork for the main window: the rack unit's front panel and the
// application icon. Everything is drawn with QPainter at run time, so there
// are no bitmap resources to keep in sync with the widget layout.
#pragma once

#include <QImage>
#include <QSize>

namespace corvane {

// The unit's front panel, 961 x 176 pixels, QImage::Format_RGB32.
//
// The picture is shown stretched into the 954 x 177 panel widget, and the
// clickable button zones, LEDs and the power switch zone are laid over it in
// window coordinates. The controls in the picture are placed so that they sit
// under those zones after the stretch. The result is deterministic: the same
// image is produced on every call and on every machine.
QImage DrawPanelArtwork();

// The size the picture is stretched to in the window (the picture widget).
inline constexpr QSize kPanelShownSize{954, 177};

// The application icon: a brushed-metal tile carrying an 8 x 8 patch grid,
// size x size pixels, QImage::Format_ARGB32_Premultiplied with a transparent
// surround. Sizes from 16 up are supported.
QImage DrawAppIcon(int size = 256);

}  // namespace corvane
