#pragma once

// Names for receivers that read one byte a character: printable ASCII, the
// accents taken off (NFD, the marks dropped), anything else one '?' a
// character. SW-P-08's names and TSL UMD's texts go out this way.

#include <QString>

#include <cstdint>
#include <vector>

namespace corvane::remote {

std::vector<std::uint8_t> AsciiText(const QString& text);

} // namespace corvane::remote
