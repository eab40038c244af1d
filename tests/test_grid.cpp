// The routing grid over the simulated unit, with the panel and the routing
// wiring as the program has them: the grid follows the model; a click or a key
// routes (frame sent, pending, then confirmed); a refusal reverts with its
// reason; the unit away; locked outputs; presets saved, renamed, deleted and
// recalled as a salvo; opening it from the panel.

#include "panel/routing_grid.h"
#include "panel/routing_history.h"
#include "panel_fixture.h"
#include "remote/router_server.h"
#include "remote_client.h"
#include "routing/change_record.h"
#include "routing/label_store.h"
#include "routing/preset_store.h"
#include "routing/routing_model.h"
#include "routing/salvo_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

#include <functional>

#include <memory>
#include <utility>

#include <unistd.h>

#ifdef CORVANE_TEST_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::routing;

namespace {

const RouteTable kStart{0, 1, 8, 8, 8, 8, 8, 8};

// Over kStart: outputs 1, 2 and 5 already so, output 4 left alone; outputs
// 3, 6, 7 and 8 to be sent, in that order.
// A text client, not this program.
routing::Origin AClient(const QString& address)
{
    return routing::Origin::Client(routing::OriginKind::TextClient, 99, address);
}

// That client holds `locked` outputs.
void HoldLocks(routing::RoutingController& controller, const routing::RoutingModel::Locked& locked)
{
    QList<std::pair<int, routing::LockChange>> changes;
    for (int o = 0; o < 8; ++o) {
        if (locked[static_cast<std::size_t>(o)])
            changes.append({o, routing::LockChange::Lock});
    }
    QVERIFY(controller.SetLocks(AClient({}).ClientId(), changes));
}

routing::Preset ShowA()
{
    routing::Preset preset;
    preset.name = QStringLiteral("Show A");
    preset.routes = {0, 1, 2, std::nullopt, routing::kNoSource, 5, 6, 7};
    return preset;
}

// What Qt shows for a tooltip, a label's text, and a button's or a menu's
// text (where "&" marks the shortcut key).
QString ShownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toRawText();
}

QString ShownLabel(const QLabel* label)
{
    const Qt::TextFormat format = label->textFormat();
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    return ShownToolTip(QStringLiteral("<qt>") + label->text());
}

QString ShownMnemonic(const QString& text)
{
    QString shown;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char('&') && k + 1 < text.size())
            ++k;
        shown += text[k];
    }
    return shown;
}

// A name full of markup and a shortcut mark; "xyzzy" is in whatever shows
// any of it.
const QString kMarkup = QStringLiteral("<b>xyzzy</b> <img src=\"nowhere.png\"> &amp; R&D");

// Walks `root` and its children: every tooltip, label, button, action, item
// and header that shows any of kMarkup must show it whole, as written. The
// places that do are added to `places`; the others are returned.
// `shown` holds kMarkup as written: whole, or elided in the middle as a
// dialog shows a long name ("<b>xyzzy</b>…"> &amp; R&D").
bool ShowsMarkup(const QString& shown)
{
    if (shown.contains(kMarkup))
        return true;
    const qsizetype start = shown.indexOf(kMarkup.left(8));
    const qsizetype dots = start < 0 ? -1 : shown.indexOf(QChar(0x2026), start);
    if (dots < 0 || !kMarkup.startsWith(shown.mid(start, dots - start)))
        return false;
    const QString after = shown.mid(dots + 1);
    for (qsizetype n = kMarkup.size() - (dots - start) - 1; n > 0; --n) {
        if (after.startsWith(kMarkup.right(n)))
            return true;
    }
    return false;
}

QStringList Misshown(QWidget* root, QStringList& places)
{
    QStringList wrong;
    const auto check = [&](const QString& where, const QString& shown) {
        if (!shown.contains(QStringLiteral("xyzzy")))
            return;
        if (ShowsMarkup(shown))
            places << where;
        else
            wrong << where + QStringLiteral(": ") + shown;
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString name
            = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        check(name + QStringLiteral(" tooltip"), ShownToolTip(w->toolTip()));
        if (const auto* label = qobject_cast<QLabel*>(w))
            check(name + QStringLiteral(" label"), ShownLabel(label));
        if (const auto* button = qobject_cast<QAbstractButton*>(w))
            check(name + QStringLiteral(" button"), ShownMnemonic(button->text()));
        for (const QAction* action : w->actions()) {
            check(name + QStringLiteral(" action"), ShownMnemonic(action->text()));
            check(name + QStringLiteral(" action tooltip"), ShownToolTip(action->toolTip()));
        }
        const auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || !view->model())
            continue;
        const QAbstractItemModel* model = view->model();
        if (const auto* header = qobject_cast<const QHeaderView*>(view)) {
            for (int k = 0; k < header->count(); ++k) {
                const QString where = QStringLiteral("%1 header %2").arg(name).arg(k);
                check(where + QStringLiteral(" tooltip"),
                    ShownToolTip(model->headerData(k, header->orientation(), Qt::ToolTipRole).toString()));
            }
            continue;
        }
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString where = QStringLiteral("%1 %2,%3").arg(name).arg(row).arg(column);
                check(where, index.data(Qt::DisplayRole).toString());
                check(where + QStringLiteral(" tooltip"), ShownToolTip(index.data(Qt::ToolTipRole).toString()));
            }
        }
    }
    return wrong;
}

// Once a modal dialog or a popup menu is up: `inspect` it, then close it.
void WhenUp(std::function<void(QWidget*)> inspect)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect = std::move(inspect)] {
        QWidget* up = QApplication::activePopupWidget();
        if (!up)
            up = QApplication::activeModalWidget();
        if (!up || !up->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        inspect(up);
        if (auto* dialog = qobject_cast<QDialog*>(up))
            dialog->reject();
        else
            up->close();
    });
    timer->start();
}

} // namespace

struct GridFixture {
    PanelFixture panel;
    std::unique_ptr<RoutingGrid> grid;
    QTemporaryDir folder;
    routing::PresetStore presets{folder.filePath(QStringLiteral("presets.json"))};

    void Start(const RouteTable& routing = kStart)
    {
        panel.Start(routing);
        grid = std::make_unique<RoutingGrid>(panel.controller);
        grid->SetPresetStore(&presets);
        grid->SetHistory(panel.form->History());
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    }

    ~GridFixture()
    {
        grid.reset();
        panel.Stop();
    }

    // Each output's row as the grid shows it: the marked column (1-8), '.'
    // for none, 'p' where a route is pending.
    // 'a' where a crosspoint is armed.
    QString Shown() const
    {
        QString s;
        for (int o = 0; o < 8; ++o) {
            QChar c = QLatin1Char('.');
            for (int i = 0; i < 8; ++i) {
                const QString text = Cell(o, i);
                if (text == QStringLiteral("●"))
                    c = QChar(QLatin1Char('1').unicode() + i);
                else if (text == QStringLiteral("◇"))
                    c = QLatin1Char('a');
                else if (!text.isEmpty())
                    c = QLatin1Char('p');
            }
            s += c;
        }
        return s;
    }

    // Where a cell is in the table's viewport.
    QRect CellRect(int output, int input) const
    {
        return grid->Table()->visualRect(grid->Table()->model()->index(output, input));
    }
    // What the grid's model gives for a row's (an output's) or a column's
    // (an input's) header.
    QString Header(Qt::Orientation orientation, int section, int role = Qt::DisplayRole) const
    {
        return grid->Table()->model()->headerData(section, orientation, role).toString();
    }
    void SetCurrent(int output, int input) const
    {
        grid->Table()->setCurrentIndex(grid->Table()->model()->index(output, input));
    }

    // What the grid's model gives for a cell.
    QString Cell(int output, int input, int role = Qt::DisplayRole) const
    {
        const QAbstractItemModel* model = grid->Table()->model();
        return model->data(model->index(output, input), role).toString();
    }

    // The link idle, the grid showing `shown`, and the change list caught up
    // with the record (it follows a burst of changes a moment later).
    bool Settled(const QString& shown) const
    {
        return QTest::qWaitFor(
            [&] {
                return panel.LinkIdle() && Shown() == shown
                    && grid->ChangeView()->topLevelItemCount() == grid->Changes().Changes().size();
            },
            5000);
    }

    // A text-protocol server on loopback over this fixture's controller;
    // none when it cannot listen.
    std::unique_ptr<remote::RouterServer> Serve()
    {
        auto server = std::make_unique<remote::RouterServer>(panel.controller);
        if (!server->Listen({QHostAddress::LocalHost, 0}))
            server.reset();
        return server;
    }

    void Click(int output, int input) const
    {
        QTableView* table = grid->Table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, CellRect(output, input).center());
    }
};

class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void FollowsTheModelAndItsNames();
    void ClickRoutesPendingThenConfirmed();
    void KeysRouteAndDisconnect();
    void RefusalRevertsWithReason();
    void AwayDisablesAndRefuses();
    void LockedOutputs();
    void Recall_data();
    void Recall();
    void ReservedWordsAreNamesLikeAnyOther_data();
    void ReservedWordsAreNamesLikeAnyOther();
    void RecallRefusedMidway();
    void RecallWhileAway();
    void RecallCutShortByTheUnitsLoss();
    void PanelEditWithNoUnitStaysOnThePanel();
    void SaveRenameDelete();
    void ExportAndImport();
    void PortRenamedFromTheGrid_data();
    void PortRenamedFromTheGrid();
    void OpenedFromThePanel();
    void TakeModeArmsThenTakes();
    void ArmedMarkNotOverAPendingRoute();
    void LeavingTakeModeAsks_data();
    void LeavingTakeModeAsks();
    void Keys_data();
    void Keys();
    void UndoFromTheStart();
    void UndoHistoryStaysHonest();
    void UndoLeavesAClientsLaterRoute();
    void UndoRefusedWhileAway();
    void ChangeListNamesTheSource();
    void ChangeListFollowsTheRecordPastItsCapacity();
    void ScreenFollowsEveryState();
    void ChangeListKeepsTheLast200();
    void RecalledFromThePanelMenu();
    void RealClickOnX11();
    void OutsideTextShownAsWritten();
    void LongNamesKeepTheCrosspointsInView();
    void HeaderNamesElided();
    void SaveDialogShowsTheRouting();
    void DialogsElideLongNames();
    void AnotherUnitsPresetsAreNotOffered();
    void PresetsOfAnotherInstanceShow();
    void PortNameNotSavedIsSaid();
    void Screenshot();
};

