// The remote-control protocol's plain parts: the request parser, the rules
// for text from clients, the --listen value and the lock table.

#include "remote/listen_address.h"
#include "remote/request_parser.h"
#include "routing/routing_model.h"
#include "routing/text_rules.h"

#include <QHostAddress>
#include <QTest>

using namespace corvane::remote;
using namespace corvane::routing;

namespace {

// Runs tables of inputs through the parser and the text and address rules, and compares the
// results with text written in each row. Byte streams go through Parse, which feeds a fresh parser
// in pieces of a chosen size, and Describe then flattens each finished request into a short
// string, so a row can state its outcome as a string list. The same stream is replayed with
// several piece sizes, because the outcome must not depend on how the bytes arrive. The label and
// address tests call their functions directly; a refusal is given in the row as text that the
// reported reason must match or contain. Apart from the parser inside each test or Parse call, the
// tests share no state.
QString Describe(const Request& r)
{
    const QString header
        = QString::fromUtf8(BlockHeader(r.block).data(), static_cast<qsizetype>(BlockHeader(r.block).size()));
    switch (r.kind) {
    case RequestKind::Ping:
        return QStringLiteral("ping");
    case RequestKind::Dump:
        return QStringLiteral("dump ") + header;
    case RequestKind::Malformed:
        return QStringLiteral("malformed");
    case RequestKind::Unknown:
        return QStringLiteral("unknown");
    case RequestKind::Routes: {
        QStringList parts(QStringLiteral("routes"));
        for (const RouteLine& l : r.routes)
            parts << QStringLiteral("%1:%2").arg(l.output).arg(l.input);
        return parts.join(QLatin1Char(' '));
    }
    case RequestKind::Labels: {
        // The block tells input labels from output labels, since both arrive as the same kind.
        QStringList parts(r.block == Block::InputLabels ? QStringLiteral("inputs") : QStringLiteral("outputs"));
        for (const LabelLine& l : r.labels)
            parts << QStringLiteral("%1=%2").arg(l.index).arg(QString::fromStdString(l.name));
        // Names may hold spaces, so a bar separates the entries: "outputs|2=Kamera Süd|7= spaced "
        // still shows the spaces around the second name.
        return parts.join(QLatin1Char('|'));
    }
    case RequestKind::Locks: {
        QStringList parts(QStringLiteral("locks"));
        // The action's value is its letter in the protocol, so the cast prints output 0 with
        // action O as "0O".
        for (const LockLine& l : r.locks)
            parts << QStringLiteral("%1%2").arg(l.output).arg(QChar(static_cast<char>(l.action)));
        return parts.join(QLatin1Char(' '));
    }
    }
    // Reached only with a kind outside the cases above. The empty string equals no expected entry,
    // so such a request fails its row.
    return {};
}

// What one stream produced: the requests finished before any fault, in order, and the parser's
// final error state.
struct Parsed {
    QStringList requests;
    RequestParser::Error error = RequestParser::Error::None;
};

// Feeds `bytes` in pieces of `piece` bytes (0: all at once).
Parsed Parse(const QByteArray& bytes, qsizetype piece = 0)
{
    RequestParser parser;
    std::vector<Request> out;
    // A step of zero would never move `at` forward, so 0 is replaced by the whole length, and by 1
    // for an empty stream, where the loop does not run at all.
    if (piece == 0)
        piece = std::max<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        // Feed returns false once the stream is at fault. Requests finished before that remain in
        // `out`, which lets the fault tests check what came first.
        if (!parser.Feed(std::string_view(part.constData(), static_cast<std::size_t>(part.size())), out))
            break;
    }
    Parsed parsed;
    for (const Request& r : out)
        parsed.requests << Describe(r);
    parsed.error = parser.error();
    return parsed;
}

// An unknown block of exactly `size` bytes, its empty line included.
QByteArray BlockOfSize(qsizetype size)
{
    QByteArray block("FILLER:\n");
    const qsizetype lineLength = 100; // 99 characters and "\n"
    // Adds full lines while one more still leaves a byte for the closing empty line. For 65536,
    // the 8-byte header and 655 lines make 65508 bytes.
    while (block.size() + lineLength + 1 <= size)
        block += QByteArray(lineLength - 1, 'x') + '\n';
    // Continuing with 65536: 65536 - 65508 - 1 leaves 27, so the last line is 26 characters and
    // its newline, and the final newline brings the block to exactly 65536. The smallest possible
    // size is 9, the header and the empty line.
    const qsizetype rest = size - block.size() - 1; // room for the last line and the empty line
    if (rest > 0)
        block += QByteArray(rest - 1, 'y') + '\n';
    return block + '\n';
}

} // namespace

