// libFuzzer target: arbitrary bytes from the unit, cut into arbitrary reads,
// through the whole receive path with the link up: the reply parser, the
// dispatch and the main window's taking in of status frames.
//
// Input: one byte of flags (bit 0: an edit is open; bit 1: a route command is
// in flight), then chunks, each a length byte (1 + value % 48) and that many
// bytes, every chunk delivered by one read.
//
// Every status the link hands to the window may hold only routes 0 to 8, and what
// the program wrote in answer may only be acknowledgements, plus, with a
// route command in flight, the status request that follows a refusal or a
// status frame that may predate the command.

#include "app/corvane_app.h"
#include "app/session_unit_link.h"
#include "link/unit_session.h"
#include "panel/main_form.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

// A transport whose writes are kept; the fuzzer's chunks go straight to the
// session's receive path, one chunk as one delivery of bytesReceived.
class ScriptedTransport final : public Transport {
public:
    std::vector<std::uint8_t>& written;
    explicit ScriptedTransport(std::vector<std::uint8_t>& sink)
        : written(sink)
    {
    }
    bool open() override { return open_ = true; }
    bool write(const QByteArray& bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    QString errorString() const override { return {}; }

private:
    bool open_ = false;
};

class ScriptedFinder final : public UnitFinder {
public:
    std::vector<std::uint8_t> written;
    ScriptedTransport* transport = nullptr; // the last one made (the session owns it)

    std::vector<DeviceInfo> list() override
    {
        DeviceInfo chip;
        chip.index = 0;
        chip.busPath = "fuzz";
        return {chip};
    }
    std::unique_ptr<Transport> transportFor(const DeviceInfo&) override
    {
        auto made = std::make_unique<ScriptedTransport>(written);
        transport = made.get();
        return made;
    }
};

ScriptedFinder* Device = nullptr;
UnitSession* Link = nullptr;
SessionUnitLink* UnitLink = nullptr;
routing::RoutingModel* Model = nullptr;
routing::RoutingController* Controller = nullptr;
TMainForm* Form = nullptr;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

bool AllowedAnswer(const std::uint8_t* frame, bool routeInFlight)
{
    if (frame[0] == kAck)
        return frame[1] == 0 && frame[2] == kAck;
    return routeInFlight && frame[0] == kStatusRequest && frame[1] == 0 && frame[2] == kStatusRequest;
}

void ClickInput1()
{
    Form->InputButtonMouseDown(0, Qt::LeftButton);
    Form->InputButtonMouseUp(0, Qt::LeftButton);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    Device = new ScriptedFinder();
    Link = new UnitSession(*Device);
    UnitLink = new SessionUnitLink(*Link);
    Model = new routing::RoutingModel();
    Controller = new routing::RoutingController(*UnitLink, *Model);
    Form = new TMainForm(*Controller); // never shown, so it asks nothing
    Link->Open();
    // What the link hands on is checked as it goes: the form's routing
    // lives in the model, which reads anything above 7 as free.
    QObject::connect(Link, &UnitSession::statusReceived, [](const RouteTable& routes) {
        for (const std::uint8_t route : routes) {
            if (route > NoInput)
                Fail("a route outside 0 to 8 was taken in");
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool editing = data[0] & 1;
    const bool routeInFlight = data[0] & 2;
    std::deque<std::vector<std::uint8_t>> chunks;
    for (std::size_t at = 1; at < size;) {
        const std::size_t length = 1 + data[at++] % 48;
        const std::size_t take = std::min(length, size - at);
        if (take > 0)
            chunks.emplace_back(data + at, data + at + take);
        at += take;
    }

    // A fresh link for every input: no partial reply or command left over.
    Link->Shutdown();
    if (!Link->Open())
        Fail("the link did not open");
    if (routeInFlight)
        Link->sendRoute(4, 2, NoInput);
    if (editing && Form->Mode() == pmIdle)
        ClickInput1();
    Device->written.clear();

    for (const std::vector<std::uint8_t>& chunk : chunks)
        emit Device->transport->bytesReceived(
            QByteArray(reinterpret_cast<const char*>(chunk.data()), static_cast<qsizetype>(chunk.size())));

    if (Device->written.size() % kCommandLength != 0)
        Fail("a partial frame was written");
    for (std::size_t at = 0; at < Device->written.size(); at += kCommandLength) {
        if (!AllowedAnswer(Device->written.data() + at, routeInFlight))
            Fail("something other than an acknowledgement was sent in answer");
    }
    // The LED display runs on what was taken in.
    for (int tick = 0; tick < 9; ++tick)
        Form->DisplayStatusTimerTimer();
    if (Form->Mode() != pmIdle)
        ClickInput1(); // ends the edit
    return 0;
}