void TestGrid::FollowsTheModelAndItsNames()
{
    GridFixture f;
    f.Start();
    QCOMPARE(f.Shown(), QStringLiteral("12......"));
    // A status from the unit that nobody here asked for.
    f.panel.unit->SetRouting({7, 1, 2, 8, 8, 8, 8, 3});
    f.panel.form->RequestStatus();
    QVERIFY(f.Settled(QStringLiteral("823....4")));

    QVERIFY(f.panel.controller.SetName(routing::PortKind::Output, 5, QStringLiteral("Stage left")));
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 2, QStringLiteral("Camera 2")));
    QCOMPARE(f.Header(Qt::Vertical, 5), QStringLiteral("6 · Stage left"));
    QCOMPARE(f.Header(Qt::Horizontal, 2), QStringLiteral("3 · Camera 2"));
    QCOMPARE(f.Header(Qt::Horizontal, 0), QStringLiteral("Input 1"));
    QCOMPARE(f.Cell(5, 2, Qt::AccessibleTextRole), QStringLiteral("Output 6, Stage left: from Input 3, Camera 2"));
    QCOMPARE(f.Cell(0, 1, Qt::AccessibleTextRole), QStringLiteral("Output 1: from Input 2"));
    QCOMPARE(f.Cell(7, 3, Qt::AccessibleDescriptionRole), QStringLiteral("routed"));
    QCOMPARE(f.Cell(7, 2, Qt::AccessibleDescriptionRole), QStringLiteral("not routed"));
    // Routed in the palette's highlight, not only by its mark.
    const QAbstractItemModel* cells = f.grid->Table()->model();
    QCOMPARE(cells->index(7, 3).data(Qt::BackgroundRole).value<QBrush>().color(),
        f.grid->Table()->palette().color(QPalette::Highlight));
    QVERIFY(!cells->index(7, 2).data(Qt::BackgroundRole).isValid());
}

void TestGrid::ClickRoutesPendingThenConfirmed()
{
    GridFixture f;
    f.Start();
    // A slow unit, so the pending state can be seen before the answer.
    f.panel.unit->SetReplyDelay(std::chrono::milliseconds(300));
    f.Click(5, 2);
    QCOMPARE(f.Shown(), QStringLiteral("12...p.."));
    QCOMPARE(f.grid->PendingInput(5), std::optional<int>(2));
    QCOMPARE(
        f.Cell(5, 2, Qt::AccessibleDescriptionRole), QStringLiteral("pending: sent, not yet confirmed by the unit"));
    QVERIFY(f.Settled(QStringLiteral("12...3..")));
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList{QStringLiteral("52 25 77")});
    QCOMPARE(f.panel.unit->Routing()[5], 2);
    QCOMPARE(f.panel.Shown()[5], 2); // the panel shows it too
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Output 6: from Input 3: confirmed by the unit."));

    // Output 1 already has input 1: nothing to send. Moving output 2 to input
    // 4 sends the disconnect, then the route, as a panel edit does.
    f.Click(0, 0);
    f.Click(1, 3);
    QVERIFY(f.Settled(QStringLiteral("14...3..")));
    QCOMPARE(RouteFrames(*f.panel.unit),
        (QStringList{QStringLiteral("52 25 77"), QStringLiteral("52 81 D3"), QStringLiteral("52 31 83")}));
}

void TestGrid::KeysRouteAndDisconnect()
{
    GridFixture f;
    f.Start();
    QTableView* table = f.grid->Table();
    table->setFocus();
    f.SetCurrent(2, 4);
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(f.Settled(QStringLiteral("125.....")));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(f.Settled(QStringLiteral("1256....")));
    QTest::keyClick(table, Qt::Key_Up);
    QTest::keyClick(table, Qt::Key_Delete);
    QVERIFY(f.Settled(QStringLiteral("12.6....")));
    QCOMPARE(f.panel.unit->Routing(), (RouteTable{0, 1, 8, 5, 8, 8, 8, 8}));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Output 3: disconnected: confirmed by the unit."));
}

void TestGrid::RefusalRevertsWithReason()
{
    GridFixture f;
    f.Start();
    f.panel.unit->NakCommands(1);
    f.Click(3, 6);
    // The unit refused it: the grid ends on the unit's own routing.
    QVERIFY(f.Settled(QStringLiteral("12......")));
    QCOMPARE(f.panel.unit->Routing(), kStart);
    QVERIFY(!f.grid->PendingInput(3));
    QCOMPARE(f.grid->StatusText(),
        QStringLiteral("Output 4: from Input 7: refused by the unit; showing the unit's own routing."));
}

void TestGrid::AwayDisablesAndRefuses()
{
    GridFixture f;
    f.Start();
    // A route in flight when the unit goes: named as not answered.
    f.panel.unit->SetSilent(true);
    f.Click(4, 4);
    QCOMPARE(f.grid->PendingInput(4), std::optional<int>(4));
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() != lsUp; }, 5000));
    QVERIFY(!f.grid->Table()->isEnabled());
    QCOMPARE(f.grid->StatusText(),
        QStringLiteral("The unit is away: the grid is disabled until it is back. Not answered: Output 5."));
    QVERIFY(!f.grid->PendingInput(4));
    const qsizetype sent = RouteFrames(*f.panel.unit).size();
    QVERIFY(!f.grid->Route(6, 1));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("The unit is away: nothing was sent."));

    f.panel.unit->SetSilent(false);
    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() == lsUp && f.panel.LinkIdle(); }, 5000));
    QVERIFY(f.grid->Table()->isEnabled());
    QCOMPARE(f.grid->StatusText(), QString());
    QCOMPARE(RouteFrames(*f.panel.unit).size(), sent); // nothing replayed
}

// A remote client's lock reaches the grid through the model: the row is
// marked, and neither a click nor a key routes it.
void TestGrid::LockedOutputs()
{
    GridFixture f;
    f.Start();
    const std::unique_ptr<remote::RouterServer> server = f.Serve();
    QVERIFY(server);
    RemoteClient client(server->Address().port);
    client.Sync();
    client.Send("VIDEO OUTPUT LOCKS:\n2 O\n\n");
    QVERIFY(QTest::qWaitFor([&] { return f.panel.model.LockedOutputs()[2]; }, 5000));
    QTableView* table = f.grid->Table();
    QCOMPARE(f.Header(Qt::Vertical, 2), QStringLiteral("Output 3 (locked)"));
    QCOMPARE(f.Cell(2, 4, Qt::AccessibleDescriptionRole), QStringLiteral("not routed; locked by a remote client"));
    f.Click(2, 4);
    f.SetCurrent(2, 4);
    QTest::keyClick(table, Qt::Key_Space);
    QVERIFY(!f.grid->Route(2, 4));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Output 3 is locked by a remote client: nothing was sent."));
    QTest::qWait(50);
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList());
    // Unlocked, it routes again.
    client.Send("VIDEO OUTPUT LOCKS:\n2 U\n\n");
    QVERIFY(QTest::qWaitFor([&] { return !f.panel.model.LockedOutputs()[2]; }, 5000));
    QCOMPARE(f.Header(Qt::Vertical, 2), QStringLiteral("Output 3"));
    f.Click(2, 4);
    QVERIFY(f.Settled(QStringLiteral("125.....")));
}

void TestGrid::Recall_data()
{
    QTest::addColumn<int>("locked"); // an output a client holds, or -1
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("all confirmed") << -1 << QStringList{"52 22 74", "52 55 A7", "52 66 B8", "52 77 C9"} << "123..678"
                                   << "\"Show A\" recalled: all 4 routes confirmed by the unit.";
    QTest::newRow("a locked output skipped")
        << 6 << QStringList{"52 22 74", "52 55 A7", "52 77 C9"} << "123..6.8"
        << "\"Show A\" recalled in part: skipped, locked by a remote client: Output 7.";
}

// Only the outputs that differ go out, in output order, each answered; the
// outcome says so.
void TestGrid::Recall()
{
    QFETCH(int, locked);
    QFETCH(QStringList, frames);
    QFETCH(QString, shown);
    QFETCH(QString, outcome);
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    QCOMPARE(f.grid->PresetList()->count(), 1);
    routing::RoutingModel::Locked locks{};
    if (locked >= 0)
        locks[static_cast<std::size_t>(locked)] = true;
    HoldLocks(f.panel.controller, locks);
    QVERIFY(f.grid->Recall(QStringLiteral("Show A")));
    QVERIFY(f.grid->Salvo().Running());
    QVERIFY(f.grid->StatusText().startsWith(QStringLiteral("Recalling \"Show A\": ")));
    QVERIFY(f.Settled(shown));
    QVERIFY(QTest::qWaitFor([&] { return !f.grid->Salvo().Running(); }, 5000));
    QCOMPARE(RouteFrames(*f.panel.unit), frames);
    QCOMPARE(f.grid->StatusText(), outcome);
    // Recalled again: nothing differs, nothing is sent.
    QVERIFY(f.grid->Recall(QStringLiteral("Show A")));
    QCOMPARE(RouteFrames(*f.panel.unit), frames);
    if (locked < 0)
        QCOMPARE(f.grid->StatusText(), QStringLiteral("\"Show A\" recalled: the unit already has that routing."));
}

void TestGrid::ReservedWordsAreNamesLikeAnyOther_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"undo", "redo", "take", "panel", "grid", "unit", "Take", "Rückgängig", "Wiederherstellen",
             "Bedienfeld", "Matrix", "Gerät"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