// Lets the error enum be a column type in the test tables. The macro has to stand at global scope,
// outside the namespaces.
Q_DECLARE_METATYPE(RequestParser::Error)

class RemoteProtocolTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: it calls requests_data once to fill the table, then requests
    // once for each row. Renaming one without the other breaks the pair.
    void requests_data();
    void requests();
    void streamFaults_data();
    void streamFaults();
    void nothingAfterAFault();
    void utf8_data();
    void utf8();
    void labelRules_data();
    void labelRules();
    void listenAddress_data();
    void listenAddress();
    void allowList_data();
    void allowList();
};

// Each row is a whole stream and the requests it must yield. Outputs run from 0 to 7 and inputs
// from -1 to 7, and one bad line makes its whole block a single "malformed" request.
void RemoteProtocolTest::requests_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* name, const QByteArray& stream, const QStringList& expected) {
        QTest::newRow(name) << stream << expected;
    };
    // Routes
    row("route", "VIDEO OUTPUT ROUTING:\n7 2\n\n", {"routes 7:2"});
    // -1 is the one negative number accepted, and only as an input; the rows below refuse -2 as an
    // input and -1 as an output.
    row("disconnect is -1", "VIDEO OUTPUT ROUTING:\n4 -1\n\n", {"routes 4:-1"});
    // The CR belongs to the line ending only when LF follows it. A lone CR inside a name, further
    // down, is a control character and spoils the block.
    row("several lines, CRLF", "VIDEO OUTPUT ROUTING:\r\n0 1\r\n1 0\r\n\r\n", {"routes 0:1 1:0"});
    // Leading zeros are harmless here, unlike in the --listen and --allow values, where they are
    // refused.
    row("leading zeros", "VIDEO OUTPUT ROUTING:\n07 002\n\n", {"routes 7:2"});
    row("output 8", "VIDEO OUTPUT ROUTING:\n8 2\n\n", {"malformed"});
    row("input 8", "VIDEO OUTPUT ROUTING:\n7 8\n\n", {"malformed"});
    row("input -2", "VIDEO OUTPUT ROUTING:\n7 -2\n\n", {"malformed"});
    row("output -1", "VIDEO OUTPUT ROUTING:\n-1 2\n\n", {"malformed"});
    row("plus sign", "VIDEO OUTPUT ROUTING:\n+7 2\n\n", {"malformed"});
    row("two spaces", "VIDEO OUTPUT ROUTING:\n7  2\n\n", {"malformed"});
    row("trailing space", "VIDEO OUTPUT ROUTING:\n7 2 \n\n", {"malformed"});
    row("no input", "VIDEO OUTPUT ROUTING:\n7\n\n", {"malformed"});
    // 4294967303 is 2^32 + 7: a parser that wrapped at 32 bits would take it for the valid output
    // 7.
    row("huge number", "VIDEO OUTPUT ROUTING:\n4294967303 2\n\n", {"malformed"});
    // The good first line must not come through as a route, because a block is taken as a whole or
    // not at all.
    row("good line then a bad one", "VIDEO OUTPUT ROUTING:\n1 2\nx y\n\n", {"malformed"});
    // Labels
    row("input label", "INPUT LABELS:\n0 Camera 1\n\n", {"inputs|0=Camera 1"});
    // Only the first space after the number is a separator. The second space and the trailing one
    // belong to the name, which is kept as sent.
    row("output labels, UTF-8", "OUTPUT LABELS:\n2 Kamera Süd\n7  spaced \n\n", {"outputs|2=Kamera Süd|7= spaced "});
    // These 64 characters are 128 bytes in UTF-8, so the row shows that the limit counts
    // characters and not bytes.
    row("64 two-byte characters", "INPUT LABELS:\n1 " + QString(64, QChar(0xE9)).toUtf8() + "\n\n",
        {"inputs|1=" + QString(64, QChar(0xE9))});
    row("65 characters", "INPUT LABELS:\n1 " + QByteArray(65, 'a') + "\n\n", {"malformed"});
    row("empty name", "INPUT LABELS:\n1 \n\n", {"malformed"});
    row("tab in name", "INPUT LABELS:\n1 a\tb\n\n", {"malformed"});
    // The bytes c2 85 are U+0085. The literal is split because "b" is a hex digit and would
    // otherwise be read as part of the \x85 escape.
    row("C1 control in name",
        "INPUT LABELS:\n1 a\xc2\x85"
        "b\n\n",
        {"malformed"});
    row("lone CR in name", "INPUT LABELS:\n1 a\rb\n\n", {"malformed"});
    // Locks
    row("locks", "VIDEO OUTPUT LOCKS:\n0 O\n1 U\n2 F\n\n", {"locks 0O 1U 2F"});
    // A client sends O, U or F; L only goes out, to show a client that another one holds the lock.
    row("L is the server's", "VIDEO OUTPUT LOCKS:\n0 L\n\n", {"malformed"});
    row("lower case", "VIDEO OUTPUT LOCKS:\n0 o\n\n", {"malformed"});
    // Dumps and PING
    row("bare headers",
        "PROTOCOL PREAMBLE:\n\nVIDEOHUB DEVICE:\n\nINPUT LABELS:\n\nOUTPUT LABELS:\n\n"
        "VIDEO OUTPUT LOCKS:\n\nVIDEO OUTPUT ROUTING:\n\n",
        {"dump PROTOCOL PREAMBLE:", "dump VIDEOHUB DEVICE:", "dump INPUT LABELS:", "dump OUTPUT LABELS:",
            "dump VIDEO OUTPUT LOCKS:", "dump VIDEO OUTPUT ROUTING:"});
    row("ping", "PING:\n\n", {"ping"});
    row("ping with a line", "PING:\nhello\n\n", {"malformed"});
    // Empty lines before a block are skipped, with or without CR. They yield no request of their
    // own, so just the two pings remain.
    row("blank lines between blocks", "\n\r\nPING:\n\n\n\n\r\nPING:\r\n\r\n", {"ping", "ping"});
    // Without its empty line the block is still pending: no request comes out, and it is not an
    // error either.
    row("unfinished block", "VIDEO OUTPUT ROUTING:\n7 2\n", {});
    // Blocks not acted on
    row("unknown header", "MONITORING OUTPUT ROUTING:\n0 1\n\n", {"unknown"});
    // A bare header asks for a dump only when the parser knows it; any other one is "unknown".
    row("unknown bare header", "SERIAL PORT LOCKS:\n\n", {"unknown"});
    row("not a header", "hello\n\n", {"unknown"});
    row("lower-case header", "video output routing:\n0 1\n\n", {"unknown"});
    // The same header with no lines is a dump request. With lines it is "unknown" and not
    // "malformed", as its content is not a request.
    row("preamble with lines", "PROTOCOL PREAMBLE:\nVersion: 2.3\n\n", {"unknown"});
    row("device block with lines", "VIDEOHUB DEVICE:\nDevice present: true\n\n", {"unknown"});
    row("end prelude", "END PRELUDE:\n\n", {"unknown"});
    // An unknown block is consumed up to its empty line, so the block after it is parsed as usual.
    row("unknown then known", "FOO:\nbar\n\nVIDEO OUTPUT ROUTING:\n1 1\n\n", {"unknown", "routes 1:1"});
}

