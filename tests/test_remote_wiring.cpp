// Remote control inside the program: the panel (or, headless, the program
// itself), the simulated unit through the link, and clients on real sockets
// on loopback. A client's route reaches the unit and every other client; a
// panel edit and an unsolicited status reach every client; a refused route
// ends with the unit's routing everywhere; a client routing during a panel
// edit; the unit away and back; port names between clients, tooltips and the
// names dialog.

#include "panel/plain_text.h"
#include "panel_fixture.h"
#include "remote/router_server.h"
#include "remote/swp08_server.h"
#include "remote_client.h"
#include "routing/routing_model.h"
#include "swp08_client.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <random>

using namespace corvane;
using namespace corvane::testing;

namespace {

const RouteTable kStart{0, 1, 8, 8, 8, 8, 8, 8};

void WithAndWithoutWindow()
{
    QTest::addColumn<bool>("headless");
    QTest::newRow("with the window") << false;
    QTest::newRow("headless") << true;
}

std::array<int, 8> AsClientSees(const RouteTable& routes)
{
    std::array<int, 8> seen{};
    for (int o = 0; o < 8; ++o)
        seen[o] = routes[o] == NoInput ? -1 : routes[o];
    return seen;
}

} // namespace

// As an SW-P-08 client sees it: source 8 for none.
std::array<int, 8> AsSwp08Sees(const RouteTable& routes)
{
    std::array<int, 8> seen{};
    for (int o = 0; o < 8; ++o)
        seen[o] = routes[o];
    return seen;
}

// The whole program but the application object: with a window or headless.
struct RemoteFixture {
    PanelFixture panel;
    routing::RoutingModel& model = panel.model;
    std::unique_ptr<remote::RouterServer> server;
    bool headless = false;

    void Start(bool withoutWindow, const RouteTable& routing = kStart)
    {
        headless = withoutWindow;
        if (headless) {
            panel.unit->SetRouting(routing);
            QVERIFY(panel.link->Open());
            panel.controller.RequestStatus();
        } else {
            panel.Start(routing);
        }
        server = std::make_unique<remote::RouterServer>(panel.controller);
        QVERIFY(server->Listen({QHostAddress::LocalHost, 0}));
        QVERIFY(
            QTest::qWaitFor([&] { return panel.LinkIdle() && model.CurrentRouting() == AsClientSees(routing); }, 5000));
    }

    // A client that has its status dump.
    std::unique_ptr<RemoteClient> Connect()
    {
        auto client = std::make_unique<RemoteClient>(server->Address().port);
        client->Sync();
        return client;
    }

    RouteTable Routes() const { return headless ? panel.unit->Routing() : panel.Shown(); }

    // Link quiet, and the unit, the program and `client` agree.
    bool Agree(RemoteClient& client)
    {
        return QTest::qWaitFor(
            [&] {
                client.Sync();
                return panel.LinkIdle() && panel.unit->Routing() == Routes()
                    && client.routing == AsClientSees(Routes());
            },
            5000);
    }

    ~RemoteFixture() { server.reset(); }
};

class RemoteWiringTest : public QObject {
    Q_OBJECT
private slots:
    void clientRouteReachesUnitAndOthers_data();
    void clientRouteReachesUnitAndOthers();
    void panelEditAndUnitStatusReachClients();
    void refusedRouteEndsWithTheUnitsRouting_data();
    void refusedRouteEndsWithTheUnitsRouting();
    void clientRoutesDuringAPanelEdit();
    void unitAwayAndBack_data();
    void unitAwayAndBack();
    void acknowledgedRoutesDroppedWithTheUnit_data();
    void acknowledgedRoutesDroppedWithTheUnit();
    void nothingIsTakenWhileEnding_data();
    void nothingIsTakenWhileEnding();
    void swp08ClientsAndATextClientAgree();
    void portNames();
    void pictureMenuOpensTheNamesDialog();
};

void RemoteWiringTest::clientRouteReachesUnitAndOthers_data() { WithAndWithoutWindow(); }

