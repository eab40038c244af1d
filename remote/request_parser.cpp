/*
 * Turns one client's bytes into checked requests. Feed cuts the stream at line feeds and keeps an
 * unfinished line for the next call; TakeLine gathers lines until an empty one, then hands them to
 * ParseBlock, which chooses a line reader by the header. Because this state carries over, a parser
 * belongs to a single stream and must get its bytes in order. A fault in the stream is stored and
 * stops the parser for good, while a bad block only yields a Malformed or Unknown request.
 */
#include "remote/request_parser.h"

#include "routing/text_rules.h"

#include <array>
#include <utility>

namespace corvane::remote {

using routing::CheckLabel;
using routing::IsValidUtf8;
using routing::LabelProblem;

namespace {

// Read in both directions, to write a header and to recognise one. The match is exact, so other
// letter case or a trailing space makes the header unknown. A new Block needs a row here and a
// larger array size.
constexpr std::array<std::pair<Block, std::string_view>, 8> kHeaders{{
    {Block::Preamble, "PROTOCOL PREAMBLE:"},
    {Block::Device, "VIDEOHUB DEVICE:"},
    {Block::InputLabels, "INPUT LABELS:"},
    {Block::OutputLabels, "OUTPUT LABELS:"},
    {Block::OutputLocks, "VIDEO OUTPUT LOCKS:"},
    {Block::OutputRouting, "VIDEO OUTPUT ROUTING:"},
    {Block::EndPrelude, "END PRELUDE:"},
    {Block::Ping, "PING:"},
}};

// A port number: decimal digits only (no sign, no spaces), 0..7.
std::optional<int> ParsePort(std::string_view text)
{
    // Three digits at most keep the value at or below 999, so the sum cannot overflow however long
    // the text is. Leading zeros pass within that limit: "007" is port 7, "0007" is refused.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value >= kPorts)
        return std::nullopt;
    return value;
}

// "<number> <rest>": the number and what follows the first space.
std::optional<std::pair<int, std::string_view>> SplitLine(std::string_view line)
{
    // Only the first space splits, so "3 Camera 1" gives 3 and "Camera 1". With "3 " the rest is
    // empty, and the caller decides whether that is acceptable.
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto index = ParsePort(line.substr(0, space));
    if (!index)
        return std::nullopt;
    return std::pair{*index, line.substr(space + 1)};
}

bool ReadRoute(std::string_view line, Request& request)
{
    const auto split = SplitLine(line);
    if (!split)
        return false;
    int input = kNoSource;
    // Compared as text before ParsePort, which refuses any sign. Other negative spellings such as
    // "-01" therefore fail.
    if (split->second != "-1") {
        const auto port = ParsePort(split->second);
        if (!port)
            return false;
        input = *port;
    }
    request.routes.push_back({split->first, input});
    return true;
}

bool ReadLabel(std::string_view line, Request& request)
{
    const auto split = SplitLine(line);
    if (!split || CheckLabel(split->second) != LabelProblem::None)
        return false;
    request.labels.push_back({split->first, std::string(split->second)});
    return true;
}

bool ReadLock(std::string_view line, Request& request)
{
    const auto split = SplitLine(line);
    if (!split || split->second.size() != 1)
        return false;
    const char c = split->second[0];
    if (c != 'O' && c != 'U' && c != 'F')
        return false;
    // The cast works because the LockAction values are the very letters tested above. A new action
    // has to be added in both places.
    request.locks.push_back({split->first, static_cast<LockAction>(c)});
    return true;
}

} // namespace

std::string_view BlockHeader(Block block)
{
    for (const auto& [b, header] : kHeaders) {
        if (b == block)
            return header;
    }
    return {};
}

std::optional<Block> BlockFromHeader(std::string_view header)
{
    for (const auto& [b, text] : kHeaders) {
        if (text == header)
            return b;
    }
    return std::nullopt;
}

Request RequestParser::ParseBlock(const std::vector<std::string>& lines)
{
    Request request;
    if (lines.empty())
        return request;
    const auto block = BlockFromHeader(lines.front());
    if (!block)
        return request; // Unknown
    request.block = *block;
    const bool bare = lines.size() == 1;

    // Set in each case that leaves the switch by break; the other cases return. The loop below
    // relies on that, as it calls the pointer without a null check.
    bool (*readLine)(std::string_view, Request&) = nullptr;
    switch (*block) {
    case Block::Ping:
        request.kind = bare ? RequestKind::Ping : RequestKind::Malformed;
        return request;
    case Block::Preamble:
    case Block::Device:
        // Only the server sends these with lines; there is nothing to act on.
        request.kind = bare ? RequestKind::Dump : RequestKind::Unknown;
        return request;
    case Block::EndPrelude:
        return request; // Unknown: a marker, not a state
    case Block::InputLabels:
    case Block::OutputLabels:
        request.kind = RequestKind::Labels;
        readLine = ReadLabel;
        break;
    case Block::OutputLocks:
        request.kind = RequestKind::Locks;
        readLine = ReadLock;
        break;
    case Block::OutputRouting:
        request.kind = RequestKind::Routes;
        readLine = ReadRoute;
        break;
    }
    if (bare) {
        request.kind = RequestKind::Dump;
        return request;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!readLine(lines[i], request)) {
            // Starts from a fresh Request so that lines already read are dropped: after a good
            // first line and a bad second one, nothing from the first is passed on.
            Request malformed;
            malformed.kind = RequestKind::Malformed;
            malformed.block = *block;
            return malformed;
        }
    }
    return request;
}

bool RequestParser::TakeLine(std::string_view line, std::vector<Request>& out)
{
    // A line holding only '\r' becomes empty here, and so ends the block just as a bare line feed
    // does.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Checked on whole lines only, after Feed has joined the pieces. A multi-byte character split
    // between two reads is thus not mistaken for a fault.
    if (!IsValidUtf8(line)) {
        error_ = Error::NotUtf8;
        return false;
    }
    if (!line.empty()) {
        block_.emplace_back(line);
        return true;
    }
    if (!block_.empty())
        out.push_back(ParseBlock(block_));
    // Also runs for empty lines between blocks, so their bytes do not count towards the next
    // block's limit.
    block_.clear();
    blockBytes_ = 0;
    return true;
}

bool RequestParser::Feed(std::string_view bytes, std::vector<Request>& out)
{
    if (error_ != Error::None)
        return false;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
        bytes.remove_prefix(piece.size());
        blockBytes_ += piece.size();
        // Tested before the piece is stored, which bounds what a client can make the parser hold.
        // A block of exactly 65536 bytes passes, one byte more is a fault, even if its empty line
        // has not arrived.
        if (blockBytes_ > kMaxBlockBytes) {
            error_ = Error::BlockTooLong;
            partial_.clear();
            block_.clear();
            return false;
        }
        if (end == std::string_view::npos) {
            partial_.append(piece);
            break;
        }
        const std::string_view line = piece.substr(0, piece.size() - 1);
        bool ok = true;
        if (partial_.empty()) {
            ok = TakeLine(line, out);
        } else {
            partial_.append(line);
            // The move leaves partial_ with unspecified contents, so the clear that follows is
            // needed for the next line to start empty.
            const std::string whole = std::move(partial_);
            partial_.clear();
            ok = TakeLine(whole, out);
        }
        if (!ok) {
            block_.clear();
            return false;
        }
    }
    return true;
}

} // namespace corvane::remote
