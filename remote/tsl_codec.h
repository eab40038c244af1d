#pragma once

// TSL UMD messages, the under-monitor displays' names as switchers,
// multiviewers and tally systems take them; plain bytes, no sockets.
//
// - v3.1: 18 bytes a display: 0x80 + address (0..126), the control byte
//   (tally bits 0-3, brightness bits 4-5), 16 characters of printable ASCII
//   padded with spaces.
// - v5.0, little-endian: the byte count after it (u16), version 0, flags
//   (bit 0: the text is UTF-16LE), screen (u16), then per display its index
//   (u16), control (u16: tallies in bits 0-5, brightness in bits 6-7), text
//   length in bytes (u16) and text. A packet is at most 2048 bytes; more
//   displays go in further packets.
// - v5.0 over TCP: DLE STX (0xFE 0x02) before the packet, every 0xFE in it
//   doubled.
//
// Texts are made ASCII by AsciiText (remote/ascii_text.h) unless sent as
// UTF-16LE.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::remote::tsl {

using Bytes = std::vector<std::uint8_t>;

constexpr int kMaxV31Address = 126;
constexpr int kV31Characters = 16;
constexpr std::size_t kMaxV5Packet = 2048;
// Tallies off, brightness full.
constexpr std::uint8_t kV31Plain = 0x30;
constexpr std::uint16_t kV5Plain = 0x00C0;

// One display's message in v3.1; `address` 0..kMaxV31Address. The text is
// cut after 16 characters.
Bytes V31Message(int address, const QString& text, std::uint8_t control = kV31Plain);

struct Display {
    int index = 0; // 0..0xFFFE; 0xFFFF is every display
    QString text;
    std::uint16_t control = kV5Plain;
};

struct V5Layout {
    int screen = 0;
    bool utf16 = false;
    // One display a packet, for receivers that read only the first.
    bool onePerPacket = false;
};

// `displays` in as few v5.0 packets as fit 2048 bytes each (one each with
// onePerPacket), in order.
std::vector<Bytes> V5Packets(std::span<const Display> displays, const V5Layout& layout);

// `packet` as it goes over TCP: DLE STX first, each 0xFE doubled.
Bytes DleWrapped(const Bytes& packet);

// The display address of `output` (0..7) of the unit numbered `unit` (0 the
// first), the first unit's first output at `first`: the one numbering of
// every format.
constexpr int DisplayAddress(int first, int unit, int output) { return first + unit * 8 + output; }

} // namespace corvane::remote::tsl
