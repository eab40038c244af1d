/*
 * Sends the name of the input routed to each output to a set of TSL receivers, over TCP or UDP.
 * Changes in the routing model go through Update, which stores the names in shown_ and has Send
 * encode them for each target that is reached. A target that has just been reached gets every
 * output from shown_, and the refresh timer repeats the same. Failed targets are tried again on
 * their own timers, with growing waits. Start sets this going; once Close has run, no target is
 * looked up, connected or updated again.
 */
#include "remote/tsl_sender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

namespace corvane::remote {

namespace {

constexpr std::chrono::milliseconds kLastRetry{30000};
// A TCP receiver that takes no more than this behind is skipped until it
// catches up (the refresh brings it up to date): a stuck one costs no memory.
constexpr qint64 kMaxBehind = 64 * 1024;

QList<int> AllOutputs()
{
    QList<int> outputs;
    for (int o = 0; o < routing::kPorts; ++o)
        outputs << o;
    return outputs;
}

} // namespace

TslSender::TslSender(const routing::RoutingModel& model, TslSettings settings, QObject* parent)
    : QObject(parent)
    , model_(model)
    , settings_(std::move(settings))
{
    for (std::size_t i = 0; i < settings_.targets.size(); ++i) {
        auto target = std::make_unique<Target>();
        target->number = static_cast<int>(i);
        target->where = settings_.targets[i];
        target->retry.setSingleShot(true);
        // The handlers keep this plain pointer. It stays good when the unique_ptr is moved into
        // targets_, since the Target itself does not move.
        Target* t = target.get();
        connect(&target->retry, &QTimer::timeout, this, [this, t] {
            if (t->where.Tcp())
                Connect(*t);
            else
                Lookup(*t);
        });
        if (t->where.Tcp()) {
            auto socket = std::make_unique<QTcpSocket>();
            connect(socket.get(), &QTcpSocket::connected, this, [this, t] {
                t->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                OnReached(*t);
            });
            connect(socket.get(), &QTcpSocket::errorOccurred, this,
                [this, t](QAbstractSocket::SocketError) { Failed(*t, t->socket->errorString()); });
            connect(socket.get(), &QTcpSocket::disconnected, this, [this, t] {
                // An error that ends the connection has already been through Failed, which clears
                // `reached`, so one loss is not reported twice. Close clears it before its abort
                // for the same reason.
                if (t->reached)
                    Failed(*t, QCoreApplication::translate("TslSender", "the receiver closed the connection"));
            });
            // What a receiver says back is not used.
            connect(socket.get(), &QTcpSocket::readyRead, this, [t] { t->socket->readAll(); });
            target->socket = std::move(socket);
        } else
            target->socket = std::make_unique<QUdpSocket>();
        targets_.push_back(std::move(target));
    }
    connect(&model_, &routing::RoutingModel::routingChanged, this, &TslSender::OnRouting);
    connect(&model_, &routing::RoutingModel::labelsChanged, this, &TslSender::OnLabels);
    connect(&model_, &routing::RoutingModel::deviceChanged, this, &TslSender::OnDevice);
    connect(&refresh_, &QTimer::timeout, this, &TslSender::SendAll);
}

TslSender::~TslSender()
{
    for (const auto& target : targets_) {
        // A lookup number of 0 or more is one still under way; it goes back to -1 when the answer
        // comes.
        if (target->lookup >= 0)
            QHostInfo::abortHostLookup(target->lookup);
        // A socket says it disconnected as it goes: nobody is left to hear it.
        target->socket->disconnect(this);
    }
}

void TslSender::Start()
{
    bool v31 = false;
    for (const auto& target : targets_)
        v31 = v31 || !target->where.V5();
    // The first output whose address is past 126. With `first` at 124 it is 127 - 124 = 3: outputs
    // 0 to 2 have addresses 124 to 126, and the message names output 4 (counted from 1) and
    // address 127. With `first` above 126 it is 0, so no output is sent in v3.1.
    const int firstPast = std::max(0, tsl::kMaxV31Address + 1 - settings_.first);
    if (v31 && firstPast < routing::kPorts)
        emit problem(QCoreApplication::translate("TslSender",
            "TSL v3.1 has display addresses 0 to %1: output %2 and those after it (address %3 on) "
            "are not sent in v3.1")
                         .arg(tsl::kMaxV31Address)
                         .arg(firstPast + 1)
                         .arg(tsl::DisplayAddress(settings_.first, 0, firstPast)));
    // Comes before the targets are reached, so that shown_ is filled and known_ set when OnReached
    // wants them; a target given as a numeric address is reached within Lookup itself.
    if (model_.DevicePresent())
        OnDevice(true);
    for (const auto& target : targets_) {
        if (target->where.Tcp())
            Connect(*target);
        else
            Lookup(*target);
    }
    if (settings_.refresh.count() > 0)
        refresh_.start(settings_.refresh);
}

void TslSender::Close(std::chrono::milliseconds budget)
{
    if (closed_)
        return;
    // Set before the waiting below: a socket that fails there lands in Failed, which must not
    // start its retry timer again.
    closed_ = true;
    refresh_.stop();
    // One deadline for all targets together: with a budget of 500 ms, a first target that takes
    // 400 leaves 100 for the rest.
    const QDeadlineTimer deadline(budget);
    for (const auto& target : targets_) {
        target->retry.stop();
        if (target->lookup >= 0)
            QHostInfo::abortHostLookup(target->lookup);
        target->lookup = -1;
        QAbstractSocket& socket = *target->socket;
        while (target->reached && socket.bytesToWrite() > 0 && !deadline.hasExpired()
            && socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) { }
        target->reached = false;
        socket.abort();
    }
}

// For a UDP target this says only that its address is known, not that anybody listens there. An
// index out of range gives false.
bool TslSender::Reached(int i) const
{
    return i >= 0 && i < static_cast<int>(targets_.size()) && targets_[static_cast<std::size_t>(i)]->reached;
}

void TslSender::Lookup(Target& target)
{
    if (closed_)
        return;
    const QHostAddress address(target.where.host);
    // A numeric address needs no lookup and is reached before this returns; a name is answered
    // later, from the event loop.
    if (!address.isNull()) {
        target.address = address;
        OnReached(target);
        return;
    }
    Target* t = &target;
    target.lookup = QHostInfo::lookupHost(target.where.host, this, [this, t](const QHostInfo& info) {
        t->lookup = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            Failed(*t,
                QCoreApplication::translate("TslSender", "cannot find %1 (%2)").arg(t->where.host, info.errorString()));
            return;
        }
        // IPv4 first: "localhost" and most receivers' names have both.
        const QList<QHostAddress> found = info.addresses();
        const auto v4 = std::find_if(found.begin(), found.end(),
            [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
        t->address = v4 != found.end() ? *v4 : found.constFirst();
        OnReached(*t);
    });
}

void TslSender::Connect(Target& target)
{
    if (closed_)
        return;
    // Ends whatever is left of the last attempt: Qt refuses connectToHost on a socket that is not
    // unconnected.
    target.socket->abort();
    target.socket->connectToHost(target.where.host, target.where.port);
}

void TslSender::OnReached(Target& target)
{
    target.reached = true;
    target.backoff = kFirstRetry;
    if (target.failing)
        emit problem(QCoreApplication::translate("TslSender", "TSL %1: reached again").arg(target.where.ToString()));
    target.failing = false;
    // Until the device has been present once there are no names to send. After that a target
    // reached while the device is away still gets the last ones.
    if (known_)
        Send(target, AllOutputs());
}

void TslSender::Failed(Target& target, const QString& why)
{
    target.reached = false;
    // Only the first failure in a row is told; the retries after it stay quiet until OnReached
    // clears `failing`.
    if (!target.failing)
        emit problem(
            QCoreApplication::translate("TslSender", "TSL %1: %2; trying again").arg(target.where.ToString(), why));
    target.failing = true;
    // One failure may be signalled more than once; while a retry is waiting, another signal must
    // neither restart it nor double the wait again.
    if (closed_ || target.retry.isActive())
        return;
    target.retry.start(target.backoff);
    // The wait just used is doubled for the next time, up to 30 s: after 20 s comes 30, not 40.
    // OnReached sets it back to kFirstRetry.
    target.backoff = std::min(target.backoff * 2, kLastRetry);
}

void TslSender::OnRouting(const QList<int>& outputs)
{
    if (model_.DevicePresent())
        Update(outputs);
}

void TslSender::OnLabels(routing::PortKind kind, const QList<int>& indices)
{
    if (kind != routing::PortKind::Input || !model_.DevicePresent())
        return;
    // Turns renamed inputs into the outputs that show them: if input 3 feeds outputs 0 and 5,
    // renaming it updates those two. When no output shows a renamed input, nothing is sent.
    QList<int> outputs;
    for (int o = 0; o < routing::kPorts; ++o) {
        if (indices.contains(model_.CurrentRouting()[static_cast<std::size_t>(o)]))
            outputs << o;
    }
    if (!outputs.isEmpty())
        Update(outputs);
}

void TslSender::OnDevice(bool present)
{
    // Away: the displays keep what they have.
    if (!present)
        return;
    known_ = true;
    Update(AllOutputs());
}

void TslSender::Update(const QList<int>& outputs)
{
    if (closed_)
        return;
    // The names are stored even for targets not reached now, which Send passes over: they get them
    // from shown_ in OnReached. An output without a valid source gets an empty name, which blanks
    // its display.
    for (const int o : outputs) {
        if (!routing::IsPort(o))
            continue;
        const routing::Source source = model_.CurrentRouting()[static_cast<std::size_t>(o)];
        shown_[static_cast<std::size_t>(o)]
            = routing::IsPort(source) ? model_.Label(routing::PortKind::Input, source) : QString();
    }
    for (const auto& target : targets_)
        Send(*target, outputs);
}

void TslSender::SendAll()
{
    if (!known_ || closed_)
        return;
    // Repeats shown_ without asking the model, so the displays go on getting their last names
    // while the device is away.
    for (const auto& target : targets_)
        Send(*target, AllOutputs());
}

void TslSender::Send(Target& target, const QList<int>& outputs)
{
    if (!target.reached)
        return;
    std::vector<tsl::Bytes> pieces;
    if (target.where.V5()) {
        std::vector<tsl::Display> displays;
        for (const int o : outputs) {
            if (routing::IsPort(o))
                displays.push_back({tsl::DisplayAddress(settings_.first, 0, o), shown_[static_cast<std::size_t>(o)]});
        }
        pieces = tsl::V5Packets(displays, {settings_.screen, settings_.utf16, settings_.onePerPacket});
        if (target.where.Tcp() && settings_.dle) {
            for (tsl::Bytes& piece : pieces)
                piece = tsl::DleWrapped(piece);
        }
    } else {
        for (const int o : outputs) {
            const int address = tsl::DisplayAddress(settings_.first, 0, o);
            // In v3.1 the addresses past 126 are left out here, as Start has announced; v5.0 sends
            // them.
            if (routing::IsPort(o) && address <= tsl::kMaxV31Address)
                pieces.push_back(tsl::V31Message(address, shown_[static_cast<std::size_t>(o)]));
        }
    }
    // Over UDP each message or packet is a datagram of its own.
    if (!target.where.Tcp()) {
        for (const tsl::Bytes& piece : pieces)
            Write(target, piece);
        return;
    }
    // Over TCP the whole update is one write, so that Write takes or skips it as a whole and never
    // sends half of it.
    tsl::Bytes stream;
    for (const tsl::Bytes& piece : pieces)
        stream.insert(stream.end(), piece.begin(), piece.end());
    if (!stream.empty())
        Write(target, stream);
}

void TslSender::Write(Target& target, const tsl::Bytes& bytes)
{
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (target.where.Tcp()) {
        // Looks at what waited before this update, so the backlog may pass 64 KiB by one update. A
        // skipped update is not reported by `sent`.
        if (target.socket->bytesToWrite() > kMaxBehind)
            return;
        target.socket->write(data);
    } else {
        // The cast holds because the constructor gives every target that is not TCP a QUdpSocket.
        auto& udp = static_cast<QUdpSocket&>(*target.socket);
        if (udp.writeDatagram(data, target.address, target.where.port) < 0) {
            if (!target.failing)
                emit problem(QCoreApplication::translate("TslSender", "TSL %1: %2")
                                 .arg(target.where.ToString(), udp.errorString()));
            // `reached` stays set and no retry is started: the next update or refresh simply tries
            // the same address again, and the first datagram that goes out clears this.
            target.failing = true;
            return;
        }
        if (target.failing)
            emit problem(
                QCoreApplication::translate("TslSender", "TSL %1: reached again").arg(target.where.ToString()));
        target.failing = false;
    }
    // Tells that the bytes were handed to the socket, not that the receiver has them.
    emit sent(target.number, data);
}

} // namespace corvane::remote
