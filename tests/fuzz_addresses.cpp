// libFuzzer target: arbitrary text as the value of --listen and of --allow.
//
// Input: the text, as the command line gives it (bytes that are not UTF-8
// become U+FFFD).
//
// Checks that a value read as a listen address is one: a port 1..65535, an
// address that is never the any-address unless the text is exactly
// "0.0.0.0:PORT" or "[::]:PORT", and that reads back as the same address
// from its own text; that a value read as an allow-list has entries, each
// with its host bits clear, each allowing its own address, and reads back
// the same from its own text; and that every refusal is one line naming the
// option and the value (control characters in it shown as escapes).

#include "remote/listen_address.h"

#include <QHostAddress>
#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace corvane::remote;

namespace {

[[noreturn]] void Fail(const char* what, const QString& value)
{
    std::fprintf(stderr, "fuzz_addresses: %s: \"%s\"\n", what, value.toUtf8().constData());
    std::abort();
}

void CheckRefusal(const QString& option, const QString& value, const QString& error)
{
    if (!error.startsWith(option + QStringLiteral(" \"")) || !error.contains(QStringLiteral("\": ")))
        Fail("a refusal that does not name the option and the value", value);
    for (QChar c : error) {
        if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029
            || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            Fail("a refusal that is not one line", value);
    }
}

void CheckListen(const QString& value)
{
    QString error;
    const auto parsed = ParseListenAddress(value, &error);
    if (!parsed) {
        CheckRefusal(QStringLiteral("--listen"), value, error);
        return;
    }
    if (parsed->port == 0)
        Fail("a listen address without a port", value);
    if (IsAnyAddress(parsed->address) && !value.startsWith(QLatin1String("0.0.0.0:"))
        && !value.startsWith(QLatin1String("[::]:")))
        Fail("every interface opened by a value that does not say so", value);
    const auto again = ParseListenAddress(parsed->ToString(), nullptr);
    if (!again || !(*again == *parsed))
        Fail("a listen address that does not read back from its own text", value);
}

void CheckAllow(const QString& value)
{
    QString error;
    const auto parsed = ParseAllowList(value, &error);
    if (!parsed) {
        CheckRefusal(QStringLiteral("--allow"), value, error);
        return;
    }
    if (parsed->Networks().isEmpty())
        Fail("an allow-list without entries", value);
    for (const AllowedNetwork& network : parsed->Networks()) {
        const int bits = network.address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        if (network.prefixLength < 0 || network.prefixLength > bits)
            Fail("a prefix outside the address", value);
        if (!parsed->Allows(network.address))
            Fail("a network that does not allow its own address", value);
        // Qt Network's own reading of the entry, as a second opinion.
        const auto clean = QHostAddress::parseSubnet(network.ToString());
        if (clean.first.isNull() || clean.first != network.address || clean.second != network.prefixLength)
            Fail("a network whose host bits are not clear", value);
    }
    const auto again = ParseAllowList(parsed->ToString(), nullptr);
    if (!again || again->Networks() != parsed->Networks())
        Fail("an allow-list that does not read back from its own text", value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckListen(value);
    CheckAllow(value);
    return 0;
}
