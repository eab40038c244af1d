/*
 * Converts between raw SW-P-08 bytes and the commands and answers a router deals in. Decoding runs
 * one byte at a time through a state machine whose state and partial message survive between calls
 * to Feed, so a message may be split at any point. Finish checks the count and checksum before the
 * data is handed out, and ReadCommand then checks the length before it reads fields. The Build
 * functions return bare data, which has to pass through Frame before it is sent. Apart from
 * Decoder, nothing here keeps state.
 */
#include "remote/swp08_codec.h"

#include <algorithm>

namespace corvane::remote::swp08 {

namespace {

std::uint8_t Checksum(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (const std::uint8_t b : bytes)
        sum += b;
    // The sum is unsigned, so negating it wraps instead of overflowing, and the mask keeps its low
    // byte.
    return static_cast<std::uint8_t>(-sum & 0xFF);
}

void PutStuffed(Bytes& out, std::uint8_t byte)
{
    out.push_back(byte);
    if (byte == kDle)
        out.push_back(kDle);
}

// The matrix and level byte of a standard command.
std::uint8_t MatrixLevel(int matrix, int level)
{
    return static_cast<std::uint8_t>(((matrix & 0x0F) << 4) | (level & 0x0F));
}

void PutWord(Bytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

int Word(std::span<const std::uint8_t> data, std::size_t at) { return (data[at] << 8) | data[at + 1]; }

// Three multiplier bits and seven number bits reach 7 * 128 + 127 = 1023, and each nibble reaches
// 15. Beyond these limits, packing would drop high bits and name another crosspoint.
bool FitsStandard(int matrix, int level, int destination, int source)
{
    return matrix >= 0 && matrix < 16 && level >= 0 && level < 16 && destination >= 0 && destination < 1024
        && source >= 0 && source < 1024;
}

} // namespace

Bytes Frame(std::span<const std::uint8_t> data)
{
    Bytes out{kDle, kStx};
    for (const std::uint8_t b : data)
        PutStuffed(out, b);
    // The count is of the data before any DLE is doubled, which is why Finish can compare it with
    // the undoubled bytes.
    const auto count = static_cast<std::uint8_t>(data.size());
    PutStuffed(out, count);
    // Subtracting the count makes the checksum cover BTC too. For data 01 00 00 05 the sum is 6
    // and Checksum gives 0xFA; less the count of 4 that is 0xF6, and 6 + 4 + 0xF6 = 0x100.
    PutStuffed(out, static_cast<std::uint8_t>(Checksum(data) - count));
    // The closing DLE goes out single: doubled, it would be read as a data byte and the message
    // would not end.
    out.push_back(kDle);
    out.push_back(kEtx);
    return out;
}

void Decoder::Feed(std::span<const std::uint8_t> bytes, std::vector<Received>& out)
{
    for (const std::uint8_t b : bytes)
        Take(b, out);
}

void Decoder::Take(std::uint8_t byte, std::vector<Received>& out)
{
    switch (state_) {
    case State::Idle:
        if (byte == kDle)
            state_ = State::IdleDle;
        return;
    case State::IdleDle:
        // Idle is set first, so a byte that matches none of the cases below drops the lone DLE
        // without reporting anything.
        state_ = State::Idle;
        if (byte == kDle) {
            // The DLE before was a stray one: this one may start a message.
            state_ = State::IdleDle;
        } else if (byte == kStx) {
            message_.clear();
            state_ = State::Data;
        } else if (byte == kAck) {
            out.push_back({Received::Ack, {}});
        } else if (byte == kNak) {
            out.push_back({Received::Nak, {}});
        }
        return;
    case State::Data:
        if (byte == kDle)
            state_ = State::DataDle;
        else
            Append(byte, out);
        return;
    case State::DataDle:
        if (byte == kDle) {
            // The state must be set before Append, which may change it to Skip when the message is
            // too long; set afterwards, it would undo that.
            state_ = State::Data;
            Append(byte, out);
        } else if (byte == kEtx) {
            state_ = State::Idle;
            Finish(out);
        } else if (byte == kStx) {
            // The message was cut short by the start of the next one.
            out.push_back({Received::Bad, {}});
            message_.clear();
            state_ = State::Data;
        } else {
            out.push_back({Received::Bad, {}});
            state_ = State::Idle;
        }
        return;
    case State::Skip:
        if (byte == kDle)
            state_ = State::SkipDle;
        return;
    case State::SkipDle:
        // A doubled DLE takes the last branch and is used up as a pair, so in 10 10 03 the 03 is
        // not mistaken for the end of the message.
        if (byte == kEtx) {
            state_ = State::Idle;
        } else if (byte == kStx) {
            message_.clear();
            state_ = State::Data;
        } else {
            state_ = State::Skip;
        }
        return;
    }
}

void Decoder::Append(std::uint8_t byte, std::vector<Received>& out)
{
    // Data, BTC and CHK.
    if (message_.size() == kMaxData + 2) {
        // The 258th byte gets here, after 255 of data, BTC and CHK. Bad is reported once, now,
        // since the skip states report nothing when the end comes.
        out.push_back({Received::Bad, {}});
        message_.clear();
        state_ = State::Skip;
        return;
    }
    message_.push_back(byte);
}

void Decoder::Finish(std::vector<Received>& out)
{
    // Testing n < 3 first keeps the indexes below in range. Append holds n to 257, so n - 2 is at
    // most 255 and can match a one-byte count.
    const std::size_t n = message_.size();
    // At least the command byte, then BTC and CHK.
    if (n < 3 || message_[n - 2] != n - 2 || Checksum(std::span(message_).first(n - 1)) != message_[n - 1]) {
        out.push_back({Received::Bad, {}});
        return;
    }
    message_.resize(n - 2);
    out.push_back({Received::Message, std::move(message_)});
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    message_.clear();
}

int NameLength(int code)
{
    switch (code) {
    case 0:
        return 4;
    case 1:
        return 8;
    case 2:
        return 12;
    case 3:
        return 16;
    case 4:
        return 32;
    default:
        return 0;
    }
}

Command ReadCommand(std::span<const std::uint8_t> data)
{
    Command c;
    // Empty data yields the default command: Unsupported, with code 0.
    if (data.empty())
        return c;
    c.code = data[0];
    c.extended = (c.code & kExtended) != 0;
    const auto base = static_cast<std::uint8_t>(c.code & ~kExtended);
    const std::size_t size = data.size();
    // Only the kind is changed, so the caller can still log the code, which is already filled in.
    const auto malformed = [&c] {
        c.kind = Command::Malformed;
        return c;
    };

    if (!c.extended) {
        switch (base) {
        case kInterrogate:
        case kConnect: {
            const bool connect = base == kConnect;
            if (size != (connect ? 5u : 4u))
                return malformed();
            // A destination or source byte holds 0 to 127: bit 7 set is no
            // number of this form.
            if ((data[3] & 0x80) != 0 || (connect && (data[4] & 0x80) != 0))
                return malformed();
            c.kind = connect ? Command::Connect : Command::Interrogate;
            c.matrix = data[1] >> 4;
            c.level = data[1] & 0x0F;
            // For 02 00 12 05 07, the multiplier 0x12 gives destination 1 * 128 + 5 = 133 and
            // source 2 * 128 + 7 = 263.
            c.destination = ((data[2] >> 4) & 0x07) * 128 + data[3];
            if (connect)
                c.source = (data[2] & 0x07) * 128 + data[4];
            return c;
        }
        case kTallyDumpRequest:
            if (size != 2)
                return malformed();
            c.kind = Command::TallyDump;
            c.matrix = data[1] >> 4;
            c.level = data[1] & 0x0F;
            return c;
        case kSourceNamesRequest:
        case kDestinationNamesRequest:
            if (size != 3 || NameLength(data[2]) == 0)
                return malformed();
            c.kind = base == kSourceNamesRequest ? Command::SourceNames : Command::DestinationNames;
            c.matrix = data[1] >> 4;
            // Destination names do not depend on a level, so the low nibble is ignored and 0
            // reported.
            c.level = base == kSourceNamesRequest ? data[1] & 0x0F : 0;
            c.nameLengthCode = data[2];
            c.nameLength = NameLength(data[2]);
            return c;
        default:
            return c;
        }
    }

    // The names requests have no case here, so their extended forms come back as Unsupported, not
    // Malformed.
    switch (base) {
    case kInterrogate:
    case kConnect: {
        const bool connect = base == kConnect;
        if (size != (connect ? 7u : 5u))
            return malformed();
        c.kind = connect ? Command::Connect : Command::Interrogate;
        c.matrix = data[1];
        c.level = data[2];
        c.destination = Word(data, 3);
        if (connect)
            c.source = Word(data, 5);
        return c;
    }
    case kTallyDumpRequest:
        if (size != 3)
            return malformed();
        c.kind = Command::TallyDump;
        c.matrix = data[1];
        c.level = data[2];
        return c;
    default:
        return c;
    }
}

Bytes BuildTally(bool connected, bool extended, int matrix, int level, int destination, int source)
{
    const std::uint8_t code = connected ? kConnected : kTally;
    // Numbers too large for the standard form switch the answer to the extended one even when it
    // was not asked for. Destination 133 and source 263 still fit, as 12 05 07 after the matrix
    // byte.
    if (!extended && FitsStandard(matrix, level, destination, source)) {
        return {code, MatrixLevel(matrix, level),
            static_cast<std::uint8_t>(((destination / 128) << 4) | (source / 128)),
            static_cast<std::uint8_t>(destination % 128), static_cast<std::uint8_t>(source % 128)};
    }
    Bytes out{static_cast<std::uint8_t>(code + kExtended), static_cast<std::uint8_t>(matrix),
        static_cast<std::uint8_t>(level)};
    PutWord(out, destination);
    PutWord(out, source);
    return out;
}

Bytes BuildTallyDump(bool extended, int matrix, int level, int firstDestination, std::span<const int> sources)
{
    // The last destination is first + size - 1, so a total of 256 still ends at 255. One source
    // outside 0 to 255 moves the whole dump to words.
    const bool bytes = !extended && matrix < 16 && level < 16 && firstDestination + sources.size() <= 256
        && std::all_of(sources.begin(), sources.end(), [](int s) { return s >= 0 && s < 256; });
    Bytes out;
    if (bytes) {
        const std::size_t count = std::min<std::size_t>(sources.size(), kMaxData - 4);
        out = {kTallyDumpBytes, MatrixLevel(matrix, level), static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(firstDestination)};
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(sources[i]));
        return out;
    }
    if (extended) {
        out = {static_cast<std::uint8_t>(kTallyDumpWords + kExtended), static_cast<std::uint8_t>(matrix),
            static_cast<std::uint8_t>(level)};
    } else {
        out = {kTallyDumpWords, MatrixLevel(matrix, level)};
    }
    // The 3 covers the count byte and the first destination. That leaves room for (255 - 2 - 3) /
    // 2 = 125 sources in the standard form and 124 in the extended one; the rest are left out.
    const std::size_t count = std::min<std::size_t>(sources.size(), (kMaxData - out.size() - 3) / 2);
    out.push_back(static_cast<std::uint8_t>(count));
    PutWord(out, firstDestination);
    for (std::size_t i = 0; i < count; ++i)
        PutWord(out, sources[i]);
    return out;
}

// The header takes 6 bytes: code, matrix and level, length code, first number (two) and count.
// Length 32 gives 249 / 32 = 7 names, and length 0 returns 0 instead of dividing by it.
int NamesPerMessage(int nameLength) { return nameLength > 0 ? static_cast<int>((kMaxData - 6) / nameLength) : 0; }

Bytes BuildNames(bool destinations, int matrix, int level, int nameLengthCode, int first,
    std::span<const std::vector<std::uint8_t>> names)
{
    const int length = NameLength(nameLengthCode);
    // An unknown length code gives length 0 and so count 0: the result is a header with no names.
    const std::size_t count = std::min<std::size_t>(names.size(), NamesPerMessage(length));
    Bytes out{destinations ? kDestinationNames : kSourceNames,
        destinations ? MatrixLevel(matrix, 0) : MatrixLevel(matrix, level), static_cast<std::uint8_t>(nameLengthCode)};
    PutWord(out, first);
    out.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t>& name = names[i];
        for (int k = 0; k < length; ++k)
            out.push_back(k < static_cast<int>(name.size()) ? name[k] : ' ');
    }
    return out;
}

} // namespace corvane::remote::swp08
