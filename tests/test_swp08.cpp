// The SW-P-08 messages: framing, the stream decoder, the commands a router
// reads and the answers it builds, against byte vectors.

#include "remote/swp08_codec.h"

#include <QByteArray>
#include <QTest>

using namespace corvane::remote::swp08;

namespace {

// fromHex() skips characters that are not hex digits, so the vectors may be grouped with spaces.
// Building from the iterators turns each char into an unsigned byte, 0xf2 staying 0xf2.
Bytes Hex(const char* hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// Gives lower-case pairs with one space between them. Expected strings that are compared with it
// directly must be written in just that form.
QByteArray ToHex(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' ');
}

// The decoder's output as text: "M:0201000204", "A", "N", "B", space-separated.
QByteArray Describe(const std::vector<Received>& events)
{
    QList<QByteArray> parts;
    for (const Received& e : events) {
        switch (e.kind) {
        case Received::Message:
            // The spaces are taken out so that each event is one word, as a space is what
            // separates events.
            parts << "M:" + ToHex(e.data).replace(' ', "");
            break;
        case Received::Ack:
            parts << "A";
            break;
        case Received::Nak:
            parts << "N";
            break;
        case Received::Bad:
            parts << "B";
            break;
        }
    }
    return parts.join(' ');
}

} // namespace

// QTest runs a slot once for each row that the slot of the same name ending in _data adds. The two
// overlong and name tests have no table and run once.
class TestSwp08 : public QObject {
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void decode_data();
    void decode();
    void overlongMessageIsBadAndTheNextOneIsRead();
    void readCommand_data();
    void readCommand();
    void answers_data();
    void answers();
    void namesAreCutAndPadded();
};

void TestSwp08::frame_data()
{
    // `data` is written without spaces because frame() compares it with Describe()'s output;
    // `wire` is in ToHex() form. On the wire come 10 02, the data, the count, the checksum and 10
    // 03. The checksum brings the sum of data and count to 0 modulo 256: 02+01+00+02+04+05 = 0e,
    // and 100 - 0e = f2.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    // Source 5 to destination 3 on level 2 of matrix 1.
    QTest::newRow("connect") << QByteArray("0201000204") << QByteArray("10 02 02 01 00 02 04 05 f2 10 03");
    // The count is 3 and the sum takes 10 once: doubling happens after both are worked out.
    // 02+10+03+03 = 18 gives the checksum e8.
    QTest::newRow("DLE in the data doubled") << QByteArray("021003") << QByteArray("10 02 02 10 10 03 03 e8 10 03");
    // 0x04 0x00 0x00 0x10 0x03: destination 17 from source 4, as connected.
    QTest::newRow("DLE before 03 in the data")
        << QByteArray("0400001003") << QByteArray("10 02 04 00 00 10 10 03 05 e4 10 03");
    // Sum 0xEB + BTC 0x05 = 0xF0: the checksum is 0x10 and is doubled too.
    QTest::newRow("DLE as the checksum") << QByteArray("04000000e7")
                                         << QByteArray("10 02 04 00 00 00 e7 05 10 10 10 03");
    // Sixteen data bytes: BTC is 0x10 and is doubled.
    QTest::newRow("DLE as the count") << QByteArray("16000e000102030405060708090a0b0c")
                                      << QByteArray(
                                             "10 02 16 00 0e 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 10 10 7e 10 03");
}

void TestSwp08::frame()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    const Bytes framed = Frame(Hex(data.constData()));
    QCOMPARE(ToHex(framed), wire);

    // And back, whole or a byte at a time.
    for (const std::size_t piece : {framed.size(), std::size_t(1)}) {
        // A fresh decoder for each piece size. In the second pass each DLE and the byte after it
        // arrive in different Feed() calls, so the decoder has to remember the DLE between them.
        Decoder decoder;
        std::vector<Received> out;
        for (std::size_t at = 0; at < framed.size(); at += piece)
            decoder.Feed(std::span(framed).subspan(at, std::min(piece, framed.size() - at)), out);
        // Exactly one event is expected, so a stray Bad beside the right message would fail as
        // well.
        QCOMPARE(Describe(out), "M:" + data);
    }
}

