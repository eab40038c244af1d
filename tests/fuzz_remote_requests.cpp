// libFuzzer target: arbitrary bytes from a remote-control client through the
// request parser.
//
// Input: one byte giving the size of the pieces the stream arrives in
// (1 + value % 64), then the stream.
//
// Checks that the stream gives the same requests and the same fault whether
// it comes at once or in pieces; that every request holds only what the
// server may act on (ports 0..7, inputs -1..7, names that pass the name
// rules, lock actions O, U, F; dumps only of blocks the server sends); and
// that nothing more comes after a fault.

#include "remote/request_parser.h"
#include "routing/text_rules.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace corvane::remote;
using namespace corvane::routing;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_remote_requests: %s\n", what);
    std::abort();
}

bool SameRequest(const Request& a, const Request& b)
{
    if (a.kind != b.kind || a.routes.size() != b.routes.size() || a.labels.size() != b.labels.size()
        || a.locks.size() != b.locks.size())
        return false;
    if ((a.kind == RequestKind::Dump || a.kind == RequestKind::Labels) && a.block != b.block)
        return false;
    for (std::size_t i = 0; i < a.routes.size(); ++i) {
        if (a.routes[i].output != b.routes[i].output || a.routes[i].input != b.routes[i].input)
            return false;
    }
    for (std::size_t i = 0; i < a.labels.size(); ++i) {
        if (a.labels[i].index != b.labels[i].index || a.labels[i].name != b.labels[i].name)
            return false;
    }
    for (std::size_t i = 0; i < a.locks.size(); ++i) {
        if (a.locks[i].output != b.locks[i].output || a.locks[i].action != b.locks[i].action)
            return false;
    }
    return true;
}

bool PortOk(int port) { return port >= 0 && port < kPorts; }

void CheckRequest(const Request& r)
{
    switch (r.kind) {
    case RequestKind::Dump:
        if (r.block == Block::EndPrelude || r.block == Block::Ping)
            Fail("a dump of a block the server never sends");
        break;
    case RequestKind::Routes:
        if (r.routes.empty())
            Fail("a route request without routes");
        for (const RouteLine& l : r.routes) {
            if (!PortOk(l.output) || (l.input != kNoSource && !PortOk(l.input)))
                Fail("a route outside the ports");
        }
        break;
    case RequestKind::Labels:
        if (r.labels.empty() || (r.block != Block::InputLabels && r.block != Block::OutputLabels))
            Fail("a label request without labels, or not for inputs or outputs");
        for (const LabelLine& l : r.labels) {
            if (!PortOk(l.index) || CheckLabel(l.name) != LabelProblem::None)
                Fail("a label outside the ports, or a name that breaks the rules");
        }
        break;
    case RequestKind::Locks:
        if (r.locks.empty())
            Fail("a lock request without locks");
        for (const LockLine& l : r.locks) {
            const char c = static_cast<char>(l.action);
            if (!PortOk(l.output) || (c != 'O' && c != 'U' && c != 'F'))
                Fail("a lock outside the ports, or an action other than O, U, F");
        }
        break;
    case RequestKind::Ping:
    case RequestKind::Malformed:
    case RequestKind::Unknown:
        if (!r.routes.empty() || !r.labels.empty() || !r.locks.empty())
            Fail("lines carried by a request that has none");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    RequestParser whole;
    std::vector<Request> atOnce;
    const bool wholeOk = whole.Feed(stream, atOnce);

    RequestParser split;
    std::vector<Request> inPieces;
    bool splitOk = true;
    for (std::size_t at = 0; at < stream.size() && splitOk; at += piece)
        splitOk = split.Feed(stream.substr(at, piece), inPieces);

    if (wholeOk != splitOk || whole.error() != split.error())
        Fail("the fault depends on how the stream was cut");
    if (atOnce.size() != inPieces.size())
        Fail("the number of requests depends on how the stream was cut");
    for (std::size_t i = 0; i < atOnce.size(); ++i) {
        if (!SameRequest(atOnce[i], inPieces[i]))
            Fail("a request depends on how the stream was cut");
        CheckRequest(atOnce[i]);
    }
    if (!wholeOk) {
        std::vector<Request> after;
        if (whole.Feed("PING:\n\n", after) || !after.empty())
            Fail("requests taken after a fault");
    }
    return 0;
}