void RemoteWiringTest::clientRouteReachesUnitAndOthers()
{
    QFETCH(bool, headless);
    RemoteFixture f;
    f.Start(headless);
    if (QTest::currentTestFailed())
        return;
    auto a = f.Connect();
    auto b = f.Connect();
    QCOMPARE(b->routing, AsClientSees(kStart));
    f.panel.unit->ClearReceived();
    // Output 2 moves from input 2 to input 3; output 8 is disconnected (free already).
    a->Send("VIDEO OUTPUT ROUTING:\n1 2\n7 -1\n\n");
    QCOMPARE(a->Next(), QStringLiteral("ACK"));
    QCOMPARE(b->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n1 2")); // only what changed
    QVERIFY(f.Agree(*b));
    QCOMPARE(f.panel.unit->Routing(), (RouteTable{0, 2, 8, 8, 8, 8, 8, 8}));
    // The frames a click would send: the disconnect first, then the route.
    QStringList frames;
    for (const auto& r : f.panel.unit->Received()) {
        if (r.bytes[0] == kRouteCommand)
            frames << QByteArray(reinterpret_cast<const char*>(r.bytes.data()), 3).toHex(' ').toUpper();
    }
    QCOMPARE(frames, (QStringList{"52 81 D3", "52 21 73", "52 87 D9"}));
}

void RemoteWiringTest::panelEditAndUnitStatusReachClients()
{
    RemoteFixture f;
    f.Start(false);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    f.panel.Perform("Li3 Lo5 Li3");
    QCOMPARE(client->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n4 2"));
    QVERIFY(f.Agree(*client));

    // The unit changes on its own and says so.
    QVERIFY(QTest::qWaitFor(
        [&] { return f.panel.form->Mode() == pmIdle && !f.panel.form->LedFlashTimer->isActive(); }, 3000));
    f.panel.unit->SetRouting({7, 1, 8, 8, 2, 8, 8, 6});
    f.panel.unit->SendStatusNow();
    QCOMPARE(client->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n0 7\n7 6"));
    QVERIFY(f.Agree(*client));
}

void RemoteWiringTest::refusedRouteEndsWithTheUnitsRouting_data() { WithAndWithoutWindow(); }

// The change shows at once, as a click's does; the unit's refusal brings its
// status, and every view goes back to what the unit has.
void RemoteWiringTest::refusedRouteEndsWithTheUnitsRouting()
{
    QFETCH(bool, headless);
    RemoteFixture f;
    f.Start(headless);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    f.panel.unit->NakCommands(1);
    client->Send("VIDEO OUTPUT ROUTING:\n4 2\n\n");
    QCOMPARE(client->Next(), QStringLiteral("ACK"));
    QCOMPARE(client->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n4 2"));
    QCOMPARE(client->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n4 -1"));
    QVERIFY(f.Agree(*client));
    QCOMPARE(f.panel.unit->Routing(), kStart);
}

// A client routes while someone edits on the panel: the panel takes it at
// once (its LEDs too), and when the edit ends unit, panel and clients agree.
void RemoteWiringTest::clientRoutesDuringAPanelEdit()
{
    RemoteFixture f;
    f.Start(false);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    f.panel.Perform("Li1 Lo5"); // input 1 now feeds outputs 1 and 5
    QCOMPARE(f.panel.Lit(), QStringLiteral("E....... E...E..."));
    QCOMPARE(client->Next(), QStringLiteral("VIDEO OUTPUT ROUTING:\n4 0"));
    client->Send("VIDEO OUTPUT ROUTING:\n0 3\n5 0\n\n"); // output 1 to input 4; output 6 to input 1
    QCOMPARE(client->Next(), QStringLiteral("ACK"));
    QVERIFY(QTest::qWaitFor([&] { return f.panel.Shown()[0] == 3; }, 3000));
    QCOMPARE(f.panel.form->Mode(), pmEditing);
    QCOMPARE(f.panel.Lit(), QStringLiteral("E....... ....EE.."));
    f.panel.Perform("Lo2"); // the edit goes on: output 2 from input 1
    f.panel.Perform("Li1");
    QVERIFY(f.Agree(*client));
    QCOMPARE(f.panel.unit->Routing(), (RouteTable{3, 0, 8, 8, 0, 0, 8, 8}));
}

void RemoteWiringTest::unitAwayAndBack_data() { WithAndWithoutWindow(); }

void RemoteWiringTest::unitAwayAndBack()
{
    QFETCH(bool, headless);
    RemoteFixture f;
    f.Start(headless);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    QVERIFY(client->present);
    f.panel.unit->Unplug();
    QCOMPARE(client->Next(), QStringLiteral("VIDEOHUB DEVICE:\nDevice present: false"));
    client->Send("VIDEO OUTPUT ROUTING:\n4 2\n\n");
    QCOMPARE(client->Next(), QStringLiteral("NAK")); // nothing to route

    f.panel.unit->SetRouting({8, 8, 8, 8, 8, 8, 8, 3}); // changed while away
    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    // Everything but the preamble again, then the unit's routing as it reports it.
    const QStringList again = client->Next(6, 5000);
    QVERIFY2(again[0].startsWith(QStringLiteral("VIDEOHUB DEVICE:\nDevice present: true")), qPrintable(again[0]));
    QCOMPARE(again[5], QStringLiteral("END PRELUDE:"));
    QVERIFY(f.Agree(*client));
    QCOMPARE(client->routing, (std::array<int, 8>{-1, -1, -1, -1, -1, -1, -1, 3}));
}

void RemoteWiringTest::acknowledgedRoutesDroppedWithTheUnit_data() { WithAndWithoutWindow(); }

// A client's routes, acknowledged, never reach the unit: it stops answering
// and goes away with them waiting. While it is away they are not shown as
// made where that is certain; back, the clients are told the routing the
// unit really has, in the first dump already, never the dropped routes.
void RemoteWiringTest::acknowledgedRoutesDroppedWithTheUnit()
{
    QFETCH(bool, headless);
    RemoteFixture f;
    f.Start(headless);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    f.panel.unit->SetSilent(true);
    client->Send("VIDEO OUTPUT ROUTING:\n0 5\n2 6\n\n");
    QCOMPARE(client->Next(), QStringLiteral("ACK"));
    QVERIFY(QTest::qWaitFor([&] { return f.panel.unit->ReceivedCount(kRouteCommand) >= 1; }, 5000));
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() == lsLost; }, 5000));
    // Output 3's route never went out; output 1's disconnect did, unanswered.
    QCOMPARE(f.model.CurrentRouting()[2], routing::kNoSource);
    QCOMPARE(f.panel.unit->Routing(), kStart);

    f.panel.unit->SetSilent(false);
    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QString block;
    for (int i = 0; i < 40 && block != QLatin1String("END PRELUDE:"); ++i)
        block = client->Next();
    QCOMPARE(block, QStringLiteral("END PRELUDE:"));
    QVERIFY(client->present);
    QCOMPARE(client->routing, AsClientSees(kStart));
    QVERIFY(f.Agree(*client));
    QCOMPARE(client->routing, AsClientSees(kStart));
}

// Names set by a client show as the panel's tooltips; names from the
// panel's dialog reach the clients.
void RemoteWiringTest::nothingIsTakenWhileEnding_data() { WithAndWithoutWindow(); }

// Once the program is ending (the link drains what it already took), a route
// asked for (a preset recalled at start, a take) changes neither the unit nor
// the routing shown.
void RemoteWiringTest::nothingIsTakenWhileEnding()
{
    QFETCH(bool, headless);
    RemoteFixture f;
    f.Start(headless);
    if (QTest::currentTestFailed())
        return;
    f.panel.unit->ClearReceived();
    QVERIFY(f.panel.link->Drain(std::chrono::milliseconds(0)).unanswered.empty());
    QVERIFY(!f.panel.controller.Route(1, 2, routing::Origin(routing::OriginKind::Grid)));
    QTest::qWait(200);
    QCOMPARE(f.model.CurrentRouting(), AsClientSees(kStart));
    QCOMPARE(f.panel.unit->ReceivedCount(kRouteCommand), 0);
}

// Sixteen SW-P-08 clients and a text client route at once, headless, over
// the simulated unit: at the end every client's view, a fresh client's tally
// dump and the unit agree.
void RemoteWiringTest::swp08ClientsAndATextClientAgree()
{
    RemoteFixture f;
    f.Start(true);
    if (QTest::currentTestFailed())
        return;
    remote::Swp08Server swp08(f.panel.controller);
    QVERIFY(swp08.Listen({QHostAddress::LocalHost, 0}));
    std::vector<std::unique_ptr<Swp08Client>> clients;
    for (int i = 0; i < remote::Swp08Server::kMaxClients; ++i)
        clients.push_back(std::make_unique<Swp08Client>(swp08.Address().port));
    QTRY_COMPARE_WITH_TIMEOUT(swp08.ClientCount(), remote::Swp08Server::kMaxClients, 10000);
    for (auto& client : clients) {
        client->Sync();
        client->routing = client->dumped; // from here on, what the updates say
    }
    auto text = f.Connect();

    std::mt19937 random(32);
    for (int round = 0; round < 8; ++round) {
        for (auto& client : clients) {
            // Any destination, any source or none (8).
            const auto wanted = QByteArray::number(random() % 8, 16).rightJustified(2, '0')
                + QByteArray::number(random() % 9, 16).rightJustified(2, '0');
            client->SendData(("020000" + wanted).constData());
        }
        text->Send(QStringLiteral("VIDEO OUTPUT ROUTING:\n%1 %2\n\n")
                       .arg(random() % 8)
                       .arg(static_cast<int>(random() % 9) - 1)
                       .toUtf8());
    }
    // Every request has been answered (the answers come in order)...
    for (auto& client : clients)
        QCOMPARE(client->Sync().count(QStringLiteral("ACK")), 8);
    text->Sync();
    // ...and the unit has them all.
    QVERIFY(QTest::qWaitFor(
        [&] { return f.panel.LinkIdle() && f.model.CurrentRouting() == AsClientSees(f.panel.unit->Routing()); },
        60000));
    const std::array<int, 8> unit = AsSwp08Sees(f.panel.unit->Routing());
    for (auto& client : clients) {
        client->Sync();
        QCOMPARE(client->routing, unit);
    }
    QVERIFY(f.Agree(*text));
    clients.pop_back(); // a place for the newcomer
    QTRY_COMPARE_WITH_TIMEOUT(swp08.ClientCount(), remote::Swp08Server::kMaxClients - 1, 10000);
    Swp08Client fresh(swp08.Address().port);
    QCOMPARE(fresh.Sync(), QStringList());
    QCOMPARE(fresh.dumped, unit);
}

void RemoteWiringTest::portNames()
{
    RemoteFixture f;
    f.Start(false);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    QCOMPARE(f.panel.Input(1)->toolTip(), PlainToolTip(QStringLiteral("Input 1")));
    client->Send("INPUT LABELS:\n0 Camera 1\n\n");
    QCOMPARE(client->Next(), QStringLiteral("ACK"));
    QCOMPARE(client->Next(), QStringLiteral("INPUT LABELS:\n0 Camera 1"));
    QCOMPARE(f.panel.Input(1)->toolTip(), PlainToolTip(QStringLiteral("Camera 1")));

    PortNames names = f.panel.form->PortNamesView();
    names[15] = QStringLiteral("Monitor wall");
    emit f.panel.form->portNamesEdited(names);
    QCOMPARE(client->Next(), QStringLiteral("OUTPUT LABELS:\n7 Monitor wall"));
    QCOMPARE(f.panel.Output(8)->toolTip(), PlainToolTip(QStringLiteral("Monitor wall")));
}

// A right click on the picture, away from the buttons and the switch, opens a
// menu whose "Port names..." edits the names; on a button it opens nothing.
void RemoteWiringTest::pictureMenuOpensTheNamesDialog()
{
    RemoteFixture f;
    f.Start(false);
    if (QTest::currentTestFailed())
        return;
    auto client = f.Connect();
    TMainForm& form = *f.panel.form;

    // The event goes where a right click there would send it: the widget under the mouse.
    auto rightClick = [&](QPoint at) {
        QWidget* under = form.childAt(at) ? form.childAt(at) : &form;
        QContextMenuEvent event(QContextMenuEvent::Mouse, under->mapFrom(&form, at), form.mapToGlobal(at));
        QApplication::sendEvent(under, &event);
    };
    bool menuOverButton = false;
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuOverButton = true;
            menu->close();
        }
    });
    rightClick(f.panel.Input(3)->geometry().center());
    QCoreApplication::processEvents();
    QVERIFY(!menuOverButton);

    // The menu, then the dialog: output 8 renamed, a bad name refused first.
    bool sawMenu = false, okWhileBad = true;
    QStringList texts; // compared once the menu is closed: a failure inside it would leave it open
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        sawMenu = true;
        for (const QAction* action : menu->actions())
            texts << action->text();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<PortNamesDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            dialog->Field(15)->setText(QStringLiteral("bad\tname"));
            okWhileBad = ok->isEnabled();
            dialog->Field(15)->setText(QStringLiteral("Recorder"));
            ok->click();
        });
        menu->actions().first()->trigger();
        menu->close();
    });
    rightClick(QPoint(300, 20)); // the picture's lettering, no button there
    QVERIFY(sawMenu);
    QCOMPARE(texts,
        (QStringList{QStringLiteral("Port names\u2026"), QStringLiteral("Routing grid\u2026"),
            QStringLiteral("Recall preset")}));
    QVERIFY(!okWhileBad);
    QCOMPARE(client->Next(), QStringLiteral("OUTPUT LABELS:\n7 Recorder"));
    QCOMPARE(f.panel.Output(8)->toolTip(), PlainToolTip(QStringLiteral("Recorder")));
}

QTEST_MAIN(RemoteWiringTest)
#include "test_remote_wiring.moc"