void RemoteProtocolTest::requests()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    // One byte at a time separates CR from LF and cuts "ü" in half; three at a time puts the cuts
    // elsewhere. The requests must be the same as with everything at once.
    for (qsizetype piece : {0, 1, 3}) {
        const Parsed parsed = Parse(stream, piece);
        // Malformed and unknown blocks are results, not stream errors: the parser goes on after
        // them, so the error stays None in every row of this table.
        QCOMPARE(parsed.error, RequestParser::Error::None);
        QCOMPARE(parsed.requests, expected);
    }
}

// Rows for the faults that end a stream, each beside a case that just passes. "before" lists the
// requests that must still come out ahead of the fault.
void RemoteProtocolTest::streamFaults_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<RequestParser::Error>("error");
    QTest::addColumn<QStringList>("before");
    using E = RequestParser::Error;
    // The limit is inclusive and counts the header, the line ends and the empty line: 65536 bytes
    // pass, and one more is BlockTooLong.
    QTest::newRow("block of 64 KiB") << BlockOfSize(64 * 1024) << E::None << QStringList{"unknown"};
    QTest::newRow("block of 64 KiB + 1") << BlockOfSize(64 * 1024 + 1) << E::BlockTooLong << QStringList{};
    // 81920 bytes in all, yet no fault: the count starts again with each block, even when both
    // arrive in one Feed.
    QTest::newRow("two blocks of 40 KiB")
        << BlockOfSize(40 * 1024) + BlockOfSize(40 * 1024) << E::None << QStringList{"unknown", "unknown"};
    // No newline ever comes, so the limit has to apply to an unfinished line too; otherwise the
    // parser would buffer without end.
    QTest::newRow("endless line") << QByteArray(64 * 1024 + 1, 'x') << E::BlockTooLong << QStringList{};
    // CRs with no LF after them do not end a line, so they pile up like any other bytes.
    QTest::newRow("endless CRs") << QByteArray(64 * 1024 + 1, '\r') << E::BlockTooLong << QStringList{};
    // 70000 empty lines exceed the limit in total, but between blocks they count towards no block,
    // and the ping after them is still read.
    QTest::newRow("many blank lines") << QByteArray(70000, '\n') + "PING:\n\n" << E::None << QStringList{"ping"};
    QTest::newRow("bad byte") << QByteArray("PING:\n\nINPUT LABELS:\n0 \xff\n\n") << E::NotUtf8 << QStringList{"ping"};
    // c0 af is a two-byte spelling of "/", which UTF-8 allows only as the single byte 2f.
    QTest::newRow("overlong") << QByteArray("INPUT LABELS:\n0 \xc0\xaf\n\n") << E::NotUtf8 << QStringList{};
    // ed a0 80 would be U+D800, half of a UTF-16 pair and not a character.
    QTest::newRow("surrogate") << QByteArray("INPUT LABELS:\n0 \xed\xa0\x80\n\n") << E::NotUtf8 << QStringList{};
    QTest::newRow("above U+10FFFF") << QByteArray("INPUT LABELS:\n0 \xf4\x90\x80\x80\n\n") << E::NotUtf8
                                    << QStringList{};
    // The character lacks its third byte when the line ends, which is a fault. A character cut
    // only by the edge of a Feed is not: the UTF-8 label row in requests_data passes byte by byte.
    QTest::newRow("cut at line end") << QByteArray("INPUT LABELS:\n0 \xe2\x82\n\n") << E::NotUtf8 << QStringList{};
    // Bad bytes in a header fault the stream; they do not make an unknown block.
    QTest::newRow("in a header") << QByteArray("PING\xff:\n\n") << E::NotUtf8 << QStringList{};
}