// The words the change list shows for the grid, the panel, a take, an undo
// are no more than words: a preset of that name, recalled from the grid, is
// a recall like any other (its outcome said, an armed crosspoint on an output
// it routed dropped, one step to undo).
void TestGrid::ReservedWordsAreNamesLikeAnyOther()
{
    QFETCH(QString, name);
    GridFixture f;
    f.Start();
    routing::Preset preset;
    preset.name = name;
    preset.routes[3] = 5;
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), preset).Ok());
    f.grid->SetTakeMode(true);
    QVERIFY(f.grid->Route(3, 6));
    QVERIFY(f.grid->Recall(name));
    QVERIFY(f.Settled(QStringLiteral("12.6....")));
    QTRY_COMPARE(
        f.grid->StatusText(), QStringLiteral("\"%1\" recalled: the route was confirmed by the unit.").arg(name));
    QVERIFY(!f.grid->ArmedInput(3));
    QCOMPARE(f.grid->TakeButton()->text(), QStringLiteral("Take"));
    QCOMPARE(f.grid->Changes().Changes().first().origin.Text(), name);
    QCOMPARE(f.panel.form->History()->Stack()->undoText(), QStringLiteral("Recall %1").arg(name));
}

// The unit refuses one route of the salvo, after the first was answered: the
// outcome names that output, the others are confirmed, and the grid ends on
// the unit's own routing.
void TestGrid::RecallRefusedMidway()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    bool first = true;
    QObject::connect(f.panel.link.get(), &UnitSession::routeAnswered, f.grid.get(), [&] {
        if (std::exchange(first, false))
            f.panel.unit->NakCommands(1);
    });
    SalvoOutcome outcome;
    QObject::connect(
        &f.grid->Salvo(), &SalvoRunner::finished, f.grid.get(), [&](const SalvoOutcome& o) { outcome = o; });
    QVERIFY(f.grid->Recall(QStringLiteral("Show A")));
    QVERIFY(QTest::qWaitFor([&] { return !f.grid->Salvo().Running() && f.panel.LinkIdle(); }, 5000));
    QCOMPARE(outcome.sent, 4);
    QCOMPARE(outcome.refused.size(), 1);
    const int refused = outcome.refused.first();
    QVERIFY(refused == 5 || refused == 6); // the second or the third sent
    QCOMPARE(f.panel.unit->Routing()[static_cast<std::size_t>(refused)], NoInput);
    QCOMPARE(f.grid->StatusText(),
        QStringLiteral("\"Show A\" recalled in part: refused by the unit: Output %1.").arg(refused + 1));
    QString unitShown = QStringLiteral("123..678");
    unitShown[refused] = QLatin1Char('.');
    QVERIFY(f.Settled(unitShown));
    QCOMPARE(f.panel.Shown(), f.panel.unit->Routing());
}

// Refused while the unit is away, and not sent when it is back.
void TestGrid::RecallWhileAway()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() != lsUp; }, 5000));
    QVERIFY(!f.grid->Recall(QStringLiteral("Show A")));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("The unit is away: \"Show A\" was not recalled."));
    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() == lsUp && f.panel.LinkIdle(); }, 5000));
    QTest::qWait(50);
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList());
    QCOMPARE(f.panel.unit->Routing(), kStart);
}

// The unit goes away in the middle of a recall, right after it confirmed
// the disconnect before output 2's route: the outcome names every output
// not delivered, output 2 as left with no source. While it is away the
// routes it never got are not shown; back, it is asked for its routing, and
// a client is shown that routing from its first word on.
void TestGrid::RecallCutShortByTheUnitsLoss()
{
    GridFixture f;
    const RouteTable start{0, 1, 2, NoInput, NoInput, NoInput, NoInput, NoInput};
    f.Start(start);
    routing::Preset cross;
    cross.name = QStringLiteral("Cross");
    cross.routes = {3, 4, 5, 6, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), cross).Ok());
    f.grid->SetPresetStore(&f.presets);
    const std::unique_ptr<remote::RouterServer> server = f.Serve();
    QVERIFY(server);
    RemoteClient client(server->Address().port);
    client.Sync();
    QObject::connect(f.panel.link.get(), &UnitSession::routeAnswered, f.grid.get(), [&](int output, int input) {
        if (output == 1 && input == NoInput)
            f.panel.unit->Unplug();
    });
    SalvoOutcome outcome;
    QObject::connect(
        &f.grid->Salvo(), &SalvoRunner::finished, f.grid.get(), [&](const SalvoOutcome& o) { outcome = o; });
    QVERIFY(f.grid->Recall(QStringLiteral("Cross")));
    QVERIFY(QTest::qWaitFor([&] { return !f.grid->Salvo().Running(); }, 5000));
    QCOMPARE(f.panel.link->State(), lsLost);
    const RouteTable unitHas{3, NoInput, 2, NoInput, NoInput, NoInput, NoInput, NoInput};
    QCOMPARE(f.panel.unit->Routing(), unitHas);
    QCOMPARE(outcome.sent, 4);
    QCOMPARE(outcome.unanswered, (QList<int>{1, 2, 3}));
    QCOMPARE(outcome.Text(),
        QStringLiteral(
            "\"Cross\" recalled in part: not answered: Output 2 (left with no source), Output 3, Output 4."));
    QVERIFY2(f.grid->StatusText().endsWith(outcome.Text()), qPrintable(f.grid->StatusText()));
    QCOMPARE(f.panel.Shown(), unitHas);

    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QString block;
    for (int i = 0; i < 40 && block != QLatin1String("END PRELUDE:"); ++i)
        block = client.Next();
    QCOMPARE(block, QStringLiteral("END PRELUDE:"));
    QVERIFY(client.present);
    QCOMPARE(client.routing, (std::array<int, 8>{3, -1, 2, -1, -1, -1, -1, -1}));
    QVERIFY(f.Settled(QStringLiteral("4.3.....")));
    QCOMPARE(f.panel.Shown(), unitHas);
}

// With no unit the panel edits as the original does: its LEDs follow the
// edit, the frames are refused, and nothing else (the grid, the change list,
// the clients, the undo history) hears of it. Back, the unit's routing shows
// everywhere, the panel included.
void TestGrid::PanelEditWithNoUnitStaysOnThePanel()
{
    GridFixture f;
    f.Start();
    const std::unique_ptr<remote::RouterServer> server = f.Serve();
    QVERIFY(server);
    RemoteClient client(server->Address().port);
    client.Sync();
    const std::array<int, 8> clientSaw = client.routing;
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() != lsUp; }, 5000));
    const QString shown = f.Shown();
    const qsizetype changes = f.grid->Changes().Changes().size();
    const int steps = f.panel.form->History()->Stack()->count();
    const routing::Routing believed = f.panel.model.CurrentRouting();

    f.panel.Perform("Li3 Lo6");
    QCOMPARE(f.panel.form->RoutesView()[5], 2);
    QCOMPARE(f.panel.Lit(), QStringLiteral("..E..... .....E.."));
    QCOMPARE(f.panel.model.CurrentRouting(), believed);
    QTest::qWait(50);
    QCOMPARE(f.Shown(), shown);
    QCOMPARE(f.grid->Changes().Changes().size(), changes);
    QCOMPARE(f.grid->ChangeView()->topLevelItemCount(), changes);
    QCOMPARE(f.panel.form->History()->Stack()->count(), steps);
    QCOMPARE(client.routing, clientSaw);
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList());
    f.panel.Perform("Li3"); // the edit ends

    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.model.DevicePresent() && f.panel.LinkIdle(); }, 5000));
    QVERIFY(f.Settled(QStringLiteral("12......")));
    QTRY_COMPARE(f.panel.Shown(), kStart);
    QCOMPARE(f.panel.unit->Routing(), kStart);
}

void TestGrid::SaveRenameDelete()
{
    GridFixture f;
    f.Start();
    const QString unit = f.panel.model.UniqueId();
    QStringList asked;
    bool answer = false;
    f.grid->SetConfirm([&](const QString& question) {
        asked << question;
        return answer;
    });
    // Outputs 1 and 3 only: the others left as they are.
    QVERIFY(f.grid->SavePreset(QStringLiteral("Two"), {0, 2}));
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Two"))->routes,
        (std::array<routing::Preset::Entry, 8>{0, std::nullopt, routing::kNoSource, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt}));
    QCOMPARE(asked, QStringList());
    QCOMPARE(f.grid->PresetList()->currentItem()->text(), QStringLiteral("Two"));

    // The same name: replaced only once confirmed.
    f.grid->Route(2, 7);
    QVERIFY(f.Settled(QStringLiteral("128.....")));
    QVERIFY(!f.grid->SavePreset(QStringLiteral("Two"), {2}));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Two"))->routes[0], std::optional<int>(0));
    answer = true;
    QVERIFY(f.grid->SavePreset(QStringLiteral("Two"), {2}));
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Two"))->routes[0], std::nullopt);
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Two"))->routes[2], std::optional<int>(7));

    QVERIFY(f.grid->RenamePreset(QStringLiteral("Two"), QStringLiteral("Three")));
    QCOMPARE(f.grid->PresetList()->item(0)->text(), QStringLiteral("Three"));
    QVERIFY(!f.grid->RenamePreset(QStringLiteral("Three"), QString())); // the store's rules
    QVERIFY(!f.grid->StatusText().isEmpty());
    QVERIFY(f.grid->DeletePreset(QStringLiteral("Three")));
    QCOMPARE(f.grid->PresetList()->count(), 0);
    QVERIFY(f.presets.Presets(unit).isEmpty());
    // What the store wrote, read again.
    routing::PresetStore again(f.presets.Path());
    QCOMPARE(again.Load(), QString());
    QVERIFY(again.Presets(unit).isEmpty());
}

