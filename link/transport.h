#pragma once

// How the unit session reaches a unit: a Transport is one connection to one
// unit (a serial port, a chip through libftdi1, the simulated unit); a
// UnitFinder lists the candidate units and makes the transport for the one
// chosen. Both live on the GUI thread and report by signals; a transport
// that needs a thread of its own (a library that blocks) keeps it inside and
// delivers by queued signals.

#include "link/device.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace corvane {

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the unit and sets the line up for it (9600 8N1, the shortest
    // latency the chip allows, both directions' buffers emptied). False when
    // it cannot: errorString() then says why, in words fit for the log.
    // A unit no longer there, or no longer the one listed, is not opened.
    virtual bool open() = 0;
    // Hands the bytes on at once, never blocking on the unit. False when they
    // could not be handed on: the connection has failed (failed() then has
    // come or follows), or the write failed on its own, which the session
    // meets as an unanswered command (sent again at the resend).
    virtual bool write(const QByteArray& bytes) = 0;
    // Closes the connection. No signal of this transport comes after it
    // returns except closed(), once, if it was open. Safe to call twice.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;

signals:
    // Bytes the unit sent, in order, never empty.
    void bytesReceived(const QByteArray& bytes);
    // The connection broke (the unit was unplugged, an I/O error): it stays
    // unusable until closed and opened again. At most once per open.
    void failed(const QString& why);
    void closed();
};

class UnitFinder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The candidate units attached now, in a stable order. Cheap: nothing is
    // opened, claimed or detached to list them.
    virtual std::vector<DeviceInfo> list() = 0;
    // A closed transport for `unit`, as list() gave it; its open() fails if
    // that unit is no longer the one attached there.
    virtual std::unique_ptr<Transport> transportFor(const DeviceInfo& unit) = 0;
    // Listens to the system's news of units arriving (on) or stops (off).
    // The session listens only while it searches for its unit. Finders whose
    // news needs no listening, or that have none, ignore it.
    virtual void watch(bool on) { Q_UNUSED(on) }

signals:
    // Units may have been plugged in (or ports appeared) just now, once the
    // system has made them ready to open. Finders without such news never
    // emit it.
    void unitsChanged();
};

} // namespace corvane
