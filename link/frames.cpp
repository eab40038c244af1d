/*
 * Builds the frames exchanged with the unit and cuts the received byte stream back into checked
 * replies. On the way in, Feed appends bytes and Expire drops the first byte of a stalled reply;
 * both then run Scan, which learns from the first byte how many to wait for. After a scan pending_
 * is empty or begins with the start of an unfinished reply.
 */
#include "frames.h"

namespace corvane {

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t length)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

bool ChecksumOk(const std::uint8_t* frame, std::uint8_t length)
{
    // An empty frame has no checksum byte, and length - 1 would index before its start.
    if (length == 0)
        return false;
    return Checksum(frame, length - 1u) == frame[length - 1];
}

static void BuildCommand(Frame3& frame, std::uint8_t kind, std::uint8_t payload)
{
    frame[0] = kind;
    frame[1] = payload;
    frame[2] = Checksum(frame.data(), 2);
}

void BuildRouteFrame(Frame3& frame, std::uint8_t input, std::uint8_t output)
{
    // Input 2 to output 5 gives the payload 0x25 and the frame 52 25 77.
    BuildCommand(frame, kRouteCommand, RouteByte(input, output));
}

void BuildStatusRequestFrame(Frame3& frame) { BuildCommand(frame, kStatusRequest, 0); }
void BuildAckFrame(Frame3& frame) { BuildCommand(frame, kAck, 0); }
void BuildNakFrame(Frame3& frame) { BuildCommand(frame, kNak, 0); }

std::optional<std::uint8_t> ReplyLength(std::uint8_t firstByte)
{
    switch (firstByte) {
    case kAck:
    case kNak:
        return static_cast<std::uint8_t>(kCommandLength);
    case kStatusRequest:
        return static_cast<std::uint8_t>(kStatusLength);
    default:
        return std::nullopt;
    }
}

std::array<std::uint8_t, kStatusLength> BuildStatusFrame(const RouteTable& routes)
{
    std::array<std::uint8_t, kStatusLength> frame{};
    frame[0] = kStatusRequest;
    for (int o = 0; o < kChannels; ++o)
        frame[1 + o] = routes[o];
    frame[kStatusLength - 1] = Checksum(frame.data(), kStatusLength - 1);
    return frame;
}

bool StatusContentOk(const std::uint8_t* frame)
{
    for (int o = 0; o < kChannels; ++o) {
        if (frame[1 + o] > NoInput)
            return false;
    }
    return true;
}

std::vector<Reply> ReplyParser::Feed(const std::uint8_t* bytes, std::size_t count, Clock::time_point now)
{
    std::vector<Reply> out;
    // An empty read must not touch lastByteAt_, or it would put off the deadline of a waiting
    // partial reply.
    if (count == 0)
        return out;
    pending_.insert(pending_.end(), bytes, bytes + count);
    lastByteAt_ = now;
    Scan(out);
    return out;
}

std::vector<Reply> ReplyParser::Expire(Clock::time_point now)
{
    std::vector<Reply> out;
    if (pending_.empty() || now < PartialDeadline())
        return out;
    // Whatever is pending is an incomplete reply at its front: give up its
    // first byte and look again at the rest.
    pending_.erase(pending_.begin());
    // The rest may again begin with a partial reply. lastByteAt_ is unchanged, so that one is
    // already overdue and the next Expire can drop its first byte at once.
    Scan(out);
    return out;
}

void ReplyParser::Scan(std::vector<Reply>& out)
{
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const std::uint8_t first = pending_[pos];
        const auto length = ReplyLength(first);
        if (!length) {
            ++pos;
            continue;
        }
        // A stray 0x53 makes the scan wait for ten bytes even when a complete 41 00 41 stands
        // right behind it; Expire ends that wait.
        if (pending_.size() - pos < *length)
            break; // incomplete: wait for more bytes (or the deadline)
        const std::uint8_t* frame = pending_.data() + pos;
        const bool valid = ChecksumOk(frame, *length) && (first != kStatusRequest || StatusContentOk(frame));
        if (!valid) {
            // Only the first byte is given up, since a real reply may begin inside the rejected
            // bytes.
            ++pos;
            continue;
        }
        Reply reply;
        reply.kind = first;
        reply.length = *length;
        // Copied out because the erase below invalidates frame. After a three-byte reply the other
        // seven bytes stay zero.
        std::copy(frame, frame + *length, reply.bytes.begin());
        out.push_back(reply);
        pos += *length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

} // namespace corvane