// Export writes every preset; import merges, asking before each name in use
// is replaced, and a bad file changes nothing.
void TestGrid::ExportAndImport()
{
    GridFixture f;
    f.Start();
    const QString unit = f.panel.model.UniqueId();
    QStringList asked;
    f.grid->SetConfirm([&](const QString& question) {
        asked << question;
        return question.contains(QStringLiteral("\"Two\""));
    });
    routing::Preset one = ShowA();
    one.name = QStringLiteral("One");
    routing::Preset two = ShowA();
    two.name = QStringLiteral("Two");
    QVERIFY(f.presets.Save(unit, one).Ok());
    QVERIFY(f.presets.Save(unit, two).Ok());
    const QString file = f.folder.filePath(QStringLiteral("out.json"));
    QVERIFY(f.grid->ExportPresets(file));
    routing::PresetStore exported(file);
    QCOMPARE(exported.Load(), QString());
    QCOMPARE(exported.Presets(unit), f.presets.Presets(unit));

    // The file now differs from what is stored: "One" and "Two" changed, a
    // third added.
    routing::Preset changed = ShowA();
    changed.routes.fill(std::nullopt);
    changed.routes[0] = 7;
    for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
        changed.name = name;
        QVERIFY(exported.Find(unit, name) ? exported.Overwrite(unit, changed).Ok() : exported.Save(unit, changed).Ok());
    }
    QVERIFY(f.grid->ImportPresets(file));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(f.presets.Find(unit, QStringLiteral("One"))->routes, one.routes); // kept
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Two"))->routes, changed.routes); // replaced
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Three"))->routes, changed.routes); // added
    QCOMPARE(f.grid->PresetList()->count(), 3);
    QVERIFY(f.grid->StatusText().contains(QStringLiteral("1 added, 1 replaced, 1 kept")));

    // A file that is not a presets file: nothing changes, the reason shows.
    const QString bad = f.folder.filePath(QStringLiteral("bad.json"));
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    badFile.write("{\"version\": 2}");
    badFile.close();
    const QList<routing::Preset> before = f.presets.Presets(unit);
    QVERIFY(!f.grid->ImportPresets(bad));
    QVERIFY(!f.grid->StatusText().isEmpty());
    QCOMPARE(f.presets.Presets(unit), before);
    QVERIFY(!f.grid->ExportPresets(f.folder.path())); // a folder: not writable as a file
    QVERIFY(!f.grid->StatusText().startsWith(QStringLiteral("Presets exported")));
}

void TestGrid::PortRenamedFromTheGrid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason"); // empty: taken
    QTest::newRow("taken") << QStringLiteral("Stage left") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("is empty");
    QTest::newRow("control") << QStringLiteral("a\tb") << QStringLiteral("holds a control character");
    QTest::newRow("too long") << QString(65, QLatin1Char('x')) << QStringLiteral("is longer than 64 characters");
}

// A name given from a header goes to the model, as the names dialog's do.
void TestGrid::PortRenamedFromTheGrid()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    GridFixture f;
    f.Start();
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Output, 5, QStringLiteral("Before")));
    const bool taken = reason.isEmpty();
    QCOMPARE(f.grid->RenamePort(routing::PortKind::Output, 5, name), taken);
    QCOMPARE(f.panel.model.Label(routing::PortKind::Output, 5), taken ? name : QStringLiteral("Before"));
    QCOMPARE(f.Header(Qt::Vertical, 5), QStringLiteral("6 · ") + (taken ? name : QStringLiteral("Before")));
    if (!taken)
        QCOMPARE(f.grid->StatusText(), QStringLiteral("Output 6 was not renamed: the name %1.").arg(reason));
    // Inputs too.
    QCOMPARE(f.grid->RenamePort(routing::PortKind::Input, 2, name), taken);
    QCOMPARE(f.panel.model.Label(routing::PortKind::Input, 2), taken ? name : QStringLiteral("Input 3"));
}

void TestGrid::OpenedFromThePanel()
{
    GridFixture f;
    f.Start();
    QVERIFY(!f.panel.form->RoutingGridWindow());
    f.panel.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.panel.form.get()));
    QTest::keyClick(f.panel.form.get(), Qt::Key_G, Qt::ControlModifier);
    RoutingGrid* grid = f.panel.form->RoutingGridWindow();
    QVERIFY(grid);
    QVERIFY(grid->isVisible());
    // Its own: the panel's grid routes through the same wiring.
    QVERIFY(grid->Route(7, 0));
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing()[7] == 0; }, 5000));
    f.panel.form->OpenRoutingGrid();
    QCOMPARE(f.panel.form->RoutingGridWindow(), grid); // one window
}

// The panel's menu lists the unit's presets; one chosen there is recalled
// through the grid, which opens to show the outcome.
void TestGrid::RecalledFromThePanelMenu()
{
    GridFixture f;
    f.Start();
    QCOMPARE(f.panel.form->RecallablePresets(), QStringList());
    f.panel.form->SetPresetStore(&f.presets);
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    QVERIFY(f.presets.Save(QStringLiteral("another unit"), routing::Preset{QStringLiteral("Elsewhere"), {}}).Ok());
    QCOMPARE(f.panel.form->RecallablePresets(), QStringList{QStringLiteral("Show A")});
    QVERIFY(f.panel.form->RecallPreset(QStringLiteral("Show A")));
    RoutingGrid* grid = f.panel.form->RoutingGridWindow();
    QVERIFY(grid && grid->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && !grid->Salvo().Running(); }, 5000));
    QCOMPARE(f.panel.unit->Routing(), (RouteTable{0, 1, 2, 8, 8, 5, 6, 7}));
    QVERIFY(!f.panel.form->RecallPreset(QStringLiteral("Elsewhere")));
}

// On a real X server (run_under_xvfb.sh): the pointer moved onto a cell and
// its button pressed and released there, as a user would, routes the unit.
void TestGrid::RealClickOnX11()
{
#ifdef CORVANE_TEST_XTEST
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under run_under_xvfb.sh)");
    GridFixture f;
    f.Start();
    f.grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.grid.get()));
    QTableView* table = f.grid->Table();
    const QPoint at = table->viewport()->mapToGlobal(f.CellRect(6, 3).center()) * f.grid->devicePixelRatio();
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    QVERIFY(f.Settled(QStringLiteral("12....4.")));
    QCOMPARE(f.panel.unit->Routing()[6], 3);
#else
    QSKIP("built without the XTest extension");
#endif
}

// In take mode a click arms a crosspoint and sends nothing; Clear drops
// every armed one, the first output's and the last's too; Take sends them as
// one salvo and says it was a take. A locked output cannot be armed; a take
// while the unit is away is refused and stays armed. The status line and
// the Take button say what is armed now.
// A crosspoint armed where a route to it is still pending shows as pending:
// the unit has not answered yet, and the armed mark would hide that.
void TestGrid::ArmedMarkNotOverAPendingRoute()
{
    GridFixture f;
    f.Start();
    f.panel.unit->SetSilent(true);
    QVERIFY(f.grid->Route(3, 6));
    f.grid->SetTakeMode(true);
    QVERIFY(f.grid->Route(3, 6));
    QCOMPARE(f.grid->ArmedInput(3), std::optional<int>(6));
    QCOMPARE(f.grid->PendingInput(3), std::optional<int>(6));
    QCOMPARE(f.Cell(3, 6), QStringLiteral("…"));
    QCOMPARE(
        f.Cell(3, 6, Qt::AccessibleDescriptionRole), QStringLiteral("pending: sent, not yet confirmed by the unit"));
    QCOMPARE(f.Shown(), QStringLiteral("12.p...."));
}

void TestGrid::TakeModeArmsThenTakes()
{
    GridFixture f;
    f.Start();
    QVERIFY(!f.grid->TakeMode());
    f.grid->SetTakeMode(true);
    f.Click(0, 4);
    f.Click(7, 5);
    QCOMPARE(f.grid->ArmedInput(0), std::optional<int>(4));
    QCOMPARE(f.grid->ArmedInput(7), std::optional<int>(5));
    QCOMPARE(f.grid->TakeButton()->text(), QStringLiteral("Take (2)"));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Output 8: from Input 6: armed; armed in all: 2, Take sends them."));
    QCOMPARE(f.Cell(7, 5, Qt::AccessibleDescriptionRole), QStringLiteral("armed"));
    QCOMPARE(f.Shown(), QStringLiteral("a2.....a"));
    f.grid->ClearArmed();
    for (int o = 0; o < 8; ++o)
        QVERIFY(!f.grid->ArmedInput(o));
    QCOMPARE(f.Shown(), QStringLiteral("12......"));
    QCOMPARE(f.grid->TakeButton()->text(), QStringLiteral("Take"));
    QVERIFY(!f.grid->TakeButton()->isEnabled());
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Armed crosspoints cleared: 2; nothing was sent."));
    QTest::qWait(50);
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList());
    QCOMPARE(f.panel.unit->Routing(), kStart);

    routing::RoutingModel::Locked locks{};
    locks[6] = true;
    HoldLocks(f.panel.controller, locks);
    QVERIFY(!f.grid->Route(6, 1));
    QVERIFY(!f.grid->ArmedInput(6));
    f.Click(2, 4);
    f.Click(3, 5);
    QVERIFY(f.grid->Take());
    QVERIFY(QTest::qWaitFor([&] { return !f.grid->Salvo().Running(); }, 5000));
    QVERIFY(f.Settled(QStringLiteral("1256....")));
    QCOMPARE(RouteFrames(*f.panel.unit), (QStringList{QStringLiteral("52 42 94"), QStringLiteral("52 53 A5")}));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Take: 2 routes confirmed by the unit."));
    QVERIFY(!f.grid->ArmedInput(2));
    QCOMPARE(f.panel.form->History()->Stack()->undoText(), QStringLiteral("Take"));
    QCOMPARE(f.grid->Changes().Changes().first().origin.Text(), QStringLiteral("take"));

    // Routed elsewhere meanwhile: that output's armed crosspoint is dropped,
    // so that a Take does not silently undo it.
    f.Click(4, 1);
    f.Click(5, 0);
    f.panel.Perform("Li8 Lo5 Li8");
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing()[4] == 7; }, 5000));
    QVERIFY(!f.grid->ArmedInput(4));
    QCOMPARE(f.grid->ArmedInput(5), std::optional<int>(0));
    QCOMPARE(f.grid->TakeButton()->text(), QStringLiteral("Take (1)"));

    // Arming while away is fine; taking is refused, and nothing is kept to send.
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() != lsUp; }, 5000));
    const qsizetype sent = RouteFrames(*f.panel.unit).size();
    QVERIFY(f.grid->Route(4, 0));
    QVERIFY(!f.grid->Take());
    QCOMPARE(f.grid->StatusText(), QStringLiteral("The unit is away: \"Take\" was not recalled."));
    QCOMPARE(f.grid->ArmedInput(4), std::optional<int>(0));
    QCOMPARE(RouteFrames(*f.panel.unit).size(), sent);
}

