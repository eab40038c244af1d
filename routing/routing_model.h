#pragma once

// The program's one copy of the unit's routing, and what every front end
// shows: whether the unit is there (and its id), which input feeds each
// output, the sixteen port names and which outputs a remote client holds.
//
// The routing is what the program believes the unit has. Only the routing
// controller (routing/routing_controller.h) writes it: the routes it sends
// and the unit's status; everyone else reads it here and routes through the
// controller. A route the unit refuses ends with another SetRouting (its
// fresh status), so nobody is shown routing the unit does not have.
//
// SetDevicePresent follows the unit as it comes and goes; SetLabel/SetLabels
// take the names from the port-name dialog and the clients.
//
// Outputs and inputs are numbered 0..7 (the panel's channel 1 is 0); an
// output with no source is kNoSource (-1). Like the server and the label
// store, the model lives in the main thread and is called only from there.

#include "routing/origin.h"
#include "routing/route.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <utility>

namespace corvane::routing {

enum class PortKind { Input, Output };

class RoutingModel : public QObject {
    Q_OBJECT
public:
    using Routing = ::corvane::routing::Routing;
    using Labels = std::array<QString, kPorts>;

    explicit RoutingModel(QObject* parent = nullptr);

    bool DevicePresent() const { return present_; }
    QString UniqueId() const { return uniqueId_; }
    const Routing& CurrentRouting() const { return routing_; }
    const Labels& CurrentLabels(PortKind kind) const;
    QString Label(PortKind kind, int index) const;

    // "Input 1".."Input 8", "Output 1".."Output 8".
    static QString DefaultLabel(PortKind kind, int index);
    // 1 to 64 characters, no control characters (see routing/text_rules.h).
    static bool IsValidLabel(const QString& name);
    // Whether SetLabels would take these: every index 0..7, every name valid.
    static bool AreValidLabels(const QMap<int, QString>& names);

    // The unit came (with its serial number) or went. Emits deviceChanged when
    // either differs from before.
    void SetDevicePresent(bool present, const QString& uniqueId = {});
    // The whole routing. Values outside 0..7 mean "free" (so the link's
    // NoInput can be passed as it is). Emits routingChanged with the outputs
    // that changed, if any.
    void SetRouting(const Routing& routing);
    // One output's source, as SetRouting takes it; an output outside 0..7
    // changes nothing.
    void SetRoute(int output, int input);
    // Sets names, all or nothing: false (nothing changes) when an index is
    // outside 0..7 or a name is not valid. Emits labelsChanged once with the
    // indices whose name changed, if any.
    bool SetLabels(PortKind kind, const QMap<int, QString>& names);
    bool SetLabel(PortKind kind, int index, const QString& name);

    // Which outputs a remote client holds locked (the controller keeps the
    // locks and their owners, and says here where they are, for whoever
    // shows them). Emits locksChanged when that differs from before.
    using Locked = std::array<bool, kPorts>;
    const Locked& LockedOutputs() const { return locked_; }
    void SetLockedOutputs(const Locked& locked);

    // Where the routing changes made now come from, for whoever lists them
    // (the unit itself, through a status frame, unless said otherwise).
    // Whoever causes a change sets it around the change with an OriginScope.
    const Origin& ChangeOrigin() const { return origin_; }
    class OriginScope {
    public:
        OriginScope(RoutingModel& model, const Origin& origin)
            : model_(model)
            , was_(std::exchange(model.origin_, origin))
        {
        }
        ~OriginScope() { model_.origin_ = was_; }
        OriginScope(const OriginScope&) = delete;
        OriginScope& operator=(const OriginScope&) = delete;

    private:
        RoutingModel& model_;
        Origin was_;
    };

signals:
    void deviceChanged(bool present, const QString& uniqueId);
    void routingChanged(const QList<int>& outputs);
    void labelsChanged(corvane::routing::PortKind kind, const QList<int>& indices);
    void locksChanged();

private:
    bool present_ = false;
    QString uniqueId_;
    Routing routing_{};
    Labels inputLabels_;
    Labels outputLabels_;
    Locked locked_{};
    Origin origin_;
};

} // namespace corvane::routing

Q_DECLARE_METATYPE(corvane::routing::PortKind)
