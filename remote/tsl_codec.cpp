/*
 * Lays out display names as TSL byte messages and leaves the sending to its caller; nothing is
 * kept between calls. V5Packets encodes one record per display and groups the records, and Packet
 * puts the header before each group. DleWrapped comes last, on a finished packet, so the byte
 * count inside stays that of the undoubled bytes.
 */
#include "remote/tsl_codec.h"

#include "remote/ascii_text.h"

#include <algorithm>

namespace corvane::remote::tsl {

namespace {

constexpr std::size_t kV5Header = 6; // byte count, version, flags, screen
constexpr std::size_t kV5DisplayHeader = 6; // index, control, length
constexpr std::uint8_t kDle = 0xFE;
constexpr std::uint8_t kStx = 0x02;

void PutU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes TextBytes(const QString& text, bool utf16)
{
    if (!utf16)
        return AsciiText(text);
    Bytes out;
    for (const QChar c : text)
        PutU16(out, c.unicode());
    return out;
}

Bytes Packet(std::span<const Bytes> messages, const V5Layout& layout)
{
    Bytes out;
    PutU16(out, 0); // the count, once known
    out.push_back(0); // version
    out.push_back(layout.utf16 ? 0x01 : 0x00);
    PutU16(out, static_cast<std::uint16_t>(layout.screen));
    for (const Bytes& message : messages)
        out.insert(out.end(), message.begin(), message.end());
    // The count leaves out its own two bytes: a packet with one display of 5 text bytes is 6 + 6 +
    // 5 = 17 long and says 15.
    const auto count = static_cast<std::uint16_t>(out.size() - 2);
    out[0] = static_cast<std::uint8_t>(count & 0xFF);
    out[1] = static_cast<std::uint8_t>(count >> 8);
    return out;
}

} // namespace

Bytes V31Message(int address, const QString& text, std::uint8_t control)
{
    Bytes out{static_cast<std::uint8_t>(0x80 + address), control};
    Bytes ascii = AsciiText(text);
    // Pads or cuts in one step: 5 bytes get 11 spaces, and of 20 bytes the last 4 go.
    ascii.resize(kV31Characters, ' ');
    out.insert(out.end(), ascii.begin(), ascii.end());
    return out;
}

std::vector<Bytes> V5Packets(std::span<const Display> displays, const V5Layout& layout)
{
    // The largest text that fits one packet with its headers; a longer one
    // is cut there (port names are far shorter).
    constexpr std::size_t kMaxText = kMaxV5Packet - kV5Header - kV5DisplayHeader;
    std::vector<Bytes> packets;
    std::vector<Bytes> pending;
    std::size_t size = kV5Header;
    for (const Display& display : displays) {
        Bytes text = TextBytes(display.text, layout.utf16);
        // The room is 2048 - 6 - 6 = 2036 bytes, an even number, so a cut never halves a UTF-16
        // code unit.
        text.resize(std::min(text.size(), kMaxText - (layout.utf16 ? kMaxText % 2 : 0)));
        Bytes message;
        PutU16(message, static_cast<std::uint16_t>(display.index));
        PutU16(message, display.control);
        PutU16(message, static_cast<std::uint16_t>(text.size()));
        message.insert(message.end(), text.begin(), text.end());
        // The group is closed before the record that would overflow it. With 32 bytes of text a
        // record is 38 long: 53 of them make 6 + 2014 = 2020, and the 54th, at 2058, opens the
        // next packet.
        if (!pending.empty() && (layout.onePerPacket || size + message.size() > kMaxV5Packet)) {
            packets.push_back(Packet(pending, layout));
            pending.clear();
            size = kV5Header;
        }
        size += message.size();
        pending.push_back(std::move(message));
    }
    if (!pending.empty())
        packets.push_back(Packet(pending, layout));
    return packets;
}

Bytes DleWrapped(const Bytes& packet)
{
    Bytes out{kDle, kStx};
    for (const std::uint8_t byte : packet) {
        out.push_back(byte);
        if (byte == kDle)
            out.push_back(kDle);
    }
    return out;
}

} // namespace corvane::remote::tsl