void RemoteProtocolTest::streamFaults()
{
    QFETCH(QByteArray, stream);
    QFETCH(RequestParser::Error, error);
    QFETCH(QStringList, before);
    for (qsizetype piece : {0, 1, 4096}) {
        const Parsed parsed = Parse(stream, piece);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.requests, before);
    }
}

// Uses the parser directly because Parse stops at the first false. A fault is final: the valid
// PING in the second call is refused as well, and neither call adds a request.
void RemoteProtocolTest::nothingAfterAFault()
{
    RequestParser parser;
    std::vector<Request> out;
    QVERIFY(!parser.Feed("INPUT LABELS:\n0 \xff\n\n", out));
    QVERIFY(!parser.Feed("PING:\n\n", out));
    QVERIFY(out.empty());
}

void RemoteProtocolTest::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9d\x84\x9e") << true;
    // U+FFFF is a noncharacter but still well-formed UTF-8, so it passes.
    QTest::newRow("U+FFFF") << QByteArray("\xef\xbf\xbf") << true;
    // The highest code point. The next one, f4 90 80 80, would be U+110000 and is refused below.
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // c1 bf would spell U+007F in two bytes where one is enough.
    QTest::newRow("overlong two") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("overlong three") << QByteArray("\xe0\x80\x80") << false;
    QTest::newRow("overlong four") << QByteArray("\xf0\x80\x80\x80") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xbf\xbf") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // A lead byte of f5 would start at U+140000, beyond the last code point whatever follows.
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("truncated") << QByteArray("a\xe2\x82") << false;
    QTest::newRow("bad continuation") << QByteArray("\xe2\x28\xa1") << false;
}

void RemoteProtocolTest::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))), valid);
}