void TestSwp08::decode_data()
{
    // The spaces in `stream` only group the bytes for the reader; decode() removes them.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("events");
    QTest::newRow("one message") << QByteArray("10020201000204 05f2 1003") << QByteArray("M:0201000204");
    QTest::newRow("ACK and NAK") << QByteArray("1006 1015") << QByteArray("A N");
    // Bytes outside a message give no event at all, not even a Bad for the 10 03 that has no start
    // before it.
    QTest::newRow("garbage around") << QByteArray("ff 00 03 10 03 10 10 10020201000204 05f2 1003 41 42")
                                    << QByteArray("M:0201000204");
    QTest::newRow("two in a row, ACK between")
        << QByteArray("1002 1500 02e9 1003 1006 10020201000204 05f2 1003") << QByteArray("M:1500 A M:0201000204");
    // The bytes are 04 00 00 10 10 03 05 e4. Read from the left, 10 10 is one data byte and the 03
    // after it is plain data. A decoder that looked for 10 03 anywhere would end the message
    // there.
    QTest::newRow("stuffed DLE before 03") << QByteArray("1002 04000010 1003 05e4 1003") << QByteArray("M:0400001003");
    QTest::newRow("wrong checksum") << QByteArray("10020201000204 05f3 1003") << QByteArray("B");
    // The checksum fits the wrong count (02+01+00+02+04+06 = 0f, and 100 - 0f = f1), so only a
    // check of the count itself can refuse this one.
    QTest::newRow("wrong count") << QByteArray("10020201000204 06f1 1003") << QByteArray("B");
    // One byte cannot be both count and checksum. The decoder has to check the length before it
    // looks at the last two bytes.
    QTest::newRow("too short") << QByteArray("1002 00 1003") << QByteArray("B");
    QTest::newRow("empty") << QByteArray("1002 1003") << QByteArray("B");
    // A start marker inside a message ends the old one as Bad and begins the new one, so the good
    // message is not lost with the broken one.
    QTest::newRow("cut by the next message")
        << QByteArray("1002 0201 1002 0201000204 05f2 1003") << QByteArray("B M:0201000204");
    // A DLE inside a message must be followed by 10, 02 or 03. Here 41 follows, and the message
    // gives one Bad, not a second one at its end. The ACK behind it is still read.
    QTest::newRow("DLE and junk inside") << QByteArray("1002 0201 1041 0204 05f2 1003 1006") << QByteArray("B A");
    // No event: the message is not bad, only unfinished, and the rest could come in a later
    // Feed().
    QTest::newRow("cut at the end of the stream") << QByteArray("1002 02010002") << QByteArray("");
    // Count and checksum agree (both 0), yet a message without even a command byte is refused.
    QTest::newRow("no data, count 0") << QByteArray("1002 0000 1003 1006") << QByteArray("B A");
    // A lone DLE between messages is skipped; the message after it is read.
    QTest::newRow("stray DLE before a message")
        << QByteArray("10 10020201000204 05f2 1003") << QByteArray("M:0201000204");
    QTest::newRow("stray DLEs before ACK") << QByteArray("10 10 1006") << QByteArray("A");
    QTest::newRow("DLE and junk before a message")
        << QByteArray("10 41 10020201000204 05f2 1003") << QByteArray("M:0201000204");
}

