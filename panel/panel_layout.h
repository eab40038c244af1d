#pragma once

// Where the window's parts lie, as main_form.ui places them: the one
// description of the panel's geometry. The artwork is drawn from it (at build
// time from the .ui file itself, at run time from the window), so the buttons,
// LED holes and power switch of the picture lie under the zones the form lays
// over them and the LEDs it paints.

#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

namespace corvane {

struct PanelLayout {
    QSize window; // the client area
    QRect picture; // Image1, which shows the panel picture
    std::array<QRect, 8> inputButtons; // channels 1 to 8
    std::array<QRect, 8> outputButtons;
    std::array<QRect, 8> inputLeds;
    std::array<QRect, 8> outputLeds;
    QRect powerSwitch; // Image2

    bool operator==(const PanelLayout&) const = default;
};

// The layout from the geometry of each named part of the form ("TMainForm",
// "Image1", "Ch3InputButton", "Ch5OutputLed", "Image2", ...). A part without a
// geometry gives an empty rectangle.
PanelLayout LayoutFromParts(const std::function<QRect(const QString& name)>& geometryOf);

// The layout as the form description `uiPath` (main_form.ui) gives it. Returns
// false, with `error` set, when the file cannot be read or lacks a part.
bool ReadPanelLayout(const QString& uiPath, PanelLayout& layout, QString& error);

} // namespace corvane
