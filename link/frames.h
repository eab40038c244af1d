#pragma once

// The bytes exchanged with the patch bay. Every frame ends with a checksum: the
// sum, modulo 256, of all bytes before it. Plain code: no Qt, no device.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// Channels 0 to 7 (channel 1 is 0), inputs and outputs alike.
constexpr std::uint8_t NoInput = 8;
constexpr int kChannels = 8;

constexpr std::uint8_t kRouteCommand = 0x52; // 'R'
constexpr std::uint8_t kStatusRequest = 0x53; // 'S', also the status reply
constexpr std::uint8_t kAck = 0x41; // 'A'
constexpr std::uint8_t kNak = 0x4E; // 'N'

constexpr std::size_t kCommandLength = 3;
constexpr std::size_t kStatusLength = 10;

using Frame3 = std::array<std::uint8_t, kCommandLength>;
using RouteTable = std::array<std::uint8_t, kChannels>;

// Sum of `length` bytes, modulo 256.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t length);

// True when frame[length - 1] is the checksum of the bytes before it.
bool ChecksumOk(const std::uint8_t* frame, std::uint8_t length);

// (input << 4) | output, kept to eight bits. input 0..8 (8 disconnects), output 0..7.
constexpr std::uint8_t RouteByte(std::uint8_t input, std::uint8_t output)
{
    return static_cast<std::uint8_t>((input << 4) | output);
}

// The three-byte frames we send.
void BuildRouteFrame(Frame3& frame, std::uint8_t input, std::uint8_t output);
void BuildStatusRequestFrame(Frame3& frame);
void BuildAckFrame(Frame3& frame);
void BuildNakFrame(Frame3& frame);

// Expected length of a reply from its first byte: 3 for 'A' and 'N', 10 for
// 'S', none for anything else.
std::optional<std::uint8_t> ReplyLength(std::uint8_t firstByte);

// A status frame: 'S', eight route bytes (source input of outputs 0..7, or
// NoInput), checksum. Routes above NoInput make it invalid.
std::array<std::uint8_t, kStatusLength> BuildStatusFrame(const RouteTable& routes);
bool StatusContentOk(const std::uint8_t* frame);

// One reply taken from the byte stream: checked, complete.
struct Reply {
    std::uint8_t kind = 0; // kAck, kNak or kStatusRequest
    std::array<std::uint8_t, kStatusLength> bytes{};
    std::uint8_t length = 0;
};

// Cuts the unit's byte stream into replies. Bytes may come split across reads
// or several replies in one read. A byte that cannot start a reply, or a reply
// that fails its checksum (or, for a status frame, holds a route above
// NoInput), costs one byte: the parser resynchronises on the next one. A
// partial reply that no byte completes within kPartialTimeout of its last byte
// is given up the same way, so a stray byte cannot hold up later replies.
class ReplyParser {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPartialTimeout{100};
    // Appends bytes received at `now` and returns every reply they complete, in order.
    std::vector<Reply> Feed(const std::uint8_t* bytes, std::size_t count, Clock::time_point now);
    // Gives up a partial reply whose time has run out; returns what the bytes after it complete.
    std::vector<Reply> Expire(Clock::time_point now);

    bool HasPartial() const { return !pending_.empty(); }
    // When the current partial reply is given up (meaningful while HasPartial()).
    Clock::time_point PartialDeadline() const { return lastByteAt_ + kPartialTimeout; }
    void Clear() { pending_.clear(); }

private:
    void Scan(std::vector<Reply>& out);

    std::vector<std::uint8_t> pending_;
    Clock::time_point lastByteAt_{};
};

} // namespace corvane
