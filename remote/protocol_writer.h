#pragma once

// The text the server sends: each function returns one whole block, its
// empty line included. `indices` selects the lines of an update; an empty
// list gives every line (the full block).

#include "remote/request_parser.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane::remote {

using routing::PortKind;
using routing::RoutingModel;

constexpr const char* kProtocolVersion = "2.3";

QByteArray AckBlock();
QByteArray NakBlock();
QByteArray PreambleBlock();
// "Device present: false" alone while no unit is there. Control characters
// in the model name or id are replaced: they would break the framing.
QByteArray DeviceBlock(bool present, const QString& modelName, const QString& uniqueId);
QByteArray LabelsBlock(PortKind kind, const RoutingModel::Labels& labels, const QList<int>& indices = {});
// Each output's lock as `viewer` sees it: U free, O its own, L another's.
QByteArray LocksBlock(
    const routing::RoutingController& controller, const routing::ClientRef& viewer, const QList<int>& indices = {});
QByteArray RoutingBlock(const RoutingModel::Routing& routing, const QList<int>& indices = {});
QByteArray EndPreludeBlock();

} // namespace corvane::remote
