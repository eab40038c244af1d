#pragma once

// A router-protocol client for the tests: a real TCP socket on loopback that
// collects what the server sends and cuts it into blocks.

#include <QByteArray>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <array>

class RemoteClient {
public:
    // `from`: the loopback address the client connects from (127.0.0.2 plays
    // another machine).
    explicit RemoteClient(quint16 port, const QHostAddress& from = {})
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(
            &socket, &QTcpSocket::connected, [this] { socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        if (!from.isNull() && !socket.bind(from, 0))
            qWarning() << "cannot bind a client to" << from.toString();
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // The next block the server sent, without its empty line, e.g. "ACK" or
    // "VIDEO OUTPUT ROUTING:\n4 2"; "(nothing)" when none came in time.
    // Once the test has failed, nothing more is waited for.
    QString Next(int timeoutMs = 10000)
    {
        if (QTest::currentTestFailed())
            timeoutMs = 0;
        (void)QTest::qWaitFor([&] { return received.contains("\n\n"); }, timeoutMs);
        const qsizetype end = received.indexOf("\n\n");
        if (end < 0)
            return QStringLiteral("(nothing)");
        const QString block = QString::fromUtf8(received.left(end));
        received.remove(0, end + 2);
        Follow({block});
        return block;
    }

    QStringList Next(int count, int timeoutMs)
    {
        QStringList blocks;
        for (int i = 0; i < count; ++i)
            blocks << Next(timeoutMs);
        return blocks;
    }

    void Send(const QByteArray& bytes) { socket.write(bytes); }

    // Everything the server sends before the answer to a request sent now:
    // the server answers in order, so what comes before it is all that was
    // sent so far.
    QStringList Sync()
    {
        Send("PROTOCOL PREAMBLE:\n\n");
        QStringList blocks;
        for (;;) {
            const QString block = Next();
            if (block == QLatin1String("(nothing)")) {
                blocks << block;
                return blocks;
            }
            if (block.startsWith(QLatin1String("PROTOCOL PREAMBLE:")) && !blocks.isEmpty()
                && blocks.back() == QLatin1String("ACK")) {
                blocks.removeLast();
                return blocks;
            }
            blocks << block;
        }
    }

    // What this client knows of the routing (source input of each output, -1
    // free) and whether the unit is there, from the blocks it has taken with
    // Next() so far: the dump and the updates.
    void Follow(const QStringList& blocks)
    {
        static const QRegularExpression line(QStringLiteral("^(\\d+) (-?\\d+)$"));
        for (const QString& block : blocks) {
            const QStringList lines = block.split(QLatin1Char('\n'));
            if (lines.first() == QLatin1String("VIDEOHUB DEVICE:"))
                present = !lines.contains(QStringLiteral("Device present: false"));
            if (lines.first() != QLatin1String("VIDEO OUTPUT ROUTING:"))
                continue;
            for (const QString& text : lines.mid(1)) {
                const auto match = line.match(text);
                if (match.hasMatch() && match.captured(1).toInt() < 8)
                    routing[match.captured(1).toInt()] = match.captured(2).toInt();
            }
        }
    }

    bool WaitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
    std::array<int, 8> routing{-2, -2, -2, -2, -2, -2, -2, -2}; // -2: not heard of yet
    bool present = false;
};