void TestSwp08::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, events);
    const Bytes bytes = Hex(stream.replace(' ', "").constData());
    // Whole, by single bytes and by threes: the events must not depend on how the stream was cut
    // up.
    for (const std::size_t piece : {bytes.size(), std::size_t(1), std::size_t(3)}) {
        Decoder decoder;
        std::vector<Received> out;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            decoder.Feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)), out);
        // QVERIFY2 is used in place of QCOMPARE so that a failure also names the piece size.
        QVERIFY2(Describe(out) == events,
            qPrintable(QStringLiteral("in pieces of %1: %2").arg(piece).arg(QString::fromLatin1(Describe(out)))));
    }
}

void TestSwp08::overlongMessageIsBadAndTheNextOneIsRead()
{
    // 300 data bytes, one of them a doubled DLE, then a good message: after
    // the long one's end, or cutting it short.
    for (const bool ended : {true, false}) {
        Bytes stream{kDle, kStx};
        // The DLE is at index 280, past the 255 data bytes a message may have. Doubled DLEs must
        // still be read as pairs when the message is already too long, or its end could be
        // mistaken.
        for (int i = 0; i < 300; ++i)
            stream.push_back(i == 280 ? kDle : 0x41);
        // 2 skips the start marker and 281 the data up to and including the DLE at index 280, so
        // the second DLE lands right behind the first.
        stream.insert(stream.begin() + 2 + 281, kDle);
        if (ended) {
            // 0x2c is the low byte of the length: 300 - 256 = 44.
            for (const std::uint8_t b : {std::uint8_t(0x2c), std::uint8_t(0x00), kDle, kEtx})
                stream.push_back(b);
        }
        const Bytes next = Frame(Hex("0201000204"));
        stream.insert(stream.end(), next.begin(), next.end());

        Decoder decoder;
        std::vector<Received> out;
        decoder.Feed(stream, out);
        // One Bad for the whole long message, whether it ends by itself or is cut by the next
        // start.
        QCOMPARE(Describe(out), QByteArray("B M:0201000204"));
        QVERIFY(!decoder.InMessage());
    }
}

