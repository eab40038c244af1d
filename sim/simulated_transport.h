#pragma once

// The simulated unit as the program reaches it directly: a Transport on the
// unit's own timers (no thread), and a finder for one or several simulated
// units (several chips on one machine: the listing shows every plugged one,
// in the order given, and a transport reaches only the one named).

#include "link/device.h"
#include "link/transport.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvane {

class SimulatedUnit;

class SimulatedTransport : public Transport {
    Q_OBJECT
public:
    // `unit` must outlive the transport; `device` is the unit as listed.
    SimulatedTransport(SimulatedUnit& unit, DeviceInfo device, QObject* parent = nullptr);
    ~SimulatedTransport() override;

    bool open() override;
    bool write(const QByteArray& bytes) override;
    void close() override;
    bool isOpen() const override { return open_; }
    // The simulated unit gives no reasons.
    QString errorString() const override { return {}; }

private:
    // Takes what the unit has sent and hands it on; a failed line fails.
    void Collect();

    SimulatedUnit& unit_;
    DeviceInfo device_;
    bool open_ = false;
    bool failed_ = false;
    std::atomic<bool> collectPosted_{false};
};

class SimulatedUnitFinder : public UnitFinder {
    Q_OBJECT
public:
    // Not owned; they must outlive the finder. Their hot-plug news (when on)
    // comes as unitsChanged while the finder is watched.
    explicit SimulatedUnitFinder(std::vector<SimulatedUnit*> units, QObject* parent = nullptr);
    explicit SimulatedUnitFinder(SimulatedUnit& unit, QObject* parent = nullptr);
    ~SimulatedUnitFinder() override;

    std::vector<DeviceInfo> list() override;
    std::unique_ptr<Transport> transportFor(const DeviceInfo& unit) override;
    void watch(bool on) override { watching_ = on; }
    bool Watched() const { return watching_; }

private:
    std::vector<SimulatedUnit*> units_;
    std::atomic<bool> watching_{false};
};

} // namespace corvane
