// Procedural artwork for the main window: the rack unit's front panel and the
// application icon, drawn with QPainter.
#pragma once

#include "panel/panel_layout.h"

#include <QImage>
#include <QSize>

namespace corvane {

// The unit's front panel as Image1 of `layout` shows it, drawn for the device
// pixel ratio `ratio`: an image of PanelPictureSize(layout, ratio) pixels
// whose devicePixelRatio is `ratio`, QImage::Format_RGB32. Everything is drawn
// in the window's logical pixels with the painter scaled to the ratio, so
// lettering and edges are as sharp at 2x as at 1x, and each button, LED hole
// and the power switch is centred under its zone or LED in `layout`. The same
// image comes out on every call and on every machine.
QImage DrawPanelArtwork(const PanelLayout& layout, qreal ratio);

// The size in device pixels of the picture at `ratio`: Image1's size times
// the ratio, rounded up.
QSize PanelPictureSize(const PanelLayout& layout, qreal ratio);

// The application icon: a brushed-metal tile carrying an 8 x 8 patch grid,
// size x size pixels, QImage::Format_ARGB32_Premultiplied with a transparent
// surround. Sizes from 16 up are supported.
QImage DrawAppIcon(int size = 256);

} // namespace corvane
