#pragma once

// An SW-P-08 client for the tests: a real TCP socket on loopback that
// collects what the server sends and cuts it into ACK, NAK and messages.

#include "remote/swp08_codec.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <array>
#include <deque>

class Swp08Client {
public:
    // `from`: the loopback address the client connects from (127.0.0.2 plays
    // another machine).
    explicit Swp08Client(quint16 port, const QHostAddress& from = {})
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = socket.readAll();
            raw += bytes;
            std::vector<corvane::remote::swp08::Received> got;
            decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())),
                got);
            for (const auto& r : got)
                events.push_back(Describe(r));
        });
        if (!from.isNull() && !socket.bind(from, 0))
            qWarning() << "cannot bind a client to" << from.toString();
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    static QString Hex(const corvane::remote::swp08::Bytes& bytes)
    {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex(' '));
    }

    // "ACK", "NAK", "BAD", or a message's data as hex ("03 00 00 02 04").
    static QString Describe(const corvane::remote::swp08::Received& r)
    {
        switch (r.kind) {
        case corvane::remote::swp08::Received::Ack:
            return QStringLiteral("ACK");
        case corvane::remote::swp08::Received::Nak:
            return QStringLiteral("NAK");
        case corvane::remote::swp08::Received::Bad:
            return QStringLiteral("BAD");
        case corvane::remote::swp08::Received::Message:
            break;
        }
        return Hex(r.data);
    }

    // Sends the message with `data` (hex), framed, once connected.
    void SendData(const char* hex)
    {
        if (socket.state() != QAbstractSocket::ConnectedState)
            (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
        const QByteArray data = QByteArray::fromHex(hex);
        const auto wire = corvane::remote::swp08::Frame(
            std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
        socket.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
    }
    void SendWire(const QByteArray& hex) { socket.write(QByteArray::fromHex(hex)); }

    // The next thing the server sent; "(nothing)" when none came in time.
    // Once the test has failed, nothing more is waited for.
    QString Next(int timeoutMs = 10000)
    {
        if (QTest::currentTestFailed())
            timeoutMs = 0;
        (void)QTest::qWaitFor([&] { return !events.empty(); }, timeoutMs);
        if (events.empty())
            return QStringLiteral("(nothing)");
        const QString e = events.front();
        events.pop_front();
        Follow(e);
        return e;
    }
    QStringList Next(int count, int timeoutMs)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << Next(timeoutMs);
        return out;
    }

    // Everything the server sent before the answer to a tally dump request
    // sent now; the answer goes into `dumped`.
    QStringList Sync()
    {
        SendData("1500");
        QStringList before;
        for (;;) {
            const QString e = Next();
            if (e == QLatin1String("(nothing)") || e.startsWith(QLatin1String("16 00 08 00"))) {
                if (!before.isEmpty() && before.back() == QLatin1String("ACK"))
                    before.removeLast();
                return before;
            }
            before << e;
        }
    }

    // What this client knows of the routing (source of destinations 0-7, 8
    // none): in `routing` from the tallies and connected messages it has
    // taken with Next(), in `dumped` from the last tally dump.
    void Follow(const QString& e)
    {
        const QByteArray d = QByteArray::fromHex(e.toLatin1());
        if (d.size() == 5 && (d[0] == 0x03 || d[0] == 0x04) && d[1] == 0 && d[2] == 0 && d[3] < 8)
            routing[static_cast<std::size_t>(d[3])] = d[4];
        if (d.size() == 12 && d[0] == 0x16 && d[1] == 0 && d[2] == 8 && d[3] == 0) {
            for (int o = 0; o < 8; ++o)
                dumped[static_cast<std::size_t>(o)] = d[4 + o];
        }
    }

    bool WaitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray raw;
    corvane::remote::swp08::Decoder decoder;
    std::deque<QString> events;
    std::array<int, 8> routing{-2, -2, -2, -2, -2, -2, -2, -2}; // -2: not heard of yet
    std::array<int, 8> dumped{-2, -2, -2, -2, -2, -2, -2, -2};
};
