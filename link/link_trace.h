#pragma once

// The protocol trace for engineers: every frame sent to the unit, every reply
// taken from it, resends, opens and closes, each line stamped with the wall
// clock to the millisecond. Off by default; switched on with Qt's logging
// rules, e.g.
//   QT_LOGGING_RULES="corvane.link=true" corvane
// Lines look like "corvane.link: 14:03:27.512 sent 53 00 53".
//
// Each helper checks the category before anything is formatted (qCDebug), so
// a trace that is off costs one flag test per call.

#include "link/device.h"

#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// "53 00 53": two upper-case hex digits a byte, one space between.
QString HexBytes(const std::uint8_t* bytes, std::size_t count);
// The wall-clock time now, "hh:mm:ss.zzz".
QString TraceClock();
// A frame handed to the transport, and whether it took it (a transport
// refuses only once its connection failed: an I/O error, status 4).
inline void TraceWrite(const std::uint8_t* frame, std::size_t length, bool written)
{
    if (written)
        qCDebug(lcLink).noquote() << TraceClock() << "sent" << HexBytes(frame, length);
    else
        qCDebug(lcLink).noquote() << TraceClock() << "send failed (status 4)" << HexBytes(frame, length);
}

// A complete reply from the unit, as it goes to dispatch.
inline void TraceReply(const std::uint8_t* frame, std::size_t length)
{
    qCDebug(lcLink).noquote() << TraceClock() << "received" << HexBytes(frame, length);
}

// The command in flight goes out again (no answer in time, or after a reopen).
inline void TraceResend(const std::uint8_t* frame, std::size_t length)
{
    qCDebug(lcLink).noquote() << TraceClock() << "resend" << HexBytes(frame, length);
}

// "serial /dev/ttyUSB0 (0403:6001, FT232R USB UART, serial A50285BI)", "ftdi
// 1-1.2 (...)": the driver, where it reaches the chip (its port, or for
// libftdi1 its USB bus path), and what the chip is.
QString DescribeUnit(const DeviceInfo& unit);

inline void TraceOpened(const DeviceInfo& unit)
{
    qCDebug(lcLink).noquote() << TraceClock() << "device opened:" << DescribeUnit(unit);
}

inline void TraceOpenFailed(const DeviceInfo& unit)
{
    qCDebug(lcLink).noquote() << TraceClock() << "device open failed:" << DescribeUnit(unit);
}

// No listed chip is the one asked for ("the first FTDI chip", "serial number X").
inline void TraceNotFound(const std::string& choice)
{
    qCDebug(lcLink).noquote() << TraceClock() << "device open failed: not found:" << QString::fromStdString(choice);
}

// The transport's own account of a failure, e.g. libftdi's reason an open failed.
inline void TraceDeviceError(const std::string& what)
{
    qCDebug(lcLink).noquote() << TraceClock() << "driver:" << QString::fromStdString(what);
}

// A read failed with an I/O error (unplugged): closed, then opened again.
inline void TraceLost() { qCDebug(lcLink).noquote() << TraceClock() << "unit lost: read failed (status 4), reopening"; }

// The unit is not there: looked for every `intervalMs`, and on hot-plug news.
inline void TraceSearching(const std::string& choice, int intervalMs)
{
    qCDebug(lcLink).noquote() << TraceClock() << "searching for" << QString::fromStdString(choice) << "every"
                              << intervalMs << "ms";
}

// Found again and opened, but the unit has not answered yet: a port can open
// with nothing (or something else) behind it.
inline void TraceAwaitingAnswer(const DeviceInfo& unit)
{
    qCDebug(lcLink).noquote() << TraceClock() << "port open, the unit has not answered yet:" << DescribeUnit(unit);
}

// The unit found again has answered.
inline void TraceReconnected(const DeviceInfo& unit)
{
    qCDebug(lcLink).noquote() << TraceClock() << "reconnected:" << DescribeUnit(unit);
}

// A close of the device; nothing is written when none is open.
inline void TraceClose(bool wasOpen, const char* why)
{
    if (wasOpen)
        qCDebug(lcLink).noquote() << TraceClock() << "device closed" << why;
}

} // namespace corvane
