#pragma once

// Sends the routing as TSL UMD names (remote/tsl_codec.h) to the targets of
// --tsl: for each output, the name of the input routed to it (empty when
// none) at its display address. It opens no port of its own and only reads
// the routing model, following its signals:
//
// - everything when a target is reached (a UDP target's host found, a TCP
//   target connected or reconnected) and when the unit comes back, as read;
// - an output when its source or that source's name changes;
// - everything again every refresh period, for receivers that started later.
//
// While the unit is away nothing changes on the displays: they keep the
// last names sent (the refresh repeats those). A target that cannot be
// reached is a line in `problem`, never a stop: a TCP target is connected
// again after 0.5 s, doubling to 30 s; a UDP send error is said once until
// sending works again; a host name is looked up again with the same back-off.
//
// Lives in the main thread; `model` must outlive it.

#include "remote/tsl_codec.h"
#include "remote/tsl_target.h"
#include "routing/routing_model.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace corvane::remote {

class TslSender : public QObject {
    Q_OBJECT
public:
    TslSender(const routing::RoutingModel& model, TslSettings settings, QObject* parent = nullptr);
    ~TslSender() override;

    // Looks the targets up, connects, and starts sending.
    void Start();
    // Writes what TCP targets still have to take (for `budget` at most) and
    // closes every socket; nothing more is sent.
    void Close(std::chrono::milliseconds budget = std::chrono::milliseconds(500));

    // Whether target `i` (in the order given) can be sent to now.
    bool Reached(int i) const;

signals:
    // A line for the log: a target that cannot be reached, a display the
    // format has no address for.
    void problem(const QString& line);
    // Bytes went to target `i` (one datagram, or a piece of the stream).
    void sent(int target, const QByteArray& bytes);

private:
    static constexpr std::chrono::milliseconds kFirstRetry{500};
    struct Target {
        int number = 0;
        TslTarget where;
        std::unique_ptr<QAbstractSocket> socket;
        QHostAddress address; // UDP: where the host was found
        bool reached = false;
        // A problem was said and has not cleared since.
        bool failing = false;
        std::chrono::milliseconds backoff = kFirstRetry;
        QTimer retry;
        int lookup = -1;
    };

    void Lookup(Target& target);
    void Connect(Target& target);
    void Retry(Target& target);
    void OnReached(Target& target);
    void Failed(Target& target, const QString& why);
    void OnRouting(const QList<int>& outputs);
    void OnLabels(routing::PortKind kind, const QList<int>& indices);
    void OnDevice(bool present);
    // Takes the model's names for `outputs` and sends them everywhere.
    void Update(const QList<int>& outputs);
    void SendAll();
    void Send(Target& target, const QList<int>& outputs);
    void Write(Target& target, const tsl::Bytes& bytes);

    const routing::RoutingModel& model_;
    TslSettings settings_;
    std::vector<std::unique_ptr<Target>> targets_;
    // What the displays were last sent, and whether anything was yet.
    std::array<QString, routing::kPorts> shown_;
    bool known_ = false;
    bool closed_ = false;
    QTimer refresh_;
};

} // namespace corvane::remote