void TestSwp08::readCommand_data()
{
    // For Malformed and Unsupported rows the columns after `kind` are only fillers: readCommand()
    // returns before it compares them. In the standard form the second data byte holds the matrix
    // in its high half and the level in its low half.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("matrix");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("nameLength");

    QTest::newRow("connect") << QByteArray("0201000204") << int(Command::Connect) << false << 0 << 1 << 2 << 4 << 0;
    // Destination 1 x 128 + 5, source 2 x 128 + 6, bit 3 of the multiplier not read; matrix 3, level 15.
    QTest::newRow("connect, multiplier") << QByteArray("023f1a0506") << int(Command::Connect) << false << 3 << 15 << 133
                                         << 262 << 0;
    // Bit 7 of the multiplier is not read either.
    QTest::newRow("connect, multiplier bit 7")
        << QByteArray("02009a0506") << int(Command::Connect) << false << 0 << 0 << 133 << 262 << 0;
    QTest::newRow("interrogate") << QByteArray("01000007") << int(Command::Interrogate) << false << 0 << 0 << 7 << 0
                                 << 0;
    QTest::newRow("interrogate too short")
        << QByteArray("01217f") << int(Command::Malformed) << false << 0 << 0 << 0 << 0 << 0;
    // The multiplier 0x50 has 5 in its high half: 5 x 128 + 0x3c (60) = 700. 0x21 is matrix 2,
    // level 1.
    QTest::newRow("interrogate 700") << QByteArray("0121503c") << int(Command::Interrogate) << false << 2 << 1
                                     << 5 * 128 + 0x3c << 0 << 0;
    // The extended form gives matrix and level a byte each, so level 19 fits, and sends numbers as
    // two bytes, high byte first: 0x012b = 299, 0x01f3 = 499. There is no multiplier.
    QTest::newRow("extended connect") << QByteArray("820013012b01f3") << int(Command::Connect) << true << 0 << 19 << 299
                                      << 499 << 0;
    QTest::newRow("extended interrogate")
        << QByteArray("8105000100") << int(Command::Interrogate) << true << 5 << 0 << 256 << 0 << 0;
    QTest::newRow("tally dump") << QByteArray("1500") << int(Command::TallyDump) << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("extended tally dump") << QByteArray("950102") << int(Command::TallyDump) << true << 1 << 2 << 0 << 0
                                         << 0;
    // The last byte is a code for the name length, not the length: 02 stands for 12 characters
    // here, 04 for 32 and 01 for 8 in the rows below.
    QTest::newRow("source names, 12") << QByteArray("640002") << int(Command::SourceNames) << false << 0 << 0 << 0 << 0
                                      << 12;
    QTest::newRow("source names, 32") << QByteArray("641304") << int(Command::SourceNames) << false << 1 << 3 << 0 << 0
                                      << 32;
    // The second byte is 0x15, yet level 0 is expected: for destination names only the matrix half
    // is read.
    QTest::newRow("destination names, 8")
        << QByteArray("661501") << int(Command::DestinationNames) << false << 1 << 0 << 0 << 0 << 8;
    // The length has to match exactly. One byte short and, in the next row, one byte over are both
    // refused.
    QTest::newRow("connect too short") << QByteArray("02010002") << int(Command::Malformed) << false << 0 << 0 << 0 << 0
                                       << 0;
    QTest::newRow("connect too long") << QByteArray("020100020400") << int(Command::Malformed) << false << 0 << 0 << 0
                                      << 0 << 0;
    QTest::newRow("extended connect short")
        << QByteArray("820013012b01") << int(Command::Malformed) << true << 0 << 0 << 0 << 0 << 0;
    // A destination or source byte holds 0 to 127 (the rest is in the multiplier).
    QTest::newRow("connect, destination bit 7")
        << QByteArray("0201008204") << int(Command::Malformed) << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("connect, source bit 7")
        << QByteArray("0201000284") << int(Command::Malformed) << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("interrogate, destination bit 7")
        << QByteArray("01000087") << int(Command::Malformed) << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("names, unknown length")
        << QByteArray("640007") << int(Command::Malformed) << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("protect interrogate") << QByteArray("0a000003") << int(Command::Unsupported) << false << 0 << 0 << 0
                                         << 0 << 0;
    QTest::newRow("unknown") << QByteArray("d0") << int(Command::Unsupported) << true << 0 << 0 << 0 << 0 << 0;
}

void TestSwp08::readCommand()
{
    QFETCH(QByteArray, data);
    QFETCH(int, kind);
    const Command c = ReadCommand(Hex(data.constData()));
    QCOMPARE(int(c.kind), kind);
    // The code is kept for commands that could not be read too, so it is checked before the early
    // return.
    QCOMPARE(c.code, Hex(data.constData()).front());
    if (kind == Command::Malformed || kind == Command::Unsupported)
        return;
    QTEST(c.extended, "extended");
    QTEST(c.matrix, "matrix");
    QTEST(c.level, "level");
    QTEST(c.destination, "destination");
    QTEST(c.source, "source");
    QTEST(c.nameLength, "nameLength");
}

