/*
 * Turns colour text into the panel's number, trying the names first and then hexadecimal or
 * decimal, and splits such a number for Qt.
 */
#include "colour.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

struct NamedColour {
    const char* name;
    TColor value;
};

constexpr std::array<NamedColour, 8> kNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clRed", 0x0000FF},
    {"clYellow", 0x00FFFF},
    {"clWhite", 0xFFFFFF},
}};

} // namespace

TColor StringToColor(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    for (const NamedColour& n : kNames) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return n.value;
        }
    }
    bool parsed = false;
    qulonglong value = 0;
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toULongLong(&parsed, 16);
    else
        value = t.toULongLong(&parsed, 0); // 0x... hexadecimal, else decimal
    // The bound is checked before the cast to 32 bits: 0x100000000 is refused instead of wrapping
    // to 0.
    parsed = parsed && value <= 0xFFFFFFFFull;
    if (ok)
        *ok = parsed;
    return parsed ? static_cast<TColor>(value) : clBlack;
}

QColor ToQColor(TColor colour)
{
    // The low byte is red and the top byte is dropped: 0x007777FF gives red 255, green 119, blue
    // 119.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
        static_cast<int>((colour >> 16) & 0xFF));
}

} // namespace corvane
