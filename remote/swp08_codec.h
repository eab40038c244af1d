#pragma once

// The SW-P-08 router control protocol's messages: plain code, no sockets,
// no Qt.
//
// On the wire a message is DLE STX, the data (the command byte first), the
// byte count BTC of the data, a checksum CHK, then DLE ETX. CHK is the two's
// complement of the 8-bit sum of the data bytes and BTC. A DLE (0x10) inside
// the data, BTC or CHK is sent twice. The receiver of a message answers DLE
// ACK when it is good and DLE NAK when it is not (a wrong checksum or count,
// or a message cut short by another DLE STX or by a DLE and anything but
// ETX or DLE).
//
// `Decoder` cuts a byte stream into those: whole messages, acknowledgements,
// and bad messages, in order, whatever pieces the stream arrives in. Bytes
// between messages that do not start one are skipped, a lone DLE among them
// (one not followed by STX, ACK or NAK): a stray DLE just before a message
// does not cost the message. A message with no data (BTC 0) is bad. A message longer than
// the protocol allows (255 data bytes) is bad; the rest of it, up to its
// DLE ETX or the next DLE STX, is skipped.
//
// `ReadCommand` reads the data of one message as a command a router is asked
// to carry out; the `Build...` functions make the data of the router's
// answers. Numbers are 0-based, as on the wire. Standard commands carry
// matrix and level in one byte (the matrix in the high nibble) and numbers up
// to 1023 (a "multiplier" byte holds destination DIV 128 in bits 4-6 and
// source DIV 128 in bits 0-2; bits 3 and 7 are not read; the destination
// and source bytes hold MOD 128, and one with bit 7 set makes the command
// malformed); the extended forms
// (command + 0x80) carry matrix and level in bytes of their own and 16-bit
// numbers, high byte first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::remote::swp08 {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::size_t kMaxData = 255; // BTC is one byte

// Command bytes.
enum Code : std::uint8_t {
    kInterrogate = 0x01,
    kConnect = 0x02,
    kTally = 0x03,
    kConnected = 0x04,
    kTallyDumpRequest = 0x15,
    kTallyDumpBytes = 0x16,
    kTallyDumpWords = 0x17,
    kSourceNamesRequest = 0x64,
    kDestinationNamesRequest = 0x66,
    kSourceNames = 0x6A,
    kDestinationNames = 0x6B,
    kExtended = 0x80, // added to a command byte for its extended form
};

// The whole message for `data` (1 to kMaxData bytes), DLE doubled.
Bytes Frame(std::span<const std::uint8_t> data);
inline Bytes AckBytes() { return {kDle, kAck}; }
inline Bytes NakBytes() { return {kDle, kNak}; }

struct Received {
    enum Kind { Message, Ack, Nak, Bad } kind = Bad;
    Bytes data; // a Message's data, BTC and CHK taken off
};

class Decoder {
public:
    // Takes the next bytes of the stream and appends what they finish to
    // `out`, in order.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<Received>& out);

    // Inside a message (its DLE STX seen, not yet its end).
    bool InMessage() const { return state_ == State::Data || state_ == State::DataDle; }

private:
    enum class State { Idle, IdleDle, Data, DataDle, Skip, SkipDle };

    void Take(std::uint8_t byte, std::vector<Received>& out);
    void Append(std::uint8_t byte, std::vector<Received>& out);
    void Finish(std::vector<Received>& out);

    State state_ = State::Idle;
    Bytes message_; // data, BTC and CHK so far, DLE undoubled
};

// What a router is asked to do.
struct Command {
    enum Kind {
        Interrogate, // the source of `destination`
        Connect, // route `source` to `destination`
        TallyDump, // the source of every destination
        SourceNames, // every source's name, `nameLength` characters each
        DestinationNames, // every destination's name, likewise
        Unsupported, // a command this reader does not know: answered ACK, nothing more
        Malformed, // a known command of the wrong length or with a bad field
    } kind
        = Unsupported;
    std::uint8_t code = 0; // the command byte as received
    bool extended = false;
    int matrix = 0;
    int level = 0;
    int destination = 0;
    int source = 0;
    int nameLength = 0; // 4, 8, 12, 16 or 32
    int nameLengthCode = 0; // as received: 0 to 4
};

Command ReadCommand(std::span<const std::uint8_t> data);

// The character length of a names request's length code, or 0 for an
// unknown code.
int NameLength(int code);

// A crosspoint tally (the answer to an interrogate), or with `connected` a
// crosspoint connected (news of a change); the extended form when
// `extended`, which also carries numbers the standard form cannot.
Bytes BuildTally(bool connected, bool extended, int matrix, int level, int destination, int source);

// The source of each destination from `firstDestination` on: the byte form
// (0x16) when every number fits in a byte and the standard form was asked
// for, else the word form (0x17; extended 0x97). At most as many sources as
// fit in one message.
Bytes BuildTallyDump(bool extended, int matrix, int level, int firstDestination, std::span<const int> sources);

// Names, each cut or padded with spaces to `nameLength` bytes: source names
// (0x6A) or destination names (0x6B), from number `first` on. `names` are
// bytes as they go on the wire; as many as fit in one message.
Bytes BuildNames(bool destinations, int matrix, int level, int nameLengthCode, int first,
    std::span<const std::vector<std::uint8_t>> names);

// How many names of `nameLength` characters one names message holds.
int NamesPerMessage(int nameLength);

} // namespace corvane::remote::swp08
