// libFuzzer target: arbitrary bytes from an SW-P-08 client through the
// message decoder and the command reader.
//
// Input: one byte giving the size of the pieces the stream arrives in
// (1 + value % 64), then the stream.
//
// Checks that the stream gives the same messages whether it comes at once or
// in pieces; that every message is 1 to 255 bytes and decodes to itself once
// framed again; and that every command read holds numbers its form can carry.

#include "remote/swp08_codec.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

using namespace corvane::remote::swp08;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_swp08: %s\n", what);
    std::abort();
}

void CheckCommand(const Command& c)
{
    const int numbers = c.extended ? 65536 : 1024;
    const int nibble = c.extended ? 256 : 16;
    if (c.matrix < 0 || c.matrix >= nibble || c.level < 0 || c.level >= nibble)
        Fail("a matrix or level its form cannot carry");
    if (c.destination < 0 || c.destination >= numbers || c.source < 0 || c.source >= numbers)
        Fail("a number its form cannot carry");
    const bool names = c.kind == Command::SourceNames || c.kind == Command::DestinationNames;
    if (names != (c.nameLength != 0) || (names && NameLength(c.nameLengthCode) != c.nameLength))
        Fail("a name length without a names request, or the wrong one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    Decoder whole;
    std::vector<Received> atOnce;
    whole.Feed(stream, atOnce);

    Decoder split;
    std::vector<Received> inPieces;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        split.Feed(stream.subspan(at, std::min(piece, stream.size() - at)), inPieces);

    if (atOnce.size() != inPieces.size() || whole.InMessage() != split.InMessage())
        Fail("what is read depends on how the stream was cut");
    for (std::size_t i = 0; i < atOnce.size(); ++i) {
        const Received& r = atOnce[i];
        if (r.kind != inPieces[i].kind || r.data != inPieces[i].data)
            Fail("a message depends on how the stream was cut");
        if (r.kind != Received::Message)
            continue;
        if (r.data.empty() || r.data.size() > kMaxData)
            Fail("a message of no data or more than 255 bytes");
        Decoder again;
        std::vector<Received> back;
        again.Feed(Frame(r.data), back);
        if (back.size() != 1 || back[0].kind != Received::Message || back[0].data != r.data)
            Fail("a message that does not survive framing again");
        CheckCommand(ReadCommand(r.data));
    }
    return 0;
}
