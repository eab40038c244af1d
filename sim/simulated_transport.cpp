/*
 * Carries bytes between a Transport's signals and a simulated unit's line, and finds units by
 * identity. The unit may call its listener from another thread, so the listener only posts a
 * queued call; Collect then runs on the transport's thread, drains the unit and emits. A failed
 * line refuses writes until close, which ends the session on the unit too.
 */
#include "sim/simulated_transport.h"

#include "sim/simulated_unit.h"

#include <array>

namespace corvane {

SimulatedTransport::SimulatedTransport(SimulatedUnit& unit, DeviceInfo device, QObject* parent)
    : Transport(parent)
    , unit_(unit)
    , device_(std::move(device))
{
}

SimulatedTransport::~SimulatedTransport() { close(); }

bool SimulatedTransport::open()
{
    if (open_)
        return true;
    if (unit_.Connect(device_) != SimulatedUnit::ConnectResult::Connected)
        return false;
    open_ = true;
    failed_ = false;
    unit_.ClearWaiting();
    // From whichever thread delivered: collected on this one, once per burst.
    unit_.SetListener([this] {
        // The exchange lets one post stand for a burst: while it is pending, further deliveries
        // add nothing to the event queue.
        if (!collectPosted_.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before collecting, so bytes that arrive during Collect post another
                    // call instead of being left waiting.
                    collectPosted_ = false;
                    Collect();
                },
                Qt::QueuedConnection);
    });
    // A failure or bytes already waiting are collected as if just delivered.
    QMetaObject::invokeMethod(
        this, [this] { Collect(); }, Qt::QueuedConnection);
    return true;
}

void SimulatedTransport::Collect()
{
    // A queued call may run after close or a failure; it then does nothing.
    if (!open_ || failed_)
        return;
    QByteArray bytes;
    std::array<std::uint8_t, 256> chunk{};
    int got = 0;
    while ((got = unit_.Take(chunk.data(), chunk.size())) > 0)
        bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
    if (!bytes.isEmpty())
        emit bytesReceived(bytes);
    // The flags are checked again because a slot on bytesReceived may have closed the transport.
    // Bytes read before the failure are emitted first.
    if (got < 0 && open_ && !failed_) {
        failed_ = true;
        emit failed(QStringLiteral("the simulated unit is gone"));
    }
}

bool SimulatedTransport::write(const QByteArray& bytes)
{
    if (!open_ || failed_)
        return false;
    return unit_.Send(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

void SimulatedTransport::close()
{
    if (!open_)
        return;
    // The listener goes first: this waits for a call in progress, so none can use this object
    // afterwards.
    unit_.SetListener(nullptr);
    unit_.Disconnect();
    open_ = false;
    failed_ = false;
    emit closed();
}

SimulatedUnitFinder::SimulatedUnitFinder(std::vector<SimulatedUnit*> units, QObject* parent)
    : UnitFinder(parent)
    , units_(std::move(units))
{
    for (SimulatedUnit* unit : units_)
        unit->SetHotplugHandler([this] {
            if (!watching_)
                return; // as the system's news: heard only while listened to
            QMetaObject::invokeMethod(
                this, [this] { emit unitsChanged(); }, Qt::QueuedConnection);
        });
}

SimulatedUnitFinder::SimulatedUnitFinder(SimulatedUnit& unit, QObject* parent)
    : SimulatedUnitFinder(std::vector<SimulatedUnit*>{&unit}, parent)
{
}

SimulatedUnitFinder::~SimulatedUnitFinder()
{
    // Waits for a handler in progress, so no unit calls into a destroyed finder.
    for (SimulatedUnit* unit : units_)
        unit->SetHotplugHandler(nullptr);
}

std::vector<DeviceInfo> SimulatedUnitFinder::list()
{
    std::vector<DeviceInfo> all;
    for (SimulatedUnit* unit : units_) {
        for (DeviceInfo info : unit->List()) {
            info.index = static_cast<int>(all.size());
            all.push_back(info);
        }
    }
    return all;
}

std::unique_ptr<Transport> SimulatedUnitFinder::transportFor(const DeviceInfo& device)
{
    for (SimulatedUnit* unit : units_) {
        const DeviceInfo id = unit->Identity();
        if (id.serialNumber == device.serialNumber && id.busPath == device.busPath)
            return std::make_unique<SimulatedTransport>(*unit, device);
    }
    return nullptr;
}

} // namespace corvane