void TestGrid::LeavingTakeModeAsks_data()
{
    QTest::addColumn<int>("choice"); // RoutingGrid::ArmedChoice
    QTest::addColumn<bool>("takeMode"); // after
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");
    QTest::newRow("take them") << int(RoutingGrid::ArmedChoice::Take) << false << "52.....6"
                               << "Take: 2 routes confirmed by the unit.";
    QTest::newRow("clear them") << int(RoutingGrid::ArmedChoice::Clear) << false << "12......"
                                << "Armed crosspoints cleared: 2; nothing was sent.";
    QTest::newRow("cancel") << int(RoutingGrid::ArmedChoice::Cancel) << true << "a2.....a"
                            << "Still in take mode; crosspoints armed: 2.";
}

// Take mode turned off with crosspoints armed: taken, cleared, or take mode
// stays; never left armed behind a direct click.
void TestGrid::LeavingTakeModeAsks()
{
    QFETCH(int, choice);
    QFETCH(bool, takeMode);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    GridFixture f;
    f.Start();
    QList<int> asked;
    f.grid->SetChooseArmed([&](int armed) {
        asked << armed;
        return RoutingGrid::ArmedChoice(choice);
    });
    f.grid->SetTakeMode(true);
    f.Click(0, 4);
    f.Click(7, 5);
    f.grid->SetTakeMode(false);
    QCOMPARE(asked, QList<int>{2});
    QCOMPARE(f.grid->TakeMode(), takeMode);
    QVERIFY(QTest::qWaitFor([&] { return !f.grid->Salvo().Running(); }, 5000));
    QVERIFY(f.Settled(shown));
    QCOMPARE(f.grid->StatusText(), status);
    QCOMPARE(f.grid->ArmedCount(), takeMode ? 2 : 0);
    QCOMPARE(f.grid->TakeButton()->isEnabled(), takeMode);
    f.grid->SetTakeMode(false); // nothing armed now, or asked again
    QCOMPARE(asked.size(), takeMode ? 2 : 1);
}

void TestGrid::Keys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape) << "closed";
    QTest::newRow("Ctrl+W") << QKeySequence(QStringLiteral("Ctrl+W")) << "closed";
    QTest::newRow("Ctrl+Return") << QKeySequence(QStringLiteral("Ctrl+Return")) << "taken";
    QTest::newRow("Ctrl+Backspace") << QKeySequence(QStringLiteral("Ctrl+Backspace")) << "cleared";
    QTest::newRow("Ctrl+Z") << QKeySequence(QStringLiteral("Ctrl+Z")) << "undone";
}

// The grid's keys, each shown where its button's tooltip or its menu
// entry is.
void TestGrid::Keys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    GridFixture f;
    f.Start();
    f.grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.grid.get()));
    QVERIFY(f.grid->Route(2, 2));
    QVERIFY(f.Settled(QStringLiteral("123.....")));
    f.grid->SetTakeMode(true);
    f.Click(0, 4);
    f.Click(7, 5);
    const QString text = keys.toString(QKeySequence::NativeText);
    const QList<QAction*> actions{
        f.grid->TakeAction(), f.grid->ClearAction(), f.grid->UndoAction(), f.grid->RedoAction()};
    const bool shown
        = std::any_of(actions.begin(), actions.end(), [&](const QAction* a) { return a->shortcuts().contains(keys); })
        || effect == QLatin1String("closed");
    QVERIFY(shown);
    if (effect == QLatin1String("taken"))
        QVERIFY(f.grid->TakeButton()->toolTip().contains(text));
    if (effect == QLatin1String("cleared"))
        QVERIFY(f.grid->ClearButton()->toolTip().contains(text));
    if (effect == QLatin1String("undone"))
        QVERIFY(f.grid->UndoAction()->toolTip().contains(text));
    QTest::keySequence(f.grid.get(), keys);
    if (effect == QLatin1String("closed"))
        QTRY_VERIFY_WITH_TIMEOUT(!f.grid->isVisible(), 5000);
    else if (effect == QLatin1String("taken"))
        QVERIFY(f.Settled(QStringLiteral("523....6")));
    else if (effect == QLatin1String("cleared"))
        QCOMPARE(f.Shown(), QStringLiteral("123....."));
    else
        QVERIFY(f.Settled(QStringLiteral("a2.....a")));
}

// What was done before the grid was first opened (a recall as --recall
// makes it, a panel edit) is listed there and undone from it, newest first,
// sending only what differs from now; redone again. Ctrl+Z and Ctrl+Shift+Z
// do it, as the Edit menu does.
void TestGrid::UndoFromTheStart()
{
    GridFixture f;
    f.panel.Start(kStart);
    const QString unit = f.panel.model.UniqueId();
    QVERIFY(f.presets.Save(unit, ShowA()).Ok());
    f.panel.form->SetPresetStore(&f.presets);
    QString why;
    QVERIFY2(f.panel.controller.Salvo().Start(*f.presets.Find(unit, QStringLiteral("Show A")), &why), qPrintable(why));
    const RouteTable showA{0, 1, 2, NoInput, NoInput, 5, 6, 7};
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing() == showA; }, 5000));
    f.panel.Perform("Li4 Lo4 Li4");
    RouteTable edited = showA;
    edited[3] = 3;
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing() == edited; }, 5000));

    f.panel.form->OpenRoutingGrid();
    RoutingGrid* grid = f.panel.form->RoutingGridWindow();
    QVERIFY(QTest::qWaitForWindowActive(grid));
    QTRY_VERIFY_WITH_TIMEOUT(grid->isActiveWindow(), 5000);
    QStringList listed;
    for (int k = 0; k < grid->ChangeView()->topLevelItemCount(); ++k) {
        const QTreeWidgetItem* row = grid->ChangeView()->topLevelItem(k);
        listed << row->text(1) + QLatin1Char('<') + row->text(2) + QLatin1Char(' ') + row->text(3);
    }
    QCOMPARE(listed,
        (QStringList{"Output 4<Input 4 panel", "Output 8<Input 8 Show A", "Output 7<Input 7 Show A",
            "Output 6<Input 6 Show A", "Output 3<Input 3 Show A", "Routing read from the unit<outputs: 2 unit"}));
    QUndoStack* stack = f.panel.form->History()->Stack();
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->text(0), QStringLiteral("Recall Show A"));
    QCOMPARE(stack->text(1), QStringLiteral("Route Output 4 from Input 4"));
    QVERIFY(grid->UndoAction()->isEnabled());
    QCOMPARE(grid->UndoAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QVERIFY(ShownToolTip(grid->UndoAction()->toolTip()).contains(QStringLiteral("Route Output 4 from Input 4")));

    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY2(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing() == showA; }, 5000),
        qPrintable(grid->StatusText()));
    QTRY_COMPARE_WITH_TIMEOUT(grid->StatusText(), QStringLiteral("Undone: Route Output 4 from Input 4."), 5000);
    QCOMPARE(grid->Changes().Changes().first().origin.Text(), QStringLiteral("undo"));
    QCOMPARE(stack->index(), 1);
    const qsizetype before = RouteFrames(*f.panel.unit).size();
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing() == kStart; }, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(grid->StatusText(), QStringLiteral("Undone: Recall Show A."), 5000);
    QCOMPARE(RouteFrames(*f.panel.unit).mid(before), (QStringList{"52 82 D4", "52 85 D7", "52 86 D8", "52 87 D9"}));
    QCOMPARE(stack->index(), 0);
    QVERIFY(!grid->UndoAction()->isEnabled());
    QVERIFY(!grid->Undo());
    QCOMPARE(grid->StatusText(), QStringLiteral("There is nothing to undo."));

    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(QTest::qWaitFor([&] { return f.panel.LinkIdle() && f.panel.unit->Routing() == showA; }, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(grid->StatusText(), QStringLiteral("Redone: Recall Show A."), 5000);
    QCOMPARE(stack->index(), 1);
    QCOMPARE(stack->count(), 2);
}

// The history tells what the unit has: a route it refuses leaves no step;
// an undo it refuses leaves the step done, and says so; a remote client's
// change and the unit's own are listed but are no steps of ours; a rename
// made here is one.
// Undo while the unit is away is refused before anything is tried: nothing
// is sent, the step stays where it is, and the status line says why.
void TestGrid::UndoRefusedWhileAway()
{
    GridFixture f;
    f.Start();
    QUndoStack* stack = f.panel.form->History()->Stack();
    f.Click(3, 6);
    QVERIFY(f.Settled(QStringLiteral("12.7....")));
    QCOMPARE(stack->index(), 1);
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return !f.panel.controller.UnitUp(); }, 5000));
    const qsizetype sent = RouteFrames(*f.panel.unit).size();
    QVERIFY(!f.grid->Undo());
    QCOMPARE(f.grid->StatusText(), QStringLiteral("The unit is away: nothing was undone."));
    QCOMPARE(stack->index(), 1);
    QCOMPARE(RouteFrames(*f.panel.unit).size(), sent);
}

