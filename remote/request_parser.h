#pragma once

// Cuts one client's byte stream into request blocks and reads them: plain
// code, no sockets, no Qt.
//
// A block is a header line ("VIDEO OUTPUT ROUTING:"), zero or more lines, and
// an empty line. Lines end in "\n" or "\r\n". Empty lines between blocks are
// skipped. Each finished block becomes one Request:
//   - a bare header of a block we send asks for that block in full (Dump);
//   - "PING:" with no lines is a Ping;
//   - route, label and lock blocks carry their lines, every one checked: one
//     bad line makes the whole block Malformed, so a block is all or nothing;
//   - anything else (an unknown header, or lines under a header only the
//     server sends) is Unknown.
// The server answers Malformed and Unknown with NAK and changes nothing.
//
// Two faults end the connection instead: a block (header to empty line,
// line endings included) longer than kMaxBlockBytes, and bytes that are not
// UTF-8. After either the parser takes nothing more.

#include "routing/route.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::remote {

using routing::kNoSource;
using routing::kPorts;
constexpr std::size_t kMaxBlockBytes = 64 * 1024;

// The blocks this server sends and takes.
enum class Block {
    Preamble, // PROTOCOL PREAMBLE:
    Device, // VIDEOHUB DEVICE:
    InputLabels, // INPUT LABELS:
    OutputLabels, // OUTPUT LABELS:
    OutputLocks, // VIDEO OUTPUT LOCKS:
    OutputRouting, // VIDEO OUTPUT ROUTING:
    EndPrelude, // END PRELUDE: (sent after the status dump; never asked for)
    Ping, // PING: (asked for; never sent)
};

// The header line, colon included, without its line end.
std::string_view BlockHeader(Block block);
std::optional<Block> BlockFromHeader(std::string_view header);

struct RouteLine {
    int output = 0; // 0..7
    int input = 0; // 0..7, or kNoSource to disconnect
};

struct LabelLine {
    int index = 0; // 0..7
    std::string name; // UTF-8, passes CheckLabel
};

enum class LockAction : char {
    Lock = 'O', // lock for this client
    Unlock = 'U', // end this client's own lock
    Force = 'F', // end a lock whoever holds it
};

struct LockLine {
    int output = 0; // 0..7
    LockAction action = LockAction::Lock;
};

enum class RequestKind {
    Ping,
    Dump, // `block` in full, please
    Routes, // `routes`
    Labels, // `labels` for `block` (InputLabels or OutputLabels)
    Locks, // `locks`
    Malformed, // a known block with a bad line
    Unknown, // a block this server does not act on
};

struct Request {
    RequestKind kind = RequestKind::Unknown;
    Block block = Block::Ping;
    std::vector<RouteLine> routes; // in the order sent
    std::vector<LabelLine> labels;
    std::vector<LockLine> locks;
};

class RequestParser {
public:
    enum class Error {
        None,
        BlockTooLong, // a block over kMaxBlockBytes
        NotUtf8, // a line that is not UTF-8
    };

    // Takes the next bytes of the stream and appends every request they
    // finish to `out`, in order. Returns false once the stream is at fault
    // (see error()); requests finished before the fault are still appended.
    bool Feed(std::string_view bytes, std::vector<Request>& out);

    Error error() const { return error_; }

    // Reads one whole block (its lines without line ends; the header first).
    static Request ParseBlock(const std::vector<std::string>& lines);

private:
    bool TakeLine(std::string_view line, std::vector<Request>& out);

    std::string partial_; // the current line so far
    std::vector<std::string> block_; // lines of the current block
    std::size_t blockBytes_ = 0; // its bytes so far, line ends and partial line included
    Error error_ = Error::None;
};

} // namespace corvane::remote