void RemoteProtocolTest::labelRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem"); // LabelProblemText, or empty for a usable name
    // The expected problem is stored as its text, with an empty string for a usable name, so
    // labelRules can compare it with the text that CheckLabel's result gives.
    const auto row = [](const char* what, const QString& name, LabelProblem problem = LabelProblem::None) {
        QTest::newRow(what) << name
                            << (problem == LabelProblem::None ? QString()
                                                              : QString::fromLatin1(LabelProblemText(problem)));
    };
    row("plain", QStringLiteral("Camera 1"));
    row("64 characters", QString(64, QLatin1Char('a')));
    row("65 characters", QString(65, QLatin1Char('a')), LabelProblem::TooLong);
    // U+1F3A5 takes two UTF-16 units, so this name is 128 units long in a QString and still within
    // the limit of 64 characters.
    row("64 non-BMP characters", QString::fromUcs4(std::u32string(64, U'\U0001F3A5').c_str(), 64));
    row("65 non-BMP characters", QString::fromUcs4(std::u32string(65, U'\U0001F3A5').c_str(), 65),
        LabelProblem::TooLong);
    row("empty", QString(), LabelProblem::Empty);
    row("newline", QStringLiteral("a\nb"), LabelProblem::ControlCharacter);
    // A string of length one that holds U+0000, not an empty string, so the problem is the control
    // character.
    row("NUL", QString(QChar(0)), LabelProblem::ControlCharacter);
    row("DEL", QStringLiteral("a\x7f"), LabelProblem::ControlCharacter);
    row("C1", QString(QChar(0x9B)), LabelProblem::ControlCharacter);
    // This name has no UTF-8 form, so labelRules checks only that IsValidLabel refuses it; the
    // reason given here is not compared.
    row("lone surrogate", QString(QChar(0xD800)), LabelProblem::NotUtf8);
    // Text conversions drop a byte-order mark at the start: the name would change.
    row("byte-order mark first", QStringLiteral("\uFEFFCamera"), LabelProblem::ByteOrderMark);
    row("byte-order mark alone", QStringLiteral("\uFEFF"), LabelProblem::ByteOrderMark);
    // What the window could not show as one readable line.
    row("line separator", QStringLiteral("Stage\u2028left"), LabelProblem::LineSeparator);
    row("paragraph separator", QStringLiteral("Stage left\u2029"), LabelProblem::LineSeparator);
    row("right-to-left override", QStringLiteral("\u202Etfel egatS"), LabelProblem::BidiControl);
    row("left-to-right embedding", QStringLiteral("a\u202Ab"), LabelProblem::BidiControl);
    row("pop directional formatting", QStringLiteral("a\u202Cb"), LabelProblem::BidiControl);
    row("left-to-right isolate", QStringLiteral("a\u2066b"), LabelProblem::BidiControl);
    row("pop directional isolate", QStringLiteral("a\u2069b"), LabelProblem::BidiControl);
    row("right-to-left mark", QStringLiteral("a\u200Fb"), LabelProblem::BidiControl);
    row("Arabic letter mark", QStringLiteral("a\u061Cb"), LabelProblem::BidiControl);
    row("zero-width space", QStringLiteral("Cam\u200Bera"), LabelProblem::Invisible);
    row("zero-width joiner", QStringLiteral("Cam\u200Dera"), LabelProblem::Invisible);
    // U+FEFF is reported as a byte-order mark only at the start of a name; anywhere else it is one
    // more invisible character.
    row("zero-width no-break space inside", QStringLiteral("Cam\uFEFFera"), LabelProblem::Invisible);
    row("word joiner", QStringLiteral("a\u2060"), LabelProblem::Invisible);
    row("invisible plus", QStringLiteral("a\u2064"), LabelProblem::Invisible);
    row("soft hyphen", QStringLiteral("Cam\u00ADera"), LabelProblem::Invisible);
    row("Mongolian vowel separator", QStringLiteral("a\u180E"), LabelProblem::Invisible);
    row("Hangul filler", QStringLiteral("\u3164"), LabelProblem::Invisible);
    row("interlinear annotation", QStringLiteral("a\uFFF9b\uFFFAc\uFFFB"), LabelProblem::Invisible);
    row("a space", QStringLiteral(" "), LabelProblem::OnlySpaces);
    row("no-break space", QString(QChar(0xA0)), LabelProblem::OnlySpaces);
    row("spaces of all kinds", QStringLiteral("\u3000\u2003 \u202F\u205F\u1680\u200A"), LabelProblem::OnlySpaces);
    // Spaces at either end are allowed and kept, as long as something visible is there too.
    row("spaces around a name", QStringLiteral(" Camera  1 "));
    row("thin space inside", QStringLiteral("10\u2009kHz"));
    row("Hebrew", QStringLiteral("\u05DE\u05E6\u05DC\u05DE\u05D4 1"));
    row("combining accent", QStringLiteral("Cafe\u0301"));
    // Every format character (Cf), and every other character shown as nothing.
    const auto ucs4
        = [](std::u32string_view text) { return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())); };
    row("left-to-right mark", QStringLiteral("a\u200Eb"), LabelProblem::BidiControl);
    // Both rules could apply here; the invisible character is reported ahead of "only spaces".
    row("space and a tag character", ucs4(U" \U000E0020"), LabelProblem::Invisible);
    row("hidden tag letters", ucs4(U"ok\U000E0072\U000E006D"), LabelProblem::Invisible);
    row("language tag", ucs4(U"a\U000E0001"), LabelProblem::Invisible);
    row("Arabic number sign (Cf)", QStringLiteral("\u0600 1"), LabelProblem::Invisible);
    row("musical format (Cf)", ucs4(U"a\U0001D173"), LabelProblem::Invisible);
    // Refused although the heart itself is visible: a single invisible character anywhere spoils
    // the name.
    row("variation selector", QStringLiteral("\u2764\uFE0F Live"), LabelProblem::Invisible);
    row("variation selector supplement", ucs4(U"a\U000E0100"), LabelProblem::Invisible);
    row("Mongolian variation selector", QStringLiteral("a\u180B"), LabelProblem::Invisible);
    row("combining grapheme joiner", QStringLiteral("a\u034F"), LabelProblem::Invisible);
    row("Khmer inherent vowel", QStringLiteral("a\u17B4"), LabelProblem::Invisible);
    row("Hangul choseong filler", QStringLiteral("\u115F"), LabelProblem::Invisible);
    row("halfwidth Hangul filler", QStringLiteral("a\uFFA0"), LabelProblem::Invisible);
    row("Braille blank", QStringLiteral("\u2800"), LabelProblem::Invisible);
    row("reserved default-ignorable", ucs4(U"a\U000E0FFF"), LabelProblem::Invisible);
    // A combining mark does not count as something visible by itself, while the accent on a letter
    // in "combining accent" above is fine.
    row("a space and a combining accent", QStringLiteral(" \u0301"), LabelProblem::OnlySpaces);
    row("Braille dots", QStringLiteral("\u2801\u2802"));
    row("Hangul syllable", QStringLiteral("\uD55C"));
    row("emoji", ucs4(U"\U0001F3A5 Live"));
    // The rules judge characters, not markup, so a name like this is usable and whatever displays
    // it has to treat it as plain text.
    row("markup", QStringLiteral("<img src=/dev/zero> &amp; <b>"));
}