void TestGrid::UndoHistoryStaysHonest()
{
    GridFixture f;
    f.Start();
    QUndoStack* stack = f.panel.form->History()->Stack();
    f.panel.unit->NakCommands(1);
    f.Click(3, 6);
    QVERIFY(f.Settled(QStringLiteral("12......")));
    QTRY_COMPARE_WITH_TIMEOUT(stack->count(), 0, 5000);

    f.Click(3, 6);
    QVERIFY(f.Settled(QStringLiteral("12.7....")));
    QCOMPARE(stack->count(), 1);
    f.panel.unit->NakCommands(1);
    QVERIFY(f.grid->Undo());
    QVERIFY(f.Settled(QStringLiteral("12.7....")));
    QTRY_COMPARE_WITH_TIMEOUT(f.grid->StatusText(),
        QStringLiteral(
            "\"Route Output 4 from Input 7\" was not undone: not taken by the unit for Output 4; it stays done."),
        5000);
    QCOMPARE(stack->index(), 1);
    QCOMPARE(stack->count(), 1);

    const std::unique_ptr<remote::RouterServer> server = f.Serve();
    QVERIFY(server);
    RemoteClient client(server->Address().port);
    client.Sync();
    client.Send("VIDEO OUTPUT ROUTING:\n4 2\n\n");
    QVERIFY(f.Settled(QStringLiteral("12.73...")));
    f.panel.unit->SetRouting({0, 1, 5, 6, 2, 8, 8, 8});
    f.panel.form->RequestStatus();
    QVERIFY(f.Settled(QStringLiteral("12673...")));
    QCOMPARE(stack->count(), 1);

    QVERIFY(f.grid->RenamePort(routing::PortKind::Input, 1, QStringLiteral("Cam 2")));
    QCOMPARE(stack->undoText(), QStringLiteral("Rename Input 2 to \"Cam 2\""));
    QVERIFY(f.grid->Undo());
    QCOMPARE(f.panel.model.Label(routing::PortKind::Input, 1), QStringLiteral("Input 2"));
    QVERIFY(f.grid->Redo());
    QCOMPARE(f.panel.model.Label(routing::PortKind::Input, 1), QStringLiteral("Cam 2"));

    // The names dialog's: several names, one step.
    PortNames names = f.panel.form->PortNamesView();
    names[0] = QStringLiteral("Desk");
    names[8 + 3] = QStringLiteral("Stream");
    emit f.panel.form->portNamesEdited(names);
    QCOMPARE(stack->undoText(), QStringLiteral("Rename 2 ports"));
    QVERIFY(f.grid->Undo());
    QCOMPARE(f.panel.model.Label(routing::PortKind::Input, 0), QStringLiteral("Input 1"));
    QCOMPARE(f.panel.model.Label(routing::PortKind::Output, 3), QStringLiteral("Output 4"));
    QCOMPARE(f.panel.model.Label(routing::PortKind::Input, 1), QStringLiteral("Cam 2"));
}

// Each change is listed with where it came from: a status frame nobody here
// asked for, the grid, a preset's recall, a remote client (by its address) and
// the panel; newest first, shown in the window's list.
// The list adds each new change at its top and lets go of what the record
// no longer keeps: it shows the record, newest first, however many come.
// A client routes an output after the grid did: undoing the grid's route
// sends nothing for that output, leaves the step done and says who changed
// it.
void TestGrid::UndoLeavesAClientsLaterRoute()
{
    GridFixture f;
    f.Start();
    const std::unique_ptr<remote::RouterServer> server = f.Serve();
    QVERIFY(server);
    RemoteClient client(server->Address().port);
    client.Sync();
    QUndoStack* stack = f.panel.form->History()->Stack();
    QVERIFY(f.grid->Route(2, 4));
    QVERIFY(f.Settled(QStringLiteral("125.....")));
    QTRY_COMPARE(stack->undoText(), QStringLiteral("Route Output 3 from Input 5"));
    client.Send("VIDEO OUTPUT ROUTING:\n2 6\n\n");
    QVERIFY(f.Settled(QStringLiteral("127.....")));
    const qsizetype frames = RouteFrames(*f.panel.unit).size();
    const int index = stack->index();
    QVERIFY(f.grid->Undo());
    QTRY_COMPARE(f.grid->StatusText(),
        QStringLiteral("\"Route Output 3 from Input 5\" was not undone: left as changed since: Output 3 (by "
                       "127.0.0.1); it stays done."));
    QVERIFY(f.Settled(QStringLiteral("127.....")));
    QCOMPARE(RouteFrames(*f.panel.unit).size(), frames);
    QCOMPARE(stack->index(), index);
    QCOMPARE(stack->undoText(), QStringLiteral("Route Output 3 from Input 5"));
}

void TestGrid::ChangeListFollowsTheRecordPastItsCapacity()
{
    GridFixture f;
    f.Start();
    const int changes = ChangeRecord::kCapacity + 15;
    QTreeWidget* view = f.grid->ChangeView();
    // A change on its own is listed at once; a burst of them within a frame
    // at the frame's end, together.
    QTest::qWait(100);
    const int before = view->topLevelItemCount();
    QVERIFY(f.panel.controller.Route(7, 7, AClient(QStringLiteral("alone"))));
    QCOMPARE(view->topLevelItemCount(), before + 1);
    QCOMPARE(view->topLevelItem(0)->text(3), QStringLiteral("alone"));
    for (int k = 0; k < changes; ++k) {
        QVERIFY(f.panel.controller.Route(k % 8, (k / 8) % 8, AClient(QStringLiteral("client %1").arg(k))));
        if (k % 50 == 0)
            QCoreApplication::processEvents();
    }
    const QList<RoutingChange>& record = f.grid->Changes().Changes();
    QCOMPARE(record.size(), ChangeRecord::kCapacity);
    QTRY_COMPARE(view->topLevelItem(0)->text(3), QStringLiteral("client %1").arg(changes - 1));
    QCOMPARE(view->topLevelItemCount(), ChangeRecord::kCapacity);
    for (int row : {0, 1, ChangeRecord::kCapacity - 1})
        QCOMPARE(view->topLevelItem(row)->text(3), record[row].origin.Text());
    QCOMPARE(view->topLevelItem(0)->text(3), QStringLiteral("client %1").arg(changes - 1));
}

// What reaches the screen (not what a fresh rendering would show): each
// cell's colour follows the state of its crosspoint as it changes, however
// the grid paces its painting.
void TestGrid::ScreenFollowsEveryState()
{
    GridFixture f;
    f.Start();
    const QPalette& colours = f.grid->Table()->palette();
    const auto onScreen = [&](int output, int input) {
        const QImage screen = f.grid->screen()->grabWindow(f.grid->winId()).toImage();
        const QPoint inside = f.grid->Table()->viewport()->mapTo(f.grid.get(), f.CellRect(output, input).topLeft());
        return screen.pixel((inside + QPoint(3, 3)) * f.grid->devicePixelRatio());
    };
    const QRgb routed = colours.color(QPalette::Highlight).rgb();
    QTRY_COMPARE(onScreen(1, 1), routed);
    f.panel.unit->SetReplyDelay(std::chrono::milliseconds(900)); // painted meanwhile; answered before a resend
    QVERIFY(f.grid->Route(2, 5));
    QTRY_COMPARE(onScreen(2, 5), colours.color(QPalette::Highlight).lighter(150).rgb()); // pending
    QTRY_COMPARE(onScreen(2, 5), routed); // confirmed
    f.panel.unit->SetReplyDelay(std::chrono::milliseconds(0));
    f.grid->SetTakeMode(true);
    QVERIFY(f.grid->Route(3, 6));
    QTRY_COMPARE(onScreen(3, 6), colours.color(QPalette::Link).rgb()); // armed
    f.grid->ClearArmed();
    QTRY_COMPARE(onScreen(3, 6), colours.color(QPalette::Base).rgb());
    f.grid->SetTakeMode(false);
    QVERIFY(f.panel.controller.Route(1, 4, AClient(QStringLiteral("client")))); // from elsewhere
    QTRY_COMPARE(onScreen(1, 4), routed);
    QTRY_COMPARE(onScreen(1, 1), colours.color(QPalette::Base).rgb());
}

void TestGrid::ChangeListNamesTheSource()
{
    GridFixture f;
    f.Start();
    remote::RouterServer server(f.panel.controller);
    QVERIFY(server.Listen({QHostAddress::LocalHost, 0}));
    RemoteClient client(server.Address().port, QHostAddress(QStringLiteral("127.0.0.2")));
    client.Sync();
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 2, QStringLiteral("Camera 2")));

    f.panel.unit->SetRouting({0, 1, 8, 8, 8, 8, 8, 3});
    f.panel.form->RequestStatus();
    QVERIFY(f.Settled(QStringLiteral("12.....4")));
    f.Click(4, 4);
    QVERIFY(f.Settled(QStringLiteral("12..5..4")));
    routing::Preset showB;
    showB.name = QStringLiteral("Show B");
    showB.routes[2] = 5;
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), showB).Ok());
    f.grid->SetPresetStore(&f.presets);
    QVERIFY(f.grid->Recall(QStringLiteral("Show B")));
    QVERIFY(f.Settled(QStringLiteral("126.5..4")));
    client.Send("VIDEO OUTPUT ROUTING:\n3 2\n\n");
    QVERIFY(f.Settled(QStringLiteral("12635..4")));
    f.panel.Perform("Li7 Lo6");
    QVERIFY(f.Settled(QStringLiteral("126357.4")));

    QStringList listed;
    for (const RoutingChange& c : f.grid->Changes().Changes()) {
        QString routes;
        for (int o : c.outputs)
            routes += QStringLiteral("%1<%2 ").arg(o + 1).arg(c.after[static_cast<std::size_t>(o)] + 1);
        listed << c.title + QLatin1Char('|') + routes + c.origin.Text();
    }
    // From the program's start: the routing first read from the unit is there
    // too, as one entry.
    QCOMPARE(listed,
        (QStringList{"|6<7 panel", "|4<3 127.0.0.2", "|3<6 Show B", "|5<5 grid", "|8<4 unit",
            "Routing read from the unit|1<1 2<2 unit"}));
    QCOMPARE(f.grid->Changes().Changes()[4].previous, routing::kNoSource);
    QCOMPARE(f.grid->Changes().Changes()[2].previous, routing::kNoSource);
    QCOMPARE(f.grid->ChangeView()->topLevelItem(5)->text(1), QStringLiteral("Routing read from the unit"));
    const RoutingChange& client_change = f.grid->Changes().Changes()[1];
    QCOMPARE(client_change.outputName, QStringLiteral("Output 4"));
    QCOMPARE(client_change.inputName, QStringLiteral("Camera 2"));
    QTreeWidgetItem* row = f.grid->ChangeView()->topLevelItem(1);
    QVERIFY(row);
    QCOMPARE(row->text(1), QStringLiteral("Output 4"));
    QCOMPARE(row->text(2), QStringLiteral("Camera 2"));
    QCOMPARE(row->text(3), QStringLiteral("127.0.0.2"));
}

