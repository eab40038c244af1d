#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

namespace corvane {

// A colour as the panel stores it: 0x00BBGGRR (red in the low byte).
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clRed = 0x000000FF;

// Reads a colour name: a number in C ("0x007777FF") or Pascal ("$007777FF")
// hexadecimal or in decimal, or one of a few names ("clBlack", "clRed", ...).
// Text it cannot read gives clBlack and sets *ok to false.
TColor StringToColor(const QString& text, bool* ok = nullptr);

QColor ToQColor(TColor colour);

} // namespace corvane
