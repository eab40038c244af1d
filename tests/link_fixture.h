#pragma once

// A unit session over the simulated unit, attached one of three ways:
// directly, through the simulated transport; at the far end of a
// pseudo-terminal, reached by the serial transport through --port's path; and
// behind an emulated FTDI chip, reached by the libftdi1 transport's own reader
// thread. test_link runs the session's scenarios on the first;
// test_transports runs what each transport must do on all three.

#include "drivers/usb_unit_finder.h"
#include "link/unit_session.h"
#include "sim/emulated_ftdi.h"
#include "sim/pty_unit.h"
#include "sim/simulated_transport.h"
#include "sim/simulated_unit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes StatusBytes(const RouteTable& routes)
{
    const auto f = BuildStatusFrame(routes);
    return Bytes(f.begin(), f.end());
}

inline const Bytes kAckBytes{0x41, 0x00, 0x41};

// How the link reaches the simulated unit.
enum class Attachment { Direct, SerialPort, EmulatedFtdi };

// The periods the tests run the session with: short, so that no test waits
// on a real second, and still well above the 100 ms a partial reply is
// waited for. The tests that check the real periods build their sessions
// with the defaults.
constexpr int kTestResendMs = 400;
constexpr SessionTimings kTestTimings{.resendMs = kTestResendMs, .searchMs = 400};
// `factor` resend periods of the test timings, in milliseconds.
constexpr int TestResendsMs(double factor) { return static_cast<int>(factor * kTestResendMs); }
constexpr std::chrono::milliseconds TestResends(double factor)
{
    return std::chrono::milliseconds(TestResendsMs(factor));
}

// Runs the event loop until `done`, for at most `timeoutMs`; true when
// done. Unlike QTest::qWaitFor it looks every millisecond, not every ten,
// for loops of many short waits.
template <class Done> bool WaitUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

class LinkFixture : public QObject {
protected:
    // A new unit, attached as `how`, and a session on it (not opened).
    void Attach(Attachment how, SessionTimings timings = kTestTimings)
    {
        attachment_ = how;
        sim_ = std::make_unique<SimulatedUnit>();
        statuses_.clear();
        switch (attachment_) {
        case Attachment::Direct:
            finder_ = std::make_unique<SimulatedUnitFinder>(*sim_);
            link_ = std::make_unique<UnitSession>(*finder_, DeviceChoice{}, timings);
            break;
        case Attachment::SerialPort:
            // A name of its own: Qt keeps a lock file per port name.
            pty_ = std::make_unique<PtyUnit>(*sim_,
                folder_.path().toStdString() + "/corvane-unit-" + std::to_string(QCoreApplication::applicationPid()));
            QVERIFY(pty_->Attach());
            finder_ = std::make_unique<UsbUnitFinder>(kSerialDriver, [] { return std::vector<DeviceInfo>{}; });
            link_ = std::make_unique<UnitSession>(*finder_, DeviceChoice::ByPort(pty_->Path()), timings);
            break;
        case Attachment::EmulatedFtdi:
            finder_ = std::make_unique<UsbUnitFinder>(
                kFtdiDriver, [this] { return sim_->List(); }, EmulatedFtdiUsb(*sim_));
            link_ = std::make_unique<UnitSession>(*finder_, DeviceChoice{}, timings);
            break;
        }
        connect(link_.get(), &UnitSession::statusReceived, this,
            [this](const RouteTable& routes) { statuses_.push_back(routes); });
    }

    void Detach()
    {
        link_.reset();
        finder_.reset();
        pty_.reset();
        sim_.reset();
    }

    // The unit unplugged and plugged back in, as each attachment sees it: the
    // pseudo-terminal hangs up, and comes back at the same path.
    void Unplug()
    {
        sim_->Unplug();
        if (pty_)
            QVERIFY(WaitUntil([&] { return !pty_->Attached(); }, 3000));
    }

    void Plug()
    {
        sim_->Plug();
        if (pty_)
            QVERIFY(pty_->Attach());
    }

    // Whether the link has the unit open (for the serial port: the pty's
    // slave open beside the one the bridge holds).
    bool DeviceOpen() const
    {
        if (!pty_)
            return sim_->IsOpen();
        const QString slave = QString::fromStdString(pty_->SlavePath());
        int open = 0;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
            open += fd.symLinkTarget() == slave ? 1 : 0;
        return open > 1;
    }

    // Skips a test that has no meaning for the current attachment.
    bool Applies(std::initializer_list<Attachment> attachments, const char* why)
    {
        if (std::find(attachments.begin(), attachments.end(), attachment_) != attachments.end())
            return true;
        QTest::qSkip(why, __FILE__, __LINE__);
        return false;
    }

    void SendStatusRequest() { link_->requestStatus(); }
    // One route command: `output` from `input`, as for an output with no source.
    bool SendRoute(std::uint8_t input, std::uint8_t output) { return link_->sendRoute(output, input, NoInput); }
    std::vector<Frame3> FramesOfKind(std::uint8_t kind) const
    {
        std::vector<Frame3> out;
        for (const auto& r : sim_->Received()) {
            if (r.bytes[0] == kind)
                out.push_back(r.bytes);
        }
        return out;
    }

    bool LinkIdle() const { return !link_->CommandInFlight() && link_->QueuedCommands().Empty(); }
    bool CommandInFlight() const { return link_->CommandInFlight(); }
    const SendQueue& QueuedCommands() const { return link_->QueuedCommands(); }

    Attachment attachment_ = Attachment::Direct;
    std::unique_ptr<SimulatedUnit> sim_;
    QTemporaryDir folder_;
    std::unique_ptr<PtyUnit> pty_;
    std::unique_ptr<UnitFinder> finder_;
    std::unique_ptr<UnitSession> link_;
    std::vector<RouteTable> statuses_;
};

} // namespace corvane::testing

Q_DECLARE_METATYPE(corvane::testing::Attachment)