// The newest 200 changes are kept, newest first; a disconnect has no input.
void TestGrid::ChangeListKeepsTheLast200()
{
    routing::RoutingModel model;
    ChangeRecord list(model);
    for (int k = 0; k < 201; ++k) { // each one a change: 3, then none, then 3...
        const routing::RoutingModel::OriginScope source(
            model, routing::Origin::Client(routing::OriginKind::TextClient, 1, QString::number(k)));
        model.SetRoute(k % 8, (k / 8) % 2 == 0 ? 3 : routing::kNoSource);
    }
    QCOMPARE(list.Changes().size(), 200);
    QCOMPARE(list.Changes().first().origin.Text(), QStringLiteral("200"));
    QCOMPARE(list.Changes().first().input, routing::kNoSource);
    QCOMPARE(list.Changes().first().inputName, QString());
    QCOMPARE(list.Changes().last().origin.Text(), QStringLiteral("1"));
    model.SetRoute(0, 2);
    QCOMPARE(list.Changes().first().origin.Text(), QStringLiteral("unit"));
}

// A port name and a preset name full of markup, from a client or a file,
// are shown as written everywhere the window shows them: tooltips, the
// status line, the headers, the change list, the presets, the panel's menu
// and the dialogs. None is read as HTML, none loses an "&".
void TestGrid::OutsideTextShownAsWritten()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 2, kMarkup));
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Output, 5, kMarkup));
    f.panel.form->SetPresetStore(&f.presets);
    QVERIFY(f.grid->Route(5, 2));
    QVERIFY(f.Settled(QStringLiteral("12...3..")));
    QVERIFY(f.grid->SavePreset(kMarkup, {5}));
    QVERIFY(f.grid->Route(5, 0));
    QVERIFY(f.Settled(QStringLiteral("12...1..")));
    QVERIFY(f.grid->Recall(kMarkup));
    QVERIFY(f.Settled(QStringLiteral("12...3..")));
    QVERIFY(f.grid->StatusText().contains(kMarkup));

    QStringList places;
    for (QWidget* window : {static_cast<QWidget*>(f.grid.get()), static_cast<QWidget*>(f.panel.form.get())}) {
        const QStringList wrong = Misshown(window, places);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
    for (const char* place :
        {"Ch3InputButton tooltip", "Ch6OutputButton tooltip", "RoutingGridStatus label", "RoutingTable 5,2 tooltip",
            "QHeaderView header 2 tooltip", "QHeaderView header 5 tooltip", "PresetList 0,0", "PresetList 0,0 tooltip",
            "ChangeRecord 0,1", "ChangeRecord 0,3 tooltip", "UndoButton tooltip"})
        QVERIFY2(places.contains(QLatin1String(place)), place);

    // The panel's menu, "Recall preset".
    const auto upAndShown = [&](const char* what, const std::function<void()>& open) {
        QStringList shown;
        bool up = false;
        WhenUp([&](QWidget* window) {
            up = true;
            const QStringList wrong = Misshown(window, shown);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        });
        open();
        QVERIFY2(up, what);
        QVERIFY2(!shown.isEmpty(), what);
    };
    QPoint away;
    for (int y = 2; y < f.panel.form->height() && away.isNull(); y += 4) {
        for (int x = 2; x < f.panel.form->width() && away.isNull(); x += 4) {
            if (!qobject_cast<PanelButton*>(f.panel.form->childAt(QPoint(x, y))))
                away = QPoint(x, y);
        }
    }
    upAndShown("the panel's menu", [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, away, f.panel.form->mapToGlobal(away));
        QApplication::sendEvent(f.panel.form.get(), &event);
    });
    // The question before a preset is replaced, the preset's rename and the
    // choice of outputs to save.
    upAndShown("the question", [&] { QVERIFY(!f.grid->SavePreset(kMarkup, {5})); });
    const auto button = [&](const QString& text) {
        for (QPushButton* b : f.grid->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    upAndShown("rename", [&] { button(QStringLiteral("Re&name…"))->click(); });
    upAndShown("save", [&] { button(QStringLiteral("&Save current…"))->click(); });
    QCOMPARE(f.presets.Presets(f.panel.model.UniqueId()).size(), 1);
}

// Names of 64 characters, the most there can be, are elided in the headers
// (the port's number first, the name whole in the tooltip and the accessible
// text): at the window's minimum size every crosspoint is in view.
// A header shows a long name elided in the middle to about fourteen average
// characters, its number before it; a short one whole.
void TestGrid::HeaderNamesElided()
{
    GridFixture f;
    f.Start();
    const QString name = QStringLiteral("Camera platform on the north balcony");
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 2, name));
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Output, 4, QStringLiteral("Stage left")));
    const QString shown = f.Header(Qt::Horizontal, 2);
    QVERIFY2(shown.startsWith(QStringLiteral("3 · ")) && shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("3 · Cam")) && shown.endsWith(QStringLiteral("cony")));
    const QFontMetrics metrics(f.grid->Table()->horizontalHeader()->font());
    QVERIFY(metrics.horizontalAdvance(shown.mid(4)) <= 14 * metrics.averageCharWidth());
    QCOMPARE(ShownToolTip(f.Header(Qt::Horizontal, 2, Qt::ToolTipRole)), QStringLiteral("Input 3, ") + name);
    QCOMPARE(f.Header(Qt::Vertical, 4), QStringLiteral("5 · Stage left"));
}

void TestGrid::LongNamesKeepTheCrosspointsInView()
{
    GridFixture f;
    f.Start();
    QStringList names;
    for (int k = 0; k < 16; ++k) {
        QString name = QStringLiteral("Studio %1 ").arg(k + 1);
        name += QString(63 - name.size(), QLatin1Char('W')) + QLatin1Char('E');
        QCOMPARE(name.size(), 64);
        QVERIFY(f.panel.controller.SetName(k < 8 ? routing::PortKind::Input : routing::PortKind::Output, k % 8, name));
        names << name;
    }
    f.grid->resize(f.grid->minimumSizeHint());
    QTableView* table = f.grid->Table();
    const auto inView = [&] {
        const QRect viewport = table->viewport()->rect();
        for (int o = 0; o < 8; ++o) {
            for (int i = 0; i < 8; ++i) {
                if (!viewport.contains(f.CellRect(o, i)))
                    return false;
            }
        }
        for (const QHeaderView* header : {table->horizontalHeader(), table->verticalHeader()}) {
            const int length
                = header->orientation() == Qt::Horizontal ? header->viewport()->width() : header->viewport()->height();
            for (int k = 0; k < 8; ++k) {
                const int at = header->sectionViewportPosition(k);
                if (at < 0 || at + header->sectionSize(k) > length)
                    return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inView(), 5000);
    for (int k = 0; k < 16; ++k) {
        const bool input = k < 8;
        const Qt::Orientation side = input ? Qt::Horizontal : Qt::Vertical;
        const QString text = f.Header(side, k % 8);
        const QString port = (input ? QStringLiteral("Input %1, ") : QStringLiteral("Output %1, ")).arg(k % 8 + 1);
        QVERIFY2(text.startsWith(QStringLiteral("%1 · S").arg(k % 8 + 1)), qPrintable(text));
        QVERIFY2(text.contains(QChar(0x2026)) && text.endsWith(QLatin1Char('E')), qPrintable(text));
        QCOMPARE(f.Header(side, k % 8, Qt::AccessibleTextRole), port + names[k]);
        QCOMPARE(ShownToolTip(f.Header(side, k % 8, Qt::ToolTipRole)), port + names[k]);
        // Readable: the whole of what a column's header shows fits in it.
        if (input) {
            const QHeaderView* header = table->horizontalHeader();
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            QVERIFY2(header->fontMetrics().horizontalAdvance(text) + margins <= header->sectionSize(k),
                qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(header->sectionSize(k))));
        }
    }
}

// The Save dialog proposes the selected preset's name, selected, so that
// typing replaces it, and shows what each output is routed from now.
void TestGrid::SaveDialogShowsTheRouting()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 1, QStringLiteral("Camera 2")));
    QString selected;
    QStringList outputs;
    WhenUp([&](QWidget* dialog) {
        if (const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("PresetName")))
            selected = name->selectedText();
        for (const QCheckBox* box : dialog->findChildren<QCheckBox*>())
            outputs << box->text();
    });
    for (QPushButton* b : f.grid->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("&Save current…"))
            b->click();
    }
    QCOMPARE(selected, QStringLiteral("Show A"));
    QCOMPARE(outputs.size(), 8);
    QCOMPARE(outputs[0], QStringLiteral("Output 1: from Input 1"));
    QCOMPARE(outputs[1], QStringLiteral("Output 2: from Input 2, Camera 2"));
    QCOMPARE(outputs[2], QStringLiteral("Output 3: no source"));
}

