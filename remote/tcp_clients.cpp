#include "remote/tcp_clients.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace corvane::remote::tcp {

namespace {

// Requests are read in small pieces, and a client's requests wait while this
// much of our output is waiting for it: its answers stay far below the drop
// limit however fast it asks.
constexpr qint64 kReadPiece = 1024;
constexpr qint64 kPauseOutput = 256 * 1024;
// What Qt keeps of a client's unread requests; the rest waits in the system.
constexpr qint64 kReadBuffer = 64 * 1024;
// How long a closed client's last answers may take to leave.
constexpr int kFlushOnCloseMs = 30000;

// The system holds the end of the peer's stream and nothing before it: the
// peer has closed its side (or the whole connection). Qt finds this on its
// next read, and then closes the socket, writing nothing more.
bool PeerFinished(const QTcpSocket& socket)
{
#if defined(Q_OS_UNIX)
    char byte = 0;
    return ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#else
    Q_UNUSED(socket);
    return false;
#endif
}

// A peer that vanishes without a word (power cut, cable pulled, a NAT
// forgetting the connection) is found within about a minute: probes after
// 30 s of silence, every 10 s, 3 unanswered end it; output unacknowledged
// for 60 s ends it too (probes are not sent while output waits).
void KeepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(socket.socketDescriptor());
    const int idle = 30;
    const int interval = 10;
    const int count = 3;
    const unsigned int userTimeoutMs = 60000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

} // namespace

bool Listen(QTcpServer& server, const ListenAddress& where, QString* error)
{
    // Qt's Any is IPv4 and IPv6 where the system allows (its AnyIPv6 would be
    // IPv6 alone).
    const QHostAddress address
        = where.address == QHostAddress::AnyIPv6 ? QHostAddress(QHostAddress::Any) : where.address;
    if (server.listen(address, where.port))
        return true;
    if (error)
        *error = QCoreApplication::translate("TcpClients", "cannot listen on %1: %2")
                     .arg(where.ToString(), server.errorString());
    return false;
}

ListenAddress Address(const QTcpServer& server)
{
    // Qt's dual-stack Any reads as "::".
    const QHostAddress address = server.serverAddress();
    return ListenAddress{
        address == QHostAddress::Any ? QHostAddress(QHostAddress::AnyIPv6) : address, server.serverPort()};
}

QString Peer(const QTcpSocket& socket)
{
    const QHostAddress address = socket.peerAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(socket.peerPort());
}

bool IsLocalTool(const QHostAddress& address)
{
    return address == QHostAddress::LocalHost || address == QHostAddress::LocalHostIPv6;
}

bool HungUp(const QTcpSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return true;
#if defined(Q_OS_UNIX)
    char byte = 0;
    const auto got = ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0)
        return socket.bytesAvailable() == 0;
    if (got < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
#endif
    return false;
}

Admission Admit(const std::vector<Place>& taken, const QHostAddress& address, int maxClients, int perAddress)
{
    const auto from = [&taken](const QHostAddress& a) {
        return static_cast<int>(
            std::count_if(taken.begin(), taken.end(), [&](const Place& p) { return p.address == a; }));
    };
    const bool local = IsLocalTool(address);
    const int own = from(address);
    if (!local && own >= perAddress)
        return {false, -1, QStringLiteral("already %1 clients from %2").arg(perAddress).arg(address.toString())};
    const int elsewhere = static_cast<int>(
        std::count_if(taken.begin(), taken.end(), [](const Place& p) { return !IsLocalTool(p.address); }));
    // The other machines together leave a place for this machine's tools.
    const bool roomForIt
        = static_cast<int>(taken.size()) < maxClients && (local || elsewhere < maxClients - kPlacesKeptForLocalTools);
    if (roomForIt)
        return {true, -1, {}};
    // Who gives way: a client from another machine first, and among those one
    // of the address holding most places (for a newcomer from elsewhere, more
    // than its own), silent longest; this machine's tools only when no client
    // from elsewhere could give way at all, and then only to a newcomer from
    // elsewhere, their address holding more places than its own.
    int chosen = -1;
    int chosenHolds = 0;
    const auto consider = [&](bool localPlaces) {
        for (int i = 0; i < static_cast<int>(taken.size()); ++i) {
            const Place& place = taken[static_cast<std::size_t>(i)];
            if (place.keep || IsLocalTool(place.address) != localPlaces)
                continue;
            const int holds = from(place.address);
            if (!local && holds <= own)
                continue;
            if (chosen < 0 || holds > chosenHolds
                || (holds == chosenHolds && place.lastHeard < taken[static_cast<std::size_t>(chosen)].lastHeard)) {
                chosen = i;
                chosenHolds = holds;
            }
        }
    };
    consider(false);
    const bool anyFromElsewhere
        = std::any_of(taken.begin(), taken.end(), [](const Place& p) { return !p.keep && !IsLocalTool(p.address); });
    if (chosen < 0 && !local && !anyFromElsewhere)
        consider(true);
    if (chosen < 0)
        return {false, -1,
            local ? QStringLiteral("already %1 clients, none from elsewhere that may give way").arg(maxClients)
                  : QStringLiteral("already %1 clients").arg(maxClients)};
    return {true, chosen, {}};
}

void PrepareClientSocket(QTcpSocket& socket)
{
    socket.setReadBufferSize(kReadBuffer);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    KeepAlive(socket);
}

ReadEnd ReadRequests(QTcpSocket& socket, const std::function<bool(std::span<const char>)>& take)
{
    char piece[kReadPiece];
    // Qt takes more of the client's requests from the system only while
    // they are wanted: it reads on to the end of the stream otherwise, and
    // then closes the socket with answers still unsent.
    if (socket.readBufferSize() != kReadBuffer)
        socket.setReadBufferSize(kReadBuffer);
    for (;;) {
        const qint64 available = socket.bytesAvailable();
        if (available == 0) {
            // Everything it sent is answered: a client that has finished
            // sending is closed once the answers have gone.
            return PeerFinished(socket) ? ReadEnd::Finished : ReadEnd::Drained;
        }
        qint64 size = std::min(kReadPiece, available);
        // While answers wait, the last byte Qt holds stays unread, so that
        // Qt can be kept from reading on (see above) until they have gone.
        if (size == available && socket.bytesToWrite() > 0)
            --size;
        if (size == 0 || socket.bytesToWrite() >= kPauseOutput) {
            socket.setReadBufferSize(available);
            return ReadEnd::Paused; // resumed as its answers leave (bytesWritten)
        }
        const qint64 n = socket.read(piece, size);
        if (n <= 0)
            return ReadEnd::Drained;
        if (!take(std::span<const char>(piece, static_cast<std::size_t>(n))))
            return ReadEnd::Stopped;
        // The answers go to the system now, not on the next pass of the
        // event loop: there Qt may find the end of the stream first.
        socket.flush();
        if (socket.state() != QAbstractSocket::ConnectedState)
            return ReadEnd::Stopped; // the write failed: it is being dropped
    }
}

void CloseAfterWriting(QTcpSocket* socket)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    QTimer::singleShot(kFlushOnCloseMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

} // namespace corvane::remote::tcp