void RemoteProtocolTest::labelRules()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    // The window's check on a QString and the protocol's check on UTF-8 must agree, or a name
    // taken from one side could be refused by the other.
    QCOMPARE(RoutingModel::IsValidLabel(name), problem.isEmpty());
    // A lone surrogate cannot be turned into UTF-8 unchanged, so CheckLabel would be given a
    // different name.
    if (name.isValidUtf16())
        QCOMPARE(QString::fromLatin1(LabelProblemText(CheckLabel(name.toStdString()))),
            problem.isEmpty() ? QStringLiteral("is a usable name") : problem);
}

void RemoteProtocolTest::listenAddress_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the address, or "error: " and part of the reason
    const auto row = [](const char* value, const char* expected) {
        QTest::newRow(value) << QString::fromUtf8(value) << QString::fromUtf8(expected);
    };
    // A port alone means loopback, not every interface; listening more widely takes an explicit
    // address.
    row("9990", "127.0.0.1:9990");
    row("1", "127.0.0.1:1");
    row("65535", "127.0.0.1:65535");
    row("0.0.0.0:9990", "0.0.0.0:9990");
    row("192.168.1.20:9990", "192.168.1.20:9990");
    row("255.255.255.255:9990", "255.255.255.255:9990");
    row("localhost:9990", "127.0.0.1:9990");
    row("[::1]:9990", "[::1]:9990");
    row("[::]:9990", "[::]:9990");
    row("[fe80::1:2]:9990", "[fe80::1:2]:9990");
    // The address is printed back in its short lower-case form, whatever spelling was given.
    row("[2001:DB8:0:0:0:0:0:1]:9990", "[2001:db8::1]:9990");
    // Ports.
    row("", "error: give a port");
    row("0", "error: from 1 to 65535");
    row("65536", "error: from 1 to 65535");
    row("09990", "error: from 1 to 65535");
    row("-1", "error: from 1 to 65535");
    row("+80", "error: from 1 to 65535");
    row(" 80", "error: from 1 to 65535");
    row("abc", "error: from 1 to 65535");
    row("1.2.3.4:", "error: from 1 to 65535");
    row("1.2.3.4:0", "error: from 1 to 65535");
    row("1.2.3.4:0x50", "error: from 1 to 65535");
    row("[::1]:70000", "error: from 1 to 65535");
    // IPv4 addresses that other readers take as something else, or as the
    // any-address when they fail.
    row("127.0.0.09:9990", "error: not an IP address");
    row("192.168.1.09:9990", "error: not an IP address");
    row("127.0.0.018:9990", "error: not an IP address");
    row("127.0.0.010:9990", "error: not an IP address");
    row("010.0.0.1:9990", "error: not an IP address");
    row("00.0.0.0:9990", "error: not an IP address");
    row("0x7f.0.0.1:9990", "error: not an IP address");
    row("0x7f000001:9990", "error: not an IP address");
    row("2130706433:9990", "error: not an IP address");
    row("10.1:9990", "error: not an IP address");
    row("10.0.1:9990", "error: not an IP address");
    row("1.2.3.4.5:9990", "error: not an IP address");
    row("1.2.3.:9990", "error: not an IP address");
    row(".1.2.3:9990", "error: not an IP address");
    row("1..2.3:9990", "error: not an IP address");
    row("256.0.0.1:9990", "error: not an IP address");
    row("1.2.3.256:9990", "error: not an IP address");
    row("1.2.3.1000:9990", "error: not an IP address");
    row("1.2.3.-1:9990", "error: not an IP address");
    row("1.2.3.4 :9990", "error: not an IP address");
    row("example.com:9990", "error: not an IP address");
    // Only the lower-case word is recognised as a name; no other host name is looked up.
    row("LOCALHOST:9990", "error: not an IP address");
    // An empty address before the colon is an error and does not fall back to loopback as a bare
    // port does.
    row(":9990", "error: address before ':' is missing");
    // IPv6.
    row("::1:9990", "error: in brackets");
    row("[::1:9990", "error: in brackets");
    row("[::1]", "error: give the port after the address");
    row("[::1]9990", "error: give the port after the address");
    row("[]:9990", "error: not an IPv6 address");
    row("[1.2.3.4]:9990", "error: not an IPv6 address");
    row("[::1%lo]:9990", "error: not an IPv6 address");
    // A reason stays one line whatever the value holds.
    row("10.0.0.1\n:9990", "error: not an IP address");
    row("[1::2::3]:9990", "error: not an IPv6 address");
    row("[1:2:3:4:5:6:7:8:9]:9990", "error: not an IPv6 address");
    row("[1:2:3:4:5:6:7]:9990", "error: not an IPv6 address");
    row("[12345::1]:9990", "error: not an IPv6 address");
    row("[::g]:9990", "error: not an IPv6 address");
    // The IPv4 tail of an IPv6 address follows the same rule against leading zeros.
    row("[::ffff:1.2.3.04]:9990", "error: not an IPv6 address");
    row("[localhost]:9990", "error: not an IPv6 address");
    // Eight groups are already complete, so "::" has nothing left to stand for.
    row("[1:2:3:4:5:6:7:8::]:9990", "error: not an IPv6 address");
    row("[::0x1]:9990", "error: not an IPv6 address");
    // An IPv4 address in IPv6 form: no IPv6 socket listens there.
    row("[::ffff:192.168.1.20]:9990", "error: write it as 192.168.1.20:PORT");
    row("[::ffff:0.0.0.0]:9990", "error: write it as 0.0.0.0:PORT");
    // Every interface only as written so.
    row("[0::0]:9990", "error: as [::]");
    row("[0:0:0:0:0:0:0:0]:9990", "error: as [::]");
}