// Two 64-character fullwidth names from a client: the Save dialog still fits
// on the screen, its buttons in view, with the names elided (whole in the
// tooltips); and so does the Rename dialog's question.
void TestGrid::DialogsElideLongNames()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    const QString wide(64, QChar(0xFF37)); // FULLWIDTH LATIN CAPITAL LETTER W
    QVERIFY(f.panel.model.SetLabel(routing::PortKind::Input, 0, wide));
    QVERIFY(f.panel.model.SetLabel(routing::PortKind::Output, 0, wide));
    int width = 0, screenWidth = 0;
    QString text, tip;
    const auto measure = [&](QWidget* dialog) {
        screenWidth = dialog->screen()->availableGeometry().width();
        width = dialog->sizeHint().width();
        if (const auto* box = dialog->findChild<QCheckBox*>()) {
            text = box->text();
            tip = ShownToolTip(box->toolTip());
        }
    };
    WhenUp(measure);
    for (QPushButton* b : f.grid->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("&Save current…"))
            b->click();
    }
    QVERIFY2(width > 0 && width <= screenWidth, qPrintable(QStringLiteral("%1 px of %2").arg(width).arg(screenWidth)));
    QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text)); // elided
    QCOMPARE(tip, QStringLiteral("Output 1, %1: from Input 1, %1").arg(wide));

    routing::Preset named = ShowA();
    named.name = wide;
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), named).Ok());
    f.grid->SetPresetStore(&f.presets);
    f.grid->PresetList()->setCurrentRow(1);
    QCOMPARE(f.grid->PresetList()->currentItem()->text(), wide);
    width = 0;
    WhenUp(measure);
    for (QPushButton* b : f.grid->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Re&name…"))
            b->click();
    }
    QVERIFY2(width > 0 && width <= screenWidth, qPrintable(QStringLiteral("%1 px of %2").arg(width).arg(screenWidth)));
}

// Another unit comes in place of the first: from the moment it is up, the
// first unit's presets are neither listed nor recalled onto it.
void TestGrid::AnotherUnitsPresetsAreNotOffered()
{
    GridFixture f;
    f.Start();
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    f.grid->SetPresetStore(&f.presets);
    QCOMPARE(f.grid->PresetList()->count(), 1);
    f.panel.unit->Unplug();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() != lsUp; }, 5000));
    DeviceInfo other = f.panel.unit->Identity();
    other.serialNumber = "OTHER-2";
    f.panel.unit->SetIdentity(other);
    f.panel.unit->SetReplyDelay(std::chrono::milliseconds(500)); // its routing read late
    f.panel.unit->Plug();
    f.panel.link->SearchNow();
    QVERIFY(QTest::qWaitFor([&] { return f.panel.link->State() == lsUp; }, 5000));
    QVERIFY(!f.panel.model.DevicePresent());
    QCOMPARE(f.grid->PresetList()->count(), 0);
    QVERIFY(!f.grid->Recall(QStringLiteral("Show A")));
    QVERIFY(QTest::qWaitFor([&] { return f.panel.model.DevicePresent(); }, 5000));
    QCOMPARE(f.panel.model.UniqueId(), QStringLiteral("OTHER-2"));
    QCOMPARE(f.grid->PresetList()->count(), 0);
    QVERIFY(!f.grid->Recall(QStringLiteral("Show A")));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("There is no preset \"Show A\" for this unit."));
    QTest::qWait(50);
    QCOMPARE(RouteFrames(*f.panel.unit), QStringList());
}

// Another instance on the same presets file: what it saves shows here, and a
// save here of a name it took meanwhile is refused with the reason, not lost.
void TestGrid::PresetsOfAnotherInstanceShow()
{
    GridFixture f;
    f.Start();
    const QString unit = f.panel.model.UniqueId();
    routing::PresetStore other(f.presets.Path());
    other.Load();
    f.presets.Load();

    // Not yet read here: refused, and the list then shows it.
    routing::Preset theirs = ShowA();
    theirs.name = QStringLiteral("Theirs");
    QVERIFY(other.Save(unit, theirs).Ok());
    QVERIFY(!f.grid->SavePreset(QStringLiteral("Theirs"), {0}));
    QVERIFY2(f.grid->StatusText().contains(QStringLiteral("Another instance saved")), qPrintable(f.grid->StatusText()));
    QCOMPARE(f.presets.Find(unit, QStringLiteral("Theirs")), std::optional<routing::Preset>(theirs));
    QCOMPARE(f.grid->PresetList()->count(), 1);

    // Watched: shown as soon as it is written.
    f.presets.Watch();
    routing::Preset more = ShowA();
    more.name = QStringLiteral("More");
    QVERIFY(other.Save(unit, more).Ok());
    QTRY_COMPARE_WITH_TIMEOUT(f.grid->PresetList()->count(), 2, 10000);
    QCOMPARE(f.grid->PresetList()->item(1)->text(), QStringLiteral("More"));
}

// A name the names file cannot take is said in the status line with the real
// reason, never as done.
void TestGrid::PortNameNotSavedIsSaid()
{
    GridFixture f;
    f.Start();
    const QString path = f.folder.filePath(QStringLiteral("names/port-names.ini"));
    routing::LabelStore names(f.panel.model, path);
    f.grid->SetLabelStore(&names);
    QVERIFY(f.grid->RenamePort(routing::PortKind::Input, 0, QStringLiteral("Cam 1")));
    QCOMPARE(f.grid->StatusText(), QStringLiteral("Input 1 is now \"Cam 1\"."));

    // Why not: no folder can be made there (a file is in the way), the
    // folder cannot be written, the lock is held by another program.
    const QString folder = QFileInfo(path).absolutePath();
    const QString away = folder + QStringLiteral(".away");
    enum Why { NoFolder, ReadOnly, LockHeld };
    for (const Why why : {NoFolder, ReadOnly, LockHeld}) {
        if (why == ReadOnly && ::geteuid() == 0)
            continue; // root writes in any folder
        QLockFile held(path + QStringLiteral(".lock"));
        if (why == NoFolder) {
            QVERIFY(QDir().rename(folder, away));
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        }
        if (why == ReadOnly)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (why == LockHeld)
            QVERIFY(held.tryLock(0));
        const QString reason = why == NoFolder ? QStringLiteral("cannot create the folder %1").arg(folder)
            : why == ReadOnly                  ? QStringLiteral("no permission to create files in %1").arg(folder)
                                               : QStringLiteral("another program has held its lock");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        const bool renamed = f.grid->RenamePort(routing::PortKind::Input, 1, QStringLiteral("Cam 2"));
        if (why == NoFolder) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().rename(away, folder));
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!renamed);
        const QString status = f.grid->StatusText();
        QVERIFY2(status.startsWith(
                     QStringLiteral("Input 2 is \"Cam 2\" here for now, but it was not saved: Could not write %1: ")
                         .arg(path))
                && status.contains(reason),
            qPrintable(status));
        QVERIFY(!status.contains(QStringLiteral("is now")));
        // Named back, so the next row's rename is a change again.
        QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, 1, QStringLiteral("Input 2")));
    }
    // Written once it can be.
    QVERIFY(f.grid->RenamePort(routing::PortKind::Input, 1, QStringLiteral("Cam 2")));
    routing::RoutingModel model;
    routing::LabelStore reread(model, path);
    model.SetDevicePresent(true, f.panel.model.UniqueId());
    QCOMPARE(model.Label(routing::PortKind::Input, 0), QStringLiteral("Cam 1"));
    QCOMPARE(model.Label(routing::PortKind::Input, 1), QStringLiteral("Cam 2"));
}

// Not a check: the pictures of the grid in docs/ (scripts/screenshot-grid.sh
// runs it under Xvfb with CORVANE_GRID_SHOT set to the file to write): long
// names, routed, pending, armed and locked cells, the history and the list.
void TestGrid::Screenshot()
{
    const QString out = qEnvironmentVariable("CORVANE_GRID_SHOT");
    if (out.isEmpty())
        QSKIP("set CORVANE_GRID_SHOT to the picture to write");
    GridFixture f;
    f.Start({0, 1, 2, 3, NoInput, 5, 6, NoInput});
    const QStringList inputs{"Desk", "Camera 1", "Camera 2 on the long lens, beside the audience seating, row F",
        "Playback", "Graphics", "Remote studio", "Camera 5", "Spare"};
    const QStringList outputs{"Programme", "Preview", "Recorder A", "Stream encoder for the overflow room, hall B",
        "Monitor wall", "Stage left", "Stage right", "Lobby"};
    for (int k = 0; k < 8; ++k) {
        QVERIFY(f.panel.controller.SetName(routing::PortKind::Input, k, inputs[k]));
        QVERIFY(f.panel.controller.SetName(routing::PortKind::Output, k, outputs[k]));
    }
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), ShowA()).Ok());
    routing::Preset rehearsal{QStringLiteral("Rehearsal"), {}};
    QVERIFY(f.presets.Save(f.panel.model.UniqueId(), rehearsal).Ok());
    f.grid->SetPresetStore(&f.presets);
    QVERIFY(f.grid->Route(4, 4));
    QVERIFY(f.Settled(QStringLiteral("1234567.")));
    routing::RoutingModel::Locked locks{};
    locks[6] = true;
    HoldLocks(f.panel.controller, locks);
    f.panel.unit->SetSilent(true); // the next route stays pending
    QVERIFY(f.grid->Route(7, 3));
    f.grid->SetTakeMode(true);
    QVERIFY(f.grid->Route(1, 6));
    QVERIFY(f.grid->Route(2, 5));
    f.grid->resize(980, 720);
    f.grid->Table()->setCurrentIndex({});
    QTest::qWait(300);
    QVERIFY(f.grid->grab().save(out));
    f.panel.unit->SetSilent(false);
}

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