void TestSwp08::answers_data()
{
    // The answers are built here while the table is filled, and answers() only compares the text.
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("tally") << ToHex(BuildTally(false, false, 0, 0, 2, 4)) << QByteArray("03 00 00 02 04");
    QTest::newRow("connected, matrix 1 level 2")
        << ToHex(BuildTally(true, false, 1, 2, 2, 4)) << QByteArray("04 12 00 02 04");
    // 300 = 2 x 128 + 0x2c and 500 = 3 x 128 + 0x74, so the multiplier is 0x23, the destination's
    // part in the high half.
    QTest::newRow("connected, multiplier")
        << ToHex(BuildTally(true, false, 0, 0, 300, 500)) << QByteArray("04 00 23 2c 74");
    // All the numbers would fit the standard form; the flag alone asks for the extended one, 84 in
    // place of 04.
    QTest::newRow("connected, extended asked")
        << ToHex(BuildTally(true, true, 0, 3, 299, 499)) << QByteArray("84 00 03 01 2b 01 f3");
    // Three multiplier bits reach 7 x 128 + 127 = 1023. Destination 1024 is one past that, so the
    // extended form is used though it was not asked for.
    QTest::newRow("tally past the standard range")
        << ToHex(BuildTally(false, false, 0, 0, 1024, 1)) << QByteArray("83 00 00 04 00 00 01");
    const int three[] = {19, 20, 21};
    // After the matrix and level byte come the number of sources (3), the first destination (9)
    // and one byte for each source. The destinations after the first are implied by the order.
    QTest::newRow("tally dump, bytes") << ToHex(BuildTallyDump(false, 0, 0, 9, three))
                                       << QByteArray("16 00 03 09 13 14 15");
    const int eight[] = {0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("tally dump of eight, matrix 2 level 1")
        << ToHex(BuildTallyDump(false, 2, 1, 0, eight)) << QByteArray("16 21 08 00 00 01 02 03 04 05 06 07");
    const int wide[] = {7, 300};
    // 300 does not fit in a byte, and one such source turns the whole dump into words: command 17,
    // with the first destination and the 7 in two bytes as well.
    QTest::newRow("tally dump, words") << ToHex(BuildTallyDump(false, 0, 0, 0, wide))
                                       << QByteArray("17 00 02 00 00 00 07 01 2c");
    const int past[] = {255, 256};
    QTest::newRow("tally dump of source 256, words")
        << ToHex(BuildTallyDump(false, 0, 0, 0, past)) << QByteArray("17 00 02 00 00 00 ff 01 00");
    QTest::newRow("tally dump, extended")
        << ToHex(BuildTallyDump(true, 0, 0, 0, wide)) << QByteArray("97 00 00 02 00 00 00 07 01 2c");
}

void TestSwp08::answers()
{
    QFETCH(QByteArray, built);
    QTEST(built, "data");
}

void TestSwp08::namesAreCutAndPadded()
{
    const std::vector<std::vector<std::uint8_t>> names{{'C', 'A', 'M', ' ', '1'}, {'L', 'o', 'n', 'g', 'e', 'r'}};
    // Length code 0 gives four characters to a name, so "CAM 1" loses its last one and "Longer"
    // its last two. The 02 before the names is how many follow.
    QCOMPARE(ToHex(BuildNames(false, 0, 0, 0, 0, names)), QByteArray("6a 00 00 00 00 02 43 41 4d 20 4c 6f 6e 67"));
    // Length code 1 gives eight characters, filled up with spaces (20). The first argument selects
    // 6b in place of 6a, and in this form the level 5 passed in is not sent: the second byte is
    // 10, matrix 1 alone.
    QCOMPARE(ToHex(BuildNames(true, 1, 5, 1, 8, names)),
        QByteArray("6b 10 01 00 08 02 43 41 4d 20 31 20 20 20 4c 6f 6e 67 65 72 20 20"));

    // As many 32-character names as fit in one message (255 data bytes).
    const std::vector<std::vector<std::uint8_t>> many(8, std::vector<std::uint8_t>(40, 'x'));
    const Bytes data = BuildNames(false, 0, 0, 4, 0, many);
    // Six bytes come before the names: 6 + 7 x 32 = 230 fits in 255, while an eighth name would
    // make 262.
    QCOMPARE(NamesPerMessage(32), 7);
    // The count byte must tell the names really sent, 7, not the 8 passed in.
    QCOMPARE(data[5], std::uint8_t(7));
    QCOMPARE(data.size(), std::size_t(6 + 7 * 32));
    QVERIFY(data.size() <= kMaxData);
}

// The codec works on bytes alone, with no timers or event loop, so no application object is
// created.
QTEST_APPLESS_MAIN(TestSwp08)
#include "test_swp08.moc"