void RemoteProtocolTest::listenAddress()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QString error;
    const auto parsed = ParseListenAddress(value, &error);
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY(!parsed);
        // The reason must quote the value as given, with a newline shown as \x0A. The value is
        // copied first because replace changes the string in place.
        QVERIFY2(error.startsWith(QStringLiteral("--listen \"%1\": ").arg(QString(value).replace("\n", "\\x0A"))),
            qPrintable(error));
        // mid(7) drops the row's "error: " marker and leaves the part of the reason to look for.
        QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));
    } else {
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->ToString(), expected);
    }
}

void RemoteProtocolTest::allowList_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the list as read, or "error: " and part of the reason
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("refused");
    const auto row = [](const char* value, const char* expected, const QStringList& allowed = {},
                         const QStringList& refused = {}) {
        QTest::newRow(value) << QString::fromUtf8(value) << QString::fromUtf8(expected) << allowed << refused;
    };
    row("192.168.10.0/24,10.0.0.5,127.0.0.1", "192.168.10.0/24,10.0.0.5/32,127.0.0.1/32",
        {"192.168.10.0", "192.168.10.255", "10.0.0.5", "127.0.0.1", "::ffff:192.168.10.7"},
        {"192.168.11.1", "10.0.0.4", "10.0.0.6", "127.0.0.2", "::1", "::ffff:10.0.0.4"});
    row("127.0.0.1/32", "127.0.0.1/32", {"127.0.0.1"}, {"127.0.0.2"});
    // Covers all of IPv4 but no IPv6 peer, so ::1 stays out.
    row("0.0.0.0/0", "0.0.0.0/0", {"1.2.3.4", "255.255.255.255"}, {"::1"});
    // A prefix that ends inside a byte: the ninth bit splits the second number into 0 to 127 and
    // 128 to 255.
    row("10.0.0.0/9", "10.0.0.0/9", {"10.127.255.255"}, {"10.128.0.0"});
    row("::1,fd00::/8", "::1/128,fd00::/8", {"::1", "fd12:3456::1"}, {"::2", "fe00::1", "127.0.0.1"});
    row("[::1]", "::1/128", {"::1"}, {"127.0.0.1"});
    // The mapped form is turned into IPv4 and its prefix reduced by the 96 leading bits: 120 - 96
    // = 24.
    row("::ffff:10.0.0.0/120", "10.0.0.0/24", {"10.0.0.9", "::ffff:10.0.0.9"}, {"10.0.1.9"});
    row("::1:1,::/8", "::0.1.0.1/128,::/8", {"::1:1", "0:ff::"}, {"0.1.0.1", "100::", "::ffff:1.2.3.4"});
    row("2001:db8::/33", "2001:db8::/33", {"2001:db8:7fff::1"}, {"2001:db8:8000::1"});
    row("", "error: give one address");
    row("10.0.0.5,", "error: an empty entry");
    row(",10.0.0.5", "error: an empty entry");
    row("10.0.0.5,,10.0.0.6", "error: an empty entry");
    row("10.0.0.5,\n\u2028", "error: not an IPv4 or IPv6 address");
    // Spaces after the comma are not trimmed; they make the entry invalid.
    row("10.0.0.5, 10.0.0.6", "error: not an IPv4 or IPv6 address");
    row("10.0.0.05", "error: not an IPv4 or IPv6 address");
    row("010.0.0.5", "error: not an IPv4 or IPv6 address");
    row("10.0.0.300", "error: not an IPv4 or IPv6 address");
    row("10.0.5", "error: not an IPv4 or IPv6 address");
    row("10.0.0.5.1", "error: not an IPv4 or IPv6 address");
    row("example.com", "error: not an IPv4 or IPv6 address");
    row("::1%lo", "error: not an IPv4 or IPv6 address");
    row("1:2:3:4:5:6:7:8::", "error: not an IPv4 or IPv6 address");
    // Here "::" stands for just one group of zeros, which is accepted; with eight groups before
    // it, as in the row above, it is not.
    row("1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0/128", {"1:2:3:4:5:6:7:0"}, {"1:2:3:4:5:6:7:1"});
    row("10.0.0.0/", "error: the prefix must be a number from 0 to 32");
    row("10.0.0.0/33", "error: the prefix must be a number from 0 to 32");
    row("10.0.0.0/08", "error: the prefix must be a number from 0 to 32");
    row("10.0.0.0/-1", "error: the prefix must be a number from 0 to 32");
    row("10.0.0.0/8/8", "error: the prefix must be a number from 0 to 32");
    row("::/129", "error: the prefix must be a number from 0 to 128");
    row("192.168.10.5/24", "error: bits set beyond its prefix /24");
    row("fd00::1/8", "error: bits set beyond its prefix /8");
}

void RemoteProtocolTest::allowList()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, refused);
    QString error;
    const auto parsed = ParseAllowList(value, &error);
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY(!parsed);
        QVERIFY2(error.startsWith(QStringLiteral("--allow \"%1\": ")
                                      .arg(QString(value).replace("\n", "\\x0A").replace(QChar(0x2028), "\\u2028"))),
            qPrintable(error));
        QVERIFY2(error.contains(expected.mid(7)), qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        // There is no list to look at after a refusal; the checks below dereference `parsed`.
        return;
    }
    QVERIFY2(parsed, qPrintable(error));
    QCOMPARE(parsed->ToString(), expected);
    for (const QString& peer : allowed) {
        const QHostAddress address(peer);
        QVERIFY2(!address.isNull() && parsed->Allows(address), qPrintable(peer));
    }
    for (const QString& peer : refused) {
        const QHostAddress address(peer);
        // A mistyped peer in a row would give a null address, which might be refused for that
        // reason alone; the null check makes such a row fail.
        QVERIFY2(!address.isNull() && !parsed->Allows(address), qPrintable(peer));
    }
}

// Provides main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(RemoteProtocolTest)
#include "test_remote_protocol.moc"
