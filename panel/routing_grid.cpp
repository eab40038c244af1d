/*
 * Shows the routing as a table of outputs against inputs and turns clicks, keys, presets and undo
 * into requests to the routing controller. Cells are computed on demand from the model, the
 * controller's awaited requests and the grid's own armed crosspoints, so a handler changes state
 * and then asks for a paced repaint. A click either routes at once or, in take mode, is armed
 * until Take sends the armed crosspoints together as a salvo, the same way a preset is recalled.
 * Answers come back through signals, which update the cells and the status line. Stores and
 * history are attached after construction and may be null.
 */
#include "panel/routing_grid.h"

#include "panel/plain_text.h"
#include "panel/routing_history.h"
#include "routing/change_record.h"
#include "routing/routing_controller.h"
#include "routing/salvo_runner.h"
#include "routing/text_rules.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

using routing::ChangeRecord;
using routing::kNoSource;
using routing::kPorts;
using routing::PortKind;
using routing::RoutingChange;
using routing::SalvoOutcome;
using routing::SalvoRunner;

// What a cell shows: the output's source, a route waiting for the unit.
const QString kSourceMark = QStringLiteral("●");
const QString kPendingMark = QStringLiteral("…");
const QString kArmedMark = QStringLiteral("◇");

// How wide a name may be in a header (the port's number before it): a long
// one is elided in the middle, whole in the header's tooltip, so that names
// never push the crosspoints out of view.
constexpr int kHeaderNameCharacters = 14;

// How often a burst of changes is shown, at most: the cells at a screen's
// frame or so, the list of changes (a log, and dearer to paint: every row
// moves down) a few times a second.
constexpr std::chrono::milliseconds kCellsEvery{20};
constexpr std::chrono::milliseconds kChangesEvery{100};

// Call it with a checked port number: a negative one, such as kNoSource may be, would turn into a
// huge array index.
std::size_t At(int output) { return static_cast<std::size_t>(output); }

// A port as the user knows it, whatever its name: "Output 6".
QString PortName(PortKind kind, int index)
{
    // Ports count from 0 in the code and from 1 on screen, so index 5 reads "Output 6".
    return (kind == PortKind::Input ? QCoreApplication::translate("RoutingGrid", "Input %1")
                                    : QCoreApplication::translate("RoutingGrid", "Output %1"))
        .arg(index + 1);
}

} // namespace

// The grid's cells and headers, read from the routing model and what the
// grid keeps (armed, pending): a model over them for the table view.
class GridTableModel : public QAbstractTableModel {
public:
    // Being the grid's child, the model is deleted by QObject's destructor, when the grid's own
    // members are already gone. Nothing may ask it for data by then.
    explicit GridTableModel(RoutingGrid& grid)
        : QAbstractTableModel(&grid)
        , grid_(grid)
    {
    }
    // A table has no rows below a cell, so a valid parent gives 0; Qt asks this of flat models
    // too.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kPorts; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kPorts; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() ? grid_.CellData(index.row(), index.column(), role) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Rows are outputs and columns are inputs, so the vertical header stands for outputs.
        return grid_.HeaderData(orientation == Qt::Vertical ? PortKind::Output : PortKind::Input, section, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // A locked row can still be selected, and so read, but is not enabled. Route() and Arm()
        // test the lock again, so the refusal does not rest on this flag.
        return grid_.Locked(index.row()) ? Qt::ItemIsSelectable : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // Everything may differ: cells and headers shown again.
    void Refresh()
    {
        // The snapshot is renewed along with the repaint, so that the next RefreshRows() compares
        // with what is on screen now and does not announce the same rows again.
        for (int o = 0; o < kPorts; ++o)
            shown_[At(o)] = grid_.ShownRow(o);
        emit dataChanged(index(0, 0), index(kPorts - 1, kPorts - 1));
        emit headerDataChanged(Qt::Horizontal, 0, kPorts - 1);
        emit headerDataChanged(Qt::Vertical, 0, kPorts - 1);
    }
    // Only the outputs whose cells now show something else: a route repaints
    // its own row, not the whole grid.
    void RefreshRows()
    {
        for (int o = 0; o < kPorts; ++o) {
            // A row that has not been recorded yet is an empty optional, which equals no RowState,
            // so its first comparison announces it.
            const RowState now = grid_.ShownRow(o);
            if (shown_[At(o)] == now)
                continue;
            shown_[At(o)] = now;
            emit dataChanged(index(o, 0), index(o, kPorts - 1));
        }
    }

private:
    using RowState = RoutingGrid::RowState;
    RoutingGrid& grid_;
    std::array<std::optional<RowState>, kPorts> shown_{};
};

// Shows something anew: at once after a quiet spell, and at most once an
// interval while changes keep coming, the last of them included. A change on
// its own shows without delay; sixteen clients routing at once cost a paint
// an interval, not a paint each.
class RoutingGrid::Pacer {
public:
    Pacer(std::chrono::milliseconds interval, std::function<void()> show)
        : show_(std::move(show))
    {
        timer_.setSingleShot(true);
        timer_.setInterval(interval);
        // The timer is also the connection's context, so the lambda, which holds a plain pointer
        // to this pacer, is disconnected when the timer is destroyed with it.
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (stale_)
                ShowNow();
        });
    }
    void Changed()
    {
        // With an interval of 20 ms, a change at 0 shows at once and starts the timer; changes at
        // 5 and 12 only set stale_; the timeout at 20 shows both in one go and starts the timer
        // again. If nothing is stale at 40, the timer stays idle and the next change shows at
        // once.
        stale_ = true;
        if (!timer_.isActive())
            ShowNow();
    }

private:
    void ShowNow()
    {
        // Cleared before showing, since what is shown now covers the changes so far. The timer
        // starts afterwards, so the pause is counted from the end of show_ and a slow one still
        // leaves time for input.
        stale_ = false;
        show_();
        timer_.start();
    }
    QTimer timer_;
    std::function<void()> show_;
    bool stale_ = false; // changed since last shown
};

// Builds the widgets, connects them, then calls the handlers once by hand to fill the window. The
// pacers have to exist before anything reaches OnRoutingChanged(), which uses cellsPacer_ without
// a test, and before the change record's signals are connected.
RoutingGrid::RoutingGrid(routing::RoutingController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , controller_(controller)
    , model_(controller.Model())
    , table_(new QTableView(this))
    , cells_(new GridTableModel(*this))
    , status_(new QLabel(this))
    , presetList_(new QListWidget(this))
    , recallButton_(new QPushButton(tr("&Recall"), this))
    , saveButton_(new QPushButton(tr("&Save current…"), this))
    , renameButton_(new QPushButton(tr("Re&name…"), this))
    , deleteButton_(new QPushButton(tr("&Delete…"), this))
    , exportButton_(new QPushButton(tr("Export…"), this))
    , importButton_(new QPushButton(tr("Import…"), this))
{
    setWindowTitle(tr("Routing grid"));
    setObjectName(QStringLiteral("RoutingGrid"));
    table_->setObjectName(QStringLiteral("RoutingTable"));
    table_->setModel(cells_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->setTextElideMode(Qt::ElideMiddle);
    table_->setAccessibleName(tr("Routing: outputs in rows, inputs in columns"));
    // Lets eventFilter() see the table's keys before the table does, which would otherwise use
    // them for its own selection and activation.
    table_->installEventFilter(this);
    status_->setObjectName(QStringLiteral("RoutingGridStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setAccessibleName(tr("Status"));

    presetList_->setObjectName(QStringLiteral("PresetList"));
    presetList_->setAccessibleName(tr("Presets"));
    presetList_->setTextElideMode(Qt::ElideMiddle);
    auto* presetsBox = new QGroupBox(tr("Presets"), this);
    auto* presetsLayout = new QVBoxLayout(presetsBox);
    presetsLayout->addWidget(presetList_, 1);
    for (QPushButton* button : {recallButton_, saveButton_, renameButton_, deleteButton_, exportButton_, importButton_})
        presetsLayout->addWidget(button);

    auto* top = new QHBoxLayout;
    top->addWidget(table_, 3);
    top->addWidget(presetsBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    // Take mode, undo and the change list.
    changes_ = &controller_.Record();
    takeMode_ = new QCheckBox(tr("Take mode"), this);
    takeMode_->setObjectName(QStringLiteral("TakeMode"));
    takeButton_ = new QPushButton(tr("Take"), this);
    takeButton_->setObjectName(QStringLiteral("TakeButton"));
    clearButton_ = new QPushButton(tr("Clear"), this);
    clearButton_->setObjectName(QStringLiteral("ClearButton"));
    undoButton_ = new QPushButton(tr("Undo"), this);
    undoButton_->setObjectName(QStringLiteral("UndoButton"));
    auto* takeRow = new QHBoxLayout;
    takeRow->addWidget(takeMode_);
    for (QPushButton* button : {takeButton_, clearButton_, undoButton_})
        takeRow->addWidget(button);
    takeRow->addStretch(1);
    layout->addLayout(takeRow);
    // The Edit menu, with the keys.
    auto* menus = new QMenuBar(this);
    QMenu* edit = menus->addMenu(tr("&Edit"));
    undoAction_ = edit->addAction(tr("&Undo"), this, &RoutingGrid::Undo);
    undoAction_->setShortcut(QKeySequence(tr("Ctrl+Z")));
    redoAction_ = edit->addAction(tr("&Redo"), this, &RoutingGrid::Redo);
    redoAction_->setShortcut(QKeySequence(tr("Ctrl+Shift+Z")));
    edit->addSeparator();
    takeModeAction_ = edit->addAction(tr("Ta&ke mode"));
    takeModeAction_->setCheckable(true);
    takeAction_ = edit->addAction(tr("&Take"), this, &RoutingGrid::Take);
    takeAction_->setShortcut(QKeySequence(tr("Ctrl+Return")));
    clearAction_ = edit->addAction(tr("&Clear armed"), this, &RoutingGrid::ClearArmed);
    clearAction_->setShortcut(QKeySequence(tr("Ctrl+Backspace")));
    edit->addSeparator();
    QAction* close = edit->addAction(tr("Close &window"), this, &QWidget::close);
    close->setShortcuts({QKeySequence(tr("Ctrl+W")), QKeySequence(Qt::Key_Escape)});
    for (QAction* action : {undoAction_, redoAction_, takeAction_, clearAction_, close})
        action->setShortcutContext(Qt::WindowShortcut);
    layout->setMenuBar(menus);
    // The check box holds the mode and the menu action follows it. This connection carries a
    // choice in the menu to the box; ShowTakeButtons() carries the box's state back.
    connect(takeModeAction_, &QAction::toggled, takeMode_, &QCheckBox::setChecked);
    changeView_ = new QTreeWidget(this);
    changeView_->setObjectName(QStringLiteral("ChangeRecord"));
    changeView_->setAccessibleName(tr("Routing changes, newest first"));
    changeView_->setRootIsDecorated(false);
    changeView_->setUniformRowHeights(true); // one line each: no row measured apart
    changeView_->setTextElideMode(Qt::ElideMiddle);
    changeView_->setHeaderLabels({tr("Time"), tr("Output"), tr("Input"), tr("From")});
    changeView_->header()->setStretchLastSection(false);
    // The time is always as wide as "23:59:59": measured once, not over every
    // row at every change (which would lay out the whole list's text again).
    changeView_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    // The wider of the heading and the sample time with its margins. With a text of 56 pixels and
    // a focus margin of 3, the time needs 56 + 4 * 3 + 8 = 76.
    changeView_->header()->resizeSection(0,
        std::max(changeView_->header()->sectionSizeHint(0),
            changeView_->fontMetrics().horizontalAdvance(QStringLiteral("23:59:59"))
                + 4 * changeView_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, changeView_) + 8));
    for (int column = 1; column < 4; ++column)
        changeView_->header()->setSectionResizeMode(column, QHeaderView::Stretch);
    auto* legend = new QLabel(tr("● routed   … pending   ◇ armed   shaded row: locked by a remote client"), this);
    legend->setObjectName(QStringLiteral("Legend"));
    legend->setTextFormat(Qt::PlainText);
    layout->addWidget(legend);
    layout->addWidget(changeView_);
    connect(takeMode_, &QCheckBox::toggled, this, &RoutingGrid::OnTakeModeToggled);
    connect(takeButton_, &QPushButton::clicked, this, &RoutingGrid::Take);
    connect(clearButton_, &QPushButton::clicked, this, &RoutingGrid::ClearArmed);
    connect(undoButton_, &QPushButton::clicked, this, &RoutingGrid::Undo);
    // Two pacers, so that the costlier change list can be held to a slower rate without delaying
    // the cells.
    cellsPacer_ = std::make_unique<Pacer>(kCellsEvery, [this] { cells_->RefreshRows(); });
    changesPacer_ = std::make_unique<Pacer>(kChangesEvery, [this] { ShowChanges(); });
    connect(changes_, &ChangeRecord::changed, this, [this] { changesPacer_->Changed(); });
    // A take's own change is left out because Take() empties armed_ itself. Crosspoints armed
    // while that take is still being answered therefore stay armed.
    connect(changes_, &ChangeRecord::added, this, [this](const RoutingChange& change) {
        // Routed meanwhile (here, from the panel, by a client): an armed
        // crosspoint there would undo it at the next Take.
        if (change.origin.Kind() != routing::OriginKind::Take)
            for (int o : change.outputs)
                DropArmed(o);
    });
    ShowTakeButtons();
    ShowChanges();
    ShowUndo();
    layout->addWidget(status_);
    resize(760, 600);

    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& at) { Route(at.row(), at.column()); });
    connect(&model_, &routing::RoutingModel::routingChanged, this, &RoutingGrid::OnRoutingChanged);
    connect(&model_, &routing::RoutingModel::labelsChanged, this, &RoutingGrid::OnLabelsChanged);
    connect(&model_, &routing::RoutingModel::locksChanged, this, &RoutingGrid::OnLabelsChanged);
    connect(&model_, &routing::RoutingModel::deviceChanged, this, &RoutingGrid::OnDeviceChanged);
    connect(&controller_, &routing::RoutingController::unitChanged, this, &RoutingGrid::OnLinkState);
    connect(&controller_, &routing::RoutingController::routeAnswered, this, &RoutingGrid::OnRouteAnswered);
    // After those: when the unit goes, the grid says so before a recall's
    // outcome adds what went unanswered.
    salvo_ = &controller_.Salvo();
    // Remembers for OnSalvoFinished() whether the outcome is the grid's to report; undo and redo
    // run through the same runner.
    connect(salvo_, &SalvoRunner::started, this, [this](const routing::Preset&, const routing::Origin& origin) {
        ownSalvo_ = origin.Kind() != routing::OriginKind::Undo && origin.Kind() != routing::OriginKind::Redo;
    });
    // Progress that arrives when the runner has stopped leaves the status line alone, so that it
    // does not cover the outcome, but the cells are still brought up to date.
    connect(salvo_, &SalvoRunner::progress, this, [this] {
        if (salvo_->Running())
            SetStatus(salvo_->ProgressText());
        OnRoutingChanged();
    });
    connect(salvo_, &SalvoRunner::finished, this, &RoutingGrid::OnSalvoFinished);
    connect(recallButton_, &QPushButton::clicked, this, [this] {
        if (!SelectedPreset().isEmpty())
            Recall(SelectedPreset());
    });
    // Recalls the activated item itself, whatever row is current; the Recall button goes by the
    // current row.
    connect(presetList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Recall(item->text()); });
    connect(saveButton_, &QPushButton::clicked, this, &RoutingGrid::SaveFromDialog);
    connect(renameButton_, &QPushButton::clicked, this, &RoutingGrid::RenameFromDialog);
    connect(deleteButton_, &QPushButton::clicked, this, &RoutingGrid::DeleteSelected);
    connect(exportButton_, &QPushButton::clicked, this, &RoutingGrid::ExportFromDialog);
    connect(importButton_, &QPushButton::clicked, this, &RoutingGrid::ImportFromDialog);
    connect(table_->verticalHeader(), &QHeaderView::sectionDoubleClicked, this,
        [this](int section) { RenamePortFromDialog(PortKind::Output, section); });
    connect(table_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
        [this](int section) { RenamePortFromDialog(PortKind::Input, section); });
    // The same handlers that later answer the signals, run once so that the window starts from the
    // present state. The device comes first because it sets presetUnit_, which the preset list
    // needs.
    OnDeviceChanged();
    OnLabelsChanged();
    OnLinkState();
}

RoutingGrid::~RoutingGrid()
{
    // The view asks its model for headers as it goes, and the model asks this
    // grid: the view goes while the grid is still whole.
    delete table_;
}

QString RoutingGrid::PortText(PortKind kind, int index, bool elided) const
{
    // The label is added only when it says more than the number: an empty, default or identical
    // label gives "Output 6", while the label "Stage left" gives "Output 6, Stage left".
    const QString plain = PortName(kind, index);
    const QString name = model_.Label(kind, index);
    const bool unnamed = name.isEmpty() || name == routing::RoutingModel::DefaultLabel(kind, index) || name == plain;
    return unnamed ? plain : plain + QStringLiteral(", ") + (elided ? DialogName(name) : name);
}

QString RoutingGrid::CellName(int output, int input, bool elided) const
{
    // Both names go in with one arg() call, which replaces the markers in a single pass. With
    // chained calls, a port name holding "%2" would be taken for a marker.
    return tr("%1: from %2").arg(PortText(PortKind::Output, output, elided), PortText(PortKind::Input, input, elided));
}

QString RoutingGrid::DialogName(const QString& name) const
{
    const QScreen* shown = screen();
    // A quarter of the screen's width: 1920 pixels allow a name 480. Without a screen the sum is
    // 1024 / 4 = 256.
    const int width = (shown ? shown->availableGeometry().width() : 1024) / 4;
    return fontMetrics().elidedText(name, Qt::ElideMiddle, width);
}

QString RoutingGrid::StatusText() const { return status_->text(); }

void RoutingGrid::SetStatus(const QString& text) { SetPlainText(status_, text); }

bool RoutingGrid::Locked(int output) const
{
    // The lock is asked about as the grid's origin, the one its clicks are sent with, so cells,
    // headers and Route() agree on what is locked.
    return controller_.LockedAgainst(output, routing::Origin(routing::OriginKind::Grid));
}

// Sent from here (a click, a recall, a take, an undo) and not yet answered
// by the unit.
std::optional<int> RoutingGrid::Pending(int output) const
{
    const std::optional<routing::RouteRequest> awaited = controller_.Awaited(output);
    // Routes from remote clients and from the main panel do not count as pending here. A
    // disconnect being awaited gives an optional that holds kNoSource, so callers must test
    // whether there is a value, not what it is.
    if (!awaited || !awaited->origin.IsLocal() || awaited->origin.Kind() == routing::OriginKind::Panel)
        return std::nullopt;
    return awaited->source;
}

// What a cell shows, in each role: its mark (● routed, … pending, ◇ armed),
// its colour from the palette, its accessible name and state.
QVariant RoutingGrid::CellData(int output, int input, int role) const
{
    // Checked before the numbers index the arrays below, since this is reached with whatever row
    // and column the view asks for.
    if (!routing::IsPort(output) || !routing::IsPort(input))
        return {};
    const int source = model_.CurrentRouting()[At(output)];
    const std::optional<int> pending = Pending(output);
    QString mark;
    // A pending route hides the other marks of its whole row. With output 3 fed by input 1, armed
    // for 6 and pending for 4, only cell 4 is marked; once answered, 6 shows as armed beside the
    // routed cell. On the same cell armed wins over routed.
    if (armed_[At(output)] == input && !pending)
        mark = kArmedMark;
    else if (pending && *pending == input)
        mark = kPendingMark;
    else if (source == input && !pending)
        mark = kSourceMark;
    // In words, for screen readers and the tooltip only: the view asks for
    // the roles it paints with at every repaint of a cell, these only when read.
    const auto state = [&] {
        QString text = mark == kArmedMark ? tr("armed")
            : mark == kPendingMark        ? tr("pending: sent, not yet confirmed by the unit")
            : mark == kSourceMark         ? tr("routed")
                                          : tr("not routed");
        if (Locked(output))
            text += tr("; locked by a remote client");
        return text;
    };
    // Each state in a colour of the palette's as well as its shape, so that
    // dark and high-contrast themes show it too.
    const QPalette& colours = table_->palette();
    switch (role) {
    case Qt::DisplayRole:
        return mark;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::AccessibleTextRole:
        return CellName(output, input);
    case Qt::AccessibleDescriptionRole:
        return state();
    case Qt::ToolTipRole:
        return PlainToolTip(CellName(output, input) + QStringLiteral(" (") + state() + QLatin1Char(')'));
    case Qt::BackgroundRole:
        if (mark == kSourceMark)
            return QBrush(colours.color(QPalette::Highlight));
        if (mark == kArmedMark)
            return QBrush(colours.color(QPalette::Link));
        if (mark == kPendingMark)
            return QBrush(colours.color(QPalette::Highlight).lighter(150));
        // Tested after the marks, so in a locked row the routed cell keeps its highlight and the
        // others take the shade.
        if (Locked(output))
            return QBrush(colours.color(QPalette::Mid));
        return {};
    case Qt::ForegroundRole:
        // The text colour has to suit the background chosen above: the pending cell's lightened
        // highlight takes normal text, the full-strength colours take highlighted text.
        return QBrush(
            colours.color(mark == kSourceMark || mark == kArmedMark ? QPalette::HighlightedText : QPalette::Text));
    default:
        return {};
    }
}

// Cheap to call several times in a row: the pacer merges the calls, and RefreshRows() repaints
// only rows that differ.
void RoutingGrid::OnRoutingChanged() { cellsPacer_->Changed(); }

// Holds everything a cell's mark and colours depend on, apart from the palette. Anything new that
// CellData() paints by must be added here too, or RefreshRows() will take the row for unchanged
// and leave the old picture.
RoutingGrid::RowState RoutingGrid::ShownRow(int output) const
{
    return {model_.CurrentRouting()[At(output)], Pending(output), armed_[At(output)], Locked(output)};
}

void RoutingGrid::OnLabelsChanged()
{
    // Never smaller than the eight rows and columns at their smallest, with
    // the headers beside them: every crosspoint stays in view, and every
    // column's header whole as it is shown (its name elided).
    QHeaderView* columns = table_->horizontalHeader();
    const QHeaderView* rows = table_->verticalHeader();
    const QFontMetrics metrics(columns->font());
    int widest = 0;
    for (int k = 0; k < kPorts; ++k)
        widest
            = std::max(widest, metrics.horizontalAdvance(HeaderData(PortKind::Input, k, Qt::DisplayRole).toString()));
    // Three average characters of room around the widest header text. With 90 pixels and an
    // average of 7 the minimum is 90 + 21 = 111, and eight such columns make the table at least
    // 888 wide, plus row headers and frame.
    columns->setMinimumSectionSize(widest + 3 * metrics.averageCharWidth());
    // A full refresh, because headers and tooltips show port names, which RowState does not hold;
    // RefreshRows() would see no difference after a rename.
    cells_->Refresh();
    const int frame = 2 * table_->frameWidth();
    table_->setMinimumSize(rows->sizeHint().width() + kPorts * columns->minimumSectionSize() + frame,
        columns->sizeHint().height() + kPorts * rows->minimumSectionSize() + frame);
}

// A port's header: its name ("Output 6" until it has one), or its number
// and its name elided in the middle ("6 · Stage left"); whole in the
// tooltip and the accessible text.
QVariant RoutingGrid::HeaderData(PortKind kind, int index, int role) const
{
    if (!routing::IsPort(index))
        return {};
    const QString port = PortName(kind, index);
    QString whole = PortText(kind, index);
    QString text = port;
    if (whole != port) {
        const QFontMetrics metrics(table_->horizontalHeader()->font());
        // A width in pixels rather than a count of letters, so a name in narrow letters may show
        // more than 14 of them and one in wide letters fewer.
        const int width = metrics.averageCharWidth() * kHeaderNameCharacters;
        // The number goes in first and the name last, so nothing in the name can be taken for a
        // marker by a later arg().
        text = tr("%1 · %2").arg(index + 1).arg(metrics.elidedText(model_.Label(kind, index), Qt::ElideMiddle, width));
    }
    // Locks belong to outputs, so input headers skip this. The mark is added after eliding and
    // cannot be cut off with the name.
    if (kind == PortKind::Output && Locked(index)) {
        text = tr("%1 (locked)").arg(text);
        whole = tr("%1 (locked)").arg(whole);
    }
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        return PlainToolTip(whole);
    case Qt::AccessibleTextRole:
        return whole;
    default:
        return {};
    }
}

void RoutingGrid::OnLinkState()
{
    const bool up = controller_.UnitUp();
    table_->setEnabled(up);
    // Whether the presets are usable and can be recalled depends on the link, so the list and its
    // buttons are done again in both directions.
    ShowPresets();
    if (up) {
        // The "away" property tells that the unit was gone at the last call. Only then is the
        // status cleared, so that a call while the unit stays up, such as SetPresetStore()'s,
        // leaves another message standing.
        if (status_->property("away").toBool())
            SetStatus(QString());
        status_->setProperty("away", false);
        return;
    }
    QStringList unanswered;
    // Only single routes clicked or typed here are named, each output once even if several of its
    // routes were lost. What a take or recall lost is added by OnSalvoFinished().
    for (const routing::RouteRequest& lost : controller_.LostWithUnit()) {
        const QString name = PortName(PortKind::Output, lost.output);
        if (lost.origin.Kind() == routing::OriginKind::Grid && !unanswered.contains(name))
            unanswered << name;
    }
    QString text = tr("The unit is away: the grid is disabled until it is back.");
    if (!unanswered.isEmpty())
        text += QLatin1Char(' ') + tr("Not answered: %1.").arg(unanswered.join(QStringLiteral(", ")));
    SetStatus(text);
    status_->setProperty("away", true);
    OnRoutingChanged();
}

// Sends one route, or arms it in take mode; kNoSource as input disconnects the output. True means
// sent, armed or already so, not confirmed: the unit's answer comes later through
// OnRouteAnswered(). Each refusal except a port out of range is explained in the status line.
bool RoutingGrid::Route(int output, int input)
{
    if (output < 0 || output >= kPorts || input < kNoSource || input >= kPorts)
        return false;
    // Decided before the link is looked at, because arming sends nothing. Arm() makes its own test
    // of the lock.
    if (TakeMode())
        return Arm(output, input);
    if (!controller_.UnitUp()) {
        SetStatus(tr("The unit is away: nothing was sent."));
        return false;
    }
    if (Locked(output)) {
        SetStatus(tr("%1 is locked by a remote client: nothing was sent.").arg(PortText(PortKind::Output, output)));
        return false;
    }
    // The route may be skipped only when nothing is pending. If input 2 is routed and 5 is on its
    // way, a click on 2 must still be sent, or the output would end up on 5.
    if (model_.CurrentRouting()[At(output)] == input && !Pending(output)) {
        DropArmed(output);
        return true; // already so: nothing to send
    }
    if (!controller_.Route(output, input, routing::Origin(routing::OriginKind::Grid))) {
        SetStatus(tr("Nothing routes the unit here: the route was not sent."));
        OnRoutingChanged();
        return false;
    }
    SetStatus(input == kNoSource ? tr("%1: disconnecting…").arg(PortText(PortKind::Output, output))
                                 : tr("%1: routing…").arg(CellName(output, input)));
    OnRoutingChanged();
    return true;
}

void RoutingGrid::OnRouteAnswered(const routing::RouteRequest& request, routing::RouteAnswer answer)
{
    // The cells follow the answer to anyone's request, since it may end a pending mark; the status
    // line speaks only of the grid's own single routes.
    OnRoutingChanged();
    // The grid's own routes, as the unit answers them (when lost, the unit's
    // going says so; when superseded, the later route's answer does).
    const bool answered = answer == routing::RouteAnswer::Accepted || answer == routing::RouteAnswer::Refused;
    if (request.origin.Kind() != routing::OriginKind::Grid || !answered)
        return;
    const int output = request.output;
    const int input = request.source;
    const bool accepted = answer == routing::RouteAnswer::Accepted;
    const QString what
        = input == kNoSource ? tr("%1: disconnected").arg(PortText(PortKind::Output, output)) : CellName(output, input);
    if (accepted)
        SetStatus(tr("%1: confirmed by the unit.").arg(what));
    else
        SetStatus(tr("%1: refused by the unit; showing the unit's own routing.").arg(what));
}

bool RoutingGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Gives the keyboard what a click does, on the current cell. Returning true keeps the key from
    // the table; without a current cell the key goes on to it untouched.
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = table_->currentIndex();
        if (current.isValid()) {
            switch (key->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Route(current.row(), current.column());
                return true;
            case Qt::Key_Delete:
                // Disconnects the whole output, so the current column does not matter. In take
                // mode this arms a disconnect instead.
                Route(current.row(), kNoSource);
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Presets ----------------------------------------------------------------

void RoutingGrid::SetPresetStore(routing::PresetStore* store, const QString& loadMessage)
{
    // The old store may outlive this call; left connected, it would go on refreshing the list and
    // writing to the status line.
    if (presets_)
        disconnect(presets_, nullptr, this, nullptr);
    presets_ = store;
    if (store) {
        // Changes here and another instance's, read from the file.
        connect(store, &routing::PresetStore::changed, this, &RoutingGrid::ShowPresets);
        connect(store, &routing::PresetStore::fileProblem, this, &RoutingGrid::SetStatus);
    }
    // A message from loading goes before the store's standing reason for being blocked; with
    // neither, the status line is left as it is.
    if (!loadMessage.isEmpty())
        SetStatus(loadMessage);
    else if (store && !store->Blocked().isEmpty())
        SetStatus(store->Blocked());
    ShowPresets();
    OnLinkState();
}

void RoutingGrid::SetLabelStore(routing::LabelStore* store)
{
    if (names_)
        disconnect(names_, nullptr, this, nullptr);
    names_ = store;
    if (store)
        connect(store, &routing::LabelStore::saveFailed, this, &RoutingGrid::SetStatus);
}

void RoutingGrid::OnDeviceChanged()
{
    // The identity is kept when the device goes away, so the last unit's presets can still be
    // listed, renamed and deleted while it is gone.
    if (model_.DevicePresent())
        presetUnit_ = model_.UniqueId();
    ShowPresets();
}

void RoutingGrid::ShowPresets()
{
    // Read before clear() empties the list. The selection is then found again by name, because
    // rows shift when presets come or go; if the name is gone the first row is taken.
    const QString selected = SelectedPreset();
    presetList_->clear();
    // Not while a unit is up that is not known yet: it may be another.
    const bool usable = presets_ && !presetUnit_.isEmpty() && (!controller_.UnitUp() || model_.DevicePresent());
    // With a store and a known identity, presets are usable while the unit is away, and again once
    // a unit that is up has been read, but not in between.
    if (usable) {
        for (const routing::Preset& preset : presets_->Presets(presetUnit_)) {
            auto* item = new QListWidgetItem(preset.name, presetList_);
            item->setToolTip(PlainToolTip(preset.name));
        }
        const QList<QListWidgetItem*> again = presetList_->findItems(selected, Qt::MatchExactly);
        presetList_->setCurrentRow(again.isEmpty() ? 0 : presetList_->row(again.first()));
    }
    for (QWidget* w : {static_cast<QWidget*>(presetList_), static_cast<QWidget*>(saveButton_),
             static_cast<QWidget*>(renameButton_), static_cast<QWidget*>(deleteButton_)})
        w->setEnabled(usable);
    // These work on the whole store and its files, so they need neither a known unit nor a link.
    // Recall, below, needs both.
    exportButton_->setEnabled(presets_ != nullptr);
    importButton_->setEnabled(presets_ != nullptr);
    recallButton_->setEnabled(usable && controller_.UnitUp());
}

QString RoutingGrid::SelectedPreset() const
{
    const QListWidgetItem* item = presetList_->currentItem();
    return item ? item->text() : QString();
}

bool RoutingGrid::Confirm(const QString& question)
{
    // When set, confirm_ answers in place of the message box, so that no modal dialog opens.
    if (confirm_)
        return confirm_(question);
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    MakeLabelsPlain(&box);
    // Closing the box counts as No, as does anything else but Yes, so a question that is dismissed
    // changes nothing.
    return box.exec() == QMessageBox::Yes;
}

// True means that the salvo was started. How it went is told later by OnSalvoFinished(), and a
// refused start by RunSalvo().
bool RoutingGrid::Recall(const QString& name)
{
    if (controller_.UnitUp() && !model_.DevicePresent()) {
        // A unit is up whose routing, and so which unit it is, is not known
        // yet: the last one's presets are not for it.
        SetStatus(tr("The unit's routing is not read yet: \"%1\" was not recalled.").arg(name));
        return false;
    }
    const std::optional<routing::Preset> preset
        = presets_ && !presetUnit_.isEmpty() ? presets_->Find(presetUnit_, name) : std::nullopt;
    if (!preset) {
        SetStatus(tr("There is no preset \"%1\" for this unit.").arg(name));
        return false;
    }
    return RunSalvo(*preset);
}

void RoutingGrid::OnSalvoFinished(const SalvoOutcome& outcome)
{
    OnRoutingChanged();
    if (!ownSalvo_)
        return; // an undo's or a redo's: the history says how it went
    QString text = outcome.Text();
    // Reads and resets taking_ in one step, so that the outcome of a later preset recall is not
    // worded as a take.
    if (std::exchange(taking_, false)) {
        text = outcome.AllConfirmed()
            ? (outcome.sent == 1 ? tr("Take: the route was confirmed by the unit.")
                                 : tr("Take: %1 routes confirmed by the unit.").arg(outcome.sent))
            : tr("Take in part: %1.").arg(outcome.Details());
    }
    // The status line already says that the unit is away and which routes went unanswered, so the
    // outcome is added to it.
    if (!controller_.UnitUp())
        SetStatus(StatusText() + QLatin1Char(' ') + text);
    else
        SetStatus(text);
}

// Stores the present routing of the given outputs under `name`. Outputs not listed keep an empty
// entry, which differs from an entry of kNoSource: the latter records that the output had no
// source. Numbers out of range are skipped.
bool RoutingGrid::SavePreset(const QString& name, const QList<int>& outputs)
{
    if (!presets_ || presetUnit_.isEmpty())
        return false;
    routing::Preset preset;
    preset.name = name;
    for (int o : outputs) {
        if (o >= 0 && o < kPorts)
            preset.routes[At(o)] = routing::AsSource(model_.CurrentRouting()[At(o)]);
    }
    // An existing name is replaced only after a yes, and through Overwrite() rather than Save().
    // Refusing returns false with the old preset untouched.
    const bool exists = presets_->Find(presetUnit_, name).has_value();
    if (exists
        && !Confirm(tr("A preset named \"%1\" exists. Replace it with the current routing?").arg(DialogName(name)))) {
        SetStatus(tr("\"%1\" was kept as it was.").arg(name));
        return false;
    }
    const routing::PresetResult result
        = exists ? presets_->Overwrite(presetUnit_, preset) : presets_->Save(presetUnit_, preset);
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
    ShowPresets();
    // ShowPresets() puts the earlier selection back, so the saved preset has to be selected after
    // it, ready for Recall.
    const QList<QListWidgetItem*> saved = presetList_->findItems(name, Qt::MatchExactly);
    if (!saved.isEmpty())
        presetList_->setCurrentItem(saved.first());
    SetStatus(tr("Saved \"%1\".").arg(name));
    return true;
}

bool RoutingGrid::RenamePreset(const QString& from, const QString& to)
{
    if (!presets_ || presetUnit_.isEmpty())
        return false;
    const routing::PresetResult result = presets_->Rename(presetUnit_, from, to);
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
    ShowPresets();
    SetStatus(tr("Renamed \"%1\" to \"%2\".").arg(from, to));
    return true;
}

bool RoutingGrid::DeletePreset(const QString& name)
{
    // The question comes last in the condition, so the user is not asked about a deletion that
    // could not be done anyway.
    if (!presets_ || presetUnit_.isEmpty() || !Confirm(tr("Delete the preset \"%1\"?").arg(DialogName(name))))
        return false;
    const routing::PresetResult result = presets_->Remove(presetUnit_, name);
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
    ShowPresets();
    SetStatus(tr("Deleted \"%1\".").arg(name));
    return true;
}

void RoutingGrid::SaveFromDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Save preset"));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(SelectedPreset(), &dialog);
    name->setObjectName(QStringLiteral("PresetName"));
    name->setAccessibleName(tr("Preset name"));
    name->selectAll(); // typing replaces the proposed name
    form->addRow(tr("&Name:"), name);
    std::array<QCheckBox*, kPorts> boxes{};
    for (int o = 0; o < kPorts; ++o) {
        // Each output with what it is routed from now, as it would be kept.
        const routing::Source source = model_.CurrentRouting()[At(o)];
        // Names elided, whole in the tooltip.
        const QString shown = source == kNoSource ? tr("%1: no source").arg(PortText(PortKind::Output, o, true))
                                                  : CellName(o, source, true);
        const QString now
            = source == kNoSource ? tr("%1: no source").arg(PortText(PortKind::Output, o)) : CellName(o, source);
        // A check box reads "&" as a shortcut mark, so port names are doubled here; the tooltip
        // carries the names in full.
        boxes[At(o)] = new QCheckBox(PlainMenuText(shown), &dialog);
        boxes[At(o)]->setToolTip(PlainToolTip(now));
        boxes[At(o)]->setChecked(true);
        // Only the first row gets the caption, so the eight boxes read as one group.
        form->addRow(o == 0 ? tr("Outputs:") : QString(), boxes[At(o)]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QList<int> outputs;
    for (int o = 0; o < kPorts; ++o) {
        // The boxes belong to the dialog, which lives on the stack until this function returns, so
        // they can still be read after exec().
        if (boxes[At(o)]->isChecked())
            outputs << o;
    }
    SavePreset(name->text(), outputs);
}

void RoutingGrid::RenameFromDialog()
{
    const QString from = SelectedPreset();
    if (from.isEmpty())
        return;
    const std::optional<QString> to
        = AskName(tr("Rename preset"), tr("New name for \"%1\":").arg(DialogName(from)), from);
    // Cancel gives no value and does nothing; neither does an unchanged name. An emptied field is
    // a value, and the store decides about it.
    if (to && *to != from)
        RenamePreset(from, *to);
}

void RoutingGrid::DeleteSelected()
{
    const QString name = SelectedPreset();
    if (!name.isEmpty())
        DeletePreset(name);
}

bool RoutingGrid::ExportPresets(const QString& path)
{
    if (!presets_)
        return false;
    const routing::PresetResult result = presets_->Export(path);
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
    SetStatus(tr("Presets exported to %1.").arg(path));
    return true;
}

bool RoutingGrid::ImportPresets(const QString& path)
{
    if (!presets_)
        return false;
    // Planned first and applied second: a file that cannot be used stops here with its error,
    // before the user is asked about any preset.
    const routing::ImportPlan plan = presets_->PlanImport(path);
    if (!plan.error.isEmpty()) {
        SetStatus(plan.error);
        return false;
    }
    int replaced = 0;
    int kept = 0;
    // The store calls this for a preset whose name is taken. The answer is passed back to it and
    // also counted for the summary.
    const routing::PresetResult result = presets_->ApplyImport(plan, [&](const QString&, const QString& name) {
        const bool yes
            = Confirm(tr("A preset named \"%1\" exists. Replace it with the imported one?").arg(DialogName(name)));
        ++(yes ? replaced : kept);
        return yes;
    });
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
    // What was added is what is left over: a file of 5 presets with 1 replaced and 1 kept gives 5
    // - 1 - 1 = 3 added.
    int total = 0;
    for (const QList<routing::Preset>& unit : plan.units)
        total += static_cast<int>(unit.size());
    ShowPresets();
    SetStatus(tr("Imported %1: %2 added, %3 replaced, %4 kept as they were.")
                  .arg(path)
                  .arg(total - replaced - kept)
                  .arg(replaced)
                  .arg(kept));
    return true;
}

bool RoutingGrid::RenamePort(PortKind kind, int index, const QString& name)
{
    if (index < 0 || index >= kPorts)
        return false;
    const QString port = PortName(kind, index);
    if (!routing::RoutingModel::IsValidLabel(name)) {
        // Broken UTF-16 is caught first, because the conversion to UTF-8 would put a substitute
        // for a lone surrogate and CheckLabel() would then judge a different text.
        const routing::LabelProblem problem
            = name.isValidUtf16() ? routing::CheckLabel(name.toStdString()) : routing::LabelProblem::NotUtf8;
        SetStatus(tr("%1 was not renamed: the name %2.").arg(port, routing::LabelProblemMessage(problem)));
        return false;
    }
    // Taken before SetName() changes the model, since the history needs the old name to be able to
    // go back to it.
    const QString was = model_.Label(kind, index);
    if (!controller_.SetName(kind, index, name)) {
        SetStatus(tr("%1 was not renamed.").arg(port));
        return false;
    }
    if (names_) {
        // Flush() returns an empty text on success. On failure the new name stays in use but is
        // not recorded in the history, and the result is false, so false does not mean that the
        // name is unchanged.
        if (const QString why = names_->Flush(); !why.isEmpty()) {
            SetStatus(tr("%1 is \"%2\" here for now, but it was not saved: %3.").arg(port, name, why));
            return false;
        }
    }
    if (history_)
        history_->Renamed(kind, index, was, name);
    SetStatus(tr("%1 is now \"%2\".").arg(port, name));
    return true;
}

void RoutingGrid::RenamePortFromDialog(PortKind kind, int index)
{
    const QString port = PortName(kind, index);
    const std::optional<QString> name
        = AskName(tr("Rename port"), tr("Name of %1:").arg(port), model_.Label(kind, index));
    if (name && *name != model_.Label(kind, index))
        RenamePort(kind, index, *name);
}

std::optional<QString> RoutingGrid::AskName(const QString& title, const QString& label, const QString& name)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(name);
    // Comes after setLabelText(), whose text may hold a port or preset name that would otherwise
    // be read as HTML.
    MakeLabelsPlain(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void RoutingGrid::ExportFromDialog()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export presets"), QStringLiteral("presets.json"), tr("Presets (*.json);;All files (*)"));
    if (!path.isEmpty())
        ExportPresets(path);
}

void RoutingGrid::ImportFromDialog()
{
    const QString path
        = QFileDialog::getOpenFileName(this, tr("Import presets"), QString(), tr("Presets (*.json);;All files (*)"));
    if (!path.isEmpty())
        ImportPresets(path);
}

} // namespace corvane

// --- Take mode, undo, the change list ----------------------------------------

namespace corvane {

// The shared way into the salvo runner for recalls and takes. When the start is refused, the
// runner's reason goes to the status line and false comes back.
bool RoutingGrid::RunSalvo(const routing::Preset& preset, const std::optional<routing::Origin>& origin)
{
    QString why;
    if (!salvo_->Start(preset, &why, origin)) {
        SetStatus(why);
        return false;
    }
    return true;
}

// Goes through the check box, so it has the same effect as a click, including the question about
// armed crosspoints. Turning the mode off may therefore leave it on.
void RoutingGrid::SetTakeMode(bool on) { takeMode_->setChecked(on); }

bool RoutingGrid::TakeMode() const { return takeMode_->isChecked(); }

int RoutingGrid::ArmedCount() const
{
    // An armed disconnect counts too: it is an optional holding kNoSource, not an empty one.
    return static_cast<int>(std::count_if(armed_.cbegin(), armed_.cend(), [](const auto& a) { return a.has_value(); }));
}

void RoutingGrid::OnTakeModeToggled(bool on)
{
    // The box is already unticked when this handler runs, so staying means ticking it again. Its
    // signals are blocked meanwhile, or this handler would run once more and replace the status
    // text.
    const auto stay = [this] {
        const QSignalBlocker blocker(takeMode_);
        takeMode_->setChecked(true);
        ShowTakeButtons();
    };
    if (!on && ArmedCount() > 0) {
        ArmedChoice choice = ArmedChoice::Cancel;
        // As with confirm_, a function that is set answers instead of the dialog.
        if (chooseArmed_)
            choice = chooseArmed_(ArmedCount());
        else {
            QMessageBox box(QMessageBox::Question, windowTitle(),
                tr("Crosspoints armed: %1. Take them, or clear them, before leaving take mode?").arg(ArmedCount()),
                QMessageBox::Cancel, this);
            QPushButton* take = box.addButton(tr("Take them"), QMessageBox::AcceptRole);
            QPushButton* clear = box.addButton(tr("Clear them"), QMessageBox::DestructiveRole);
            box.setDefaultButton(take);
            MakeLabelsPlain(&box);
            box.exec();
            // Closing the box or pressing Escape counts as Cancel, so nothing is sent or dropped
            // without a clear choice.
            choice = box.clickedButton() == take ? ArmedChoice::Take
                : box.clickedButton() == clear   ? ArmedChoice::Clear
                                                 : ArmedChoice::Cancel;
        }
        // Take() runs only if it was chosen. If it fails, the crosspoints are still armed and the
        // mode stays on; the status then keeps the reason Take() gave, and only Cancel writes its
        // own.
        if (choice == ArmedChoice::Cancel || (choice == ArmedChoice::Take && !Take())) {
            stay();
            if (choice == ArmedChoice::Cancel)
                SetStatus(tr("Still in take mode; crosspoints armed: %1.").arg(ArmedCount()));
            return;
        }
        // After a take nothing is left to clear, as Take() has emptied armed_.
        if (choice == ArmedChoice::Clear)
            ClearArmed();
    } else if (on)
        SetStatus(tr("Take mode: a click arms a crosspoint; Take sends what is armed."));
    else
        SetStatus(tr("Take mode off: a click routes at once."));
    ShowTakeButtons();
}

bool RoutingGrid::Arm(int output, int input)
{
    if (Locked(output)) {
        SetStatus(tr("%1 is locked by a remote client: not armed.").arg(PortText(PortKind::Output, output)));
        return false;
    }
    // One crosspoint per output: arming input 5 after input 2 on the same output replaces the 2.
    armed_[At(output)] = input;
    const QString armed = input == kNoSource ? tr("%1: disconnect armed").arg(PortText(PortKind::Output, output))
                                             : tr("%1: armed").arg(CellName(output, input));
    SetStatus(tr("%1; armed in all: %2, Take sends them.").arg(armed).arg(ArmedCount()));
    ShowTakeButtons();
    OnRoutingChanged();
    return true;
}

void RoutingGrid::DropArmed(int output)
{
    // Returns early when nothing is armed there, so callers can pass any output without causing a
    // repaint.
    if (!routing::IsPort(output) || !armed_[At(output)])
        return;
    armed_[At(output)].reset();
    ShowTakeButtons();
    OnRoutingChanged();
}

bool RoutingGrid::Take()
{
    routing::Preset take;
    take.name = tr("Take");
    // The armed crosspoints become a preset for this one salvo. Outputs with nothing armed keep an
    // empty entry, unlike those armed for a disconnect, which hold kNoSource.
    for (int o = 0; o < kPorts; ++o)
        take.routes[At(o)] = armed_[At(o)];
    if (ArmedCount() == 0) {
        SetStatus(tr("Nothing is armed: nothing was sent."));
        return false;
    }
    // Set before the start, so that a salvo which finishes while still starting is already
    // reported as a take; undone again when the start is refused.
    taking_ = true;
    if (!RunSalvo(take, routing::Origin(routing::OriginKind::Take))) {
        taking_ = false;
        return false; // kept armed, to take again
    }
    // A salvo that is already over has put its outcome in the status line, which must not be
    // covered. The count is read here because armed_ is emptied next.
    if (salvo_->Running())
        SetStatus(tr("Taking the armed crosspoints: %1…").arg(ArmedCount()));
    armed_ = {};
    ShowTakeButtons();
    OnRoutingChanged();
    return true;
}

void RoutingGrid::ClearArmed()
{
    // Counted before the reset, for the message only.
    const int count = ArmedCount();
    armed_ = {};
    SetStatus(count == 0 ? tr("Nothing is armed.") : tr("Armed crosspoints cleared: %1; nothing was sent.").arg(count));
    ShowTakeButtons();
    OnRoutingChanged();
}

void RoutingGrid::SetHistory(RoutingHistory* history)
{
    // The old history is let go first, so that its messages and this window do not meet again once
    // another is attached.
    if (history_)
        disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &RoutingHistory::message, this, &RoutingGrid::SetStatus);
        QUndoStack* stack = history_->Stack();
        connect(stack, &QUndoStack::indexChanged, this, &RoutingGrid::ShowUndo);
        connect(stack, &QUndoStack::cleanChanged, this, &RoutingGrid::ShowUndo);
    }
    ShowUndo();
}

bool RoutingGrid::Undo()
{
    if (!history_) {
        SetStatus(tr("There is nothing to undo."));
        return false;
    }
    return history_->Undo();
}

bool RoutingGrid::Redo()
{
    if (!history_) {
        SetStatus(tr("There is nothing to redo."));
        return false;
    }
    return history_->Redo();
}

void RoutingGrid::ShowUndo()
{
    // Without a history both pointers and flags fall to null and false, so undo and redo show
    // their bare names and are disabled.
    const QUndoStack* stack = history_ ? history_->Stack() : nullptr;
    const bool canUndo = stack && stack->canUndo();
    const bool canRedo = stack && stack->canRedo();
    const QString undo = canUndo ? tr("Undo %1").arg(stack->undoText()) : tr("Undo");
    const QString redo = canRedo ? tr("Redo %1").arg(stack->redoText()) : tr("Redo");
    undoAction_->setEnabled(canUndo);
    redoAction_->setEnabled(canRedo);
    undoAction_->setText(PlainMenuText(undo));
    redoAction_->setText(PlainMenuText(redo));
    // Set by hand because Qt would otherwise make the tooltip from the action's text, where port
    // names are not escaped for HTML.
    undoAction_->setToolTip(PlainToolTip(
        undo + QStringLiteral(" (") + undoAction_->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')')));
    redoAction_->setToolTip(PlainToolTip(
        redo + QStringLiteral(" (") + redoAction_->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')')));
    undoButton_->setEnabled(canUndo);
    undoButton_->setToolTip(undoAction_->toolTip());
}

void RoutingGrid::ShowTakeButtons()
{
    const int armed = ArmedCount();
    {
        // Blocked because this only copies the check box's state to the menu; the action's toggled
        // signal would send it straight back.
        const QSignalBlocker blocker(takeModeAction_);
        takeModeAction_->setChecked(TakeMode());
    }
    takeButton_->setText(armed > 0 ? tr("Take (%1)").arg(armed) : tr("Take"));
    takeButton_->setEnabled(armed > 0);
    clearButton_->setEnabled(armed > 0);
    takeAction_->setEnabled(armed > 0);
    clearAction_->setEnabled(armed > 0);
    const auto keys = [](const QAction* action) { return action->shortcut().toString(QKeySequence::NativeText); };
    takeButton_->setToolTip(tr("Send the armed crosspoints (%1)").arg(keys(takeAction_)));
    clearButton_->setToolTip(tr("Drop the armed crosspoints, sending nothing (%1)").arg(keys(clearAction_)));
}

// The record's entries never change once made: the newest are put at the top
// of the list and those the record no longer keeps go from the bottom, so a
// busy unit's changes cost one item each, not the whole list.
void RoutingGrid::ShowChanges()
{
    // The list runs from the newest change to the oldest, and serials grow with time. With serial
    // 7 shown last and 10, 9, 8, 7, 6 in the record, fresh becomes 3.
    const QList<RoutingChange>& changes = changes_->Changes();
    qsizetype fresh = 0;
    while (fresh < changes.size() && changes[fresh].serial > shownSerial_)
        ++fresh;
    // Nothing in the record was shown before, so every row on screen is outdated. This also covers
    // an emptied record, where both numbers are 0.
    if (fresh == changes.size())
        changeView_->clear();
    // Backwards, because each row goes in at the top: 8, then 9, then 10 leaves 10 first.
    for (qsizetype k = fresh - 1; k >= 0; --k)
        changeView_->insertTopLevelItem(0, ChangeItem(changes[k]));
    // If the record keeps 5 changes and 3 were added to 5 rows, the last 3 of the 8 go.
    // takeTopLevelItem() hands the item over, so it has to be deleted here.
    while (changeView_->topLevelItemCount() > changes.size())
        delete changeView_->takeTopLevelItem(changeView_->topLevelItemCount() - 1);
    if (!changes.isEmpty())
        shownSerial_ = changes.front().serial;
}

// Makes one row without a parent, so the caller owns it until ShowChanges() puts it in the view. A
// change of several outputs still takes a single row, which keeps one row per record entry, as the
// trimming there relies on.
QTreeWidgetItem* RoutingGrid::ChangeItem(const RoutingChange& change) const
{
    const QString time = change.time.toString(QStringLiteral("HH:mm:ss"));
    QTreeWidgetItem* item = nullptr;
    if (change.Several()) {
        // Every output it set, in the tooltip.
        QStringList routes;
        for (int o : change.outputs) {
            const routing::Source input = change.after[At(o)];
            routes << tr("%1 from %2")
                          .arg(PortText(PortKind::Output, o),
                              input == kNoSource ? tr("none") : PortText(PortKind::Input, input));
        }
        item = new QTreeWidgetItem(
            QStringList{time, change.title, tr("outputs: %1").arg(change.outputs.size()), change.origin.Text()});
        // Starts after the time, whose column is wide enough to need no tooltip.
        for (int column = 1; column < item->columnCount(); ++column)
            item->setToolTip(column, PlainToolTip(routes.join(QLatin1Char('\n'))));
    } else {
        // Uses the names stored with the change rather than the present labels, so the row tells
        // what the ports were called in the record.
        item = new QTreeWidgetItem(QStringList{
            time, change.outputName, change.input == kNoSource ? tr("none") : change.inputName, change.origin.Text()});
        for (int column = 1; column < item->columnCount(); ++column)
            item->setToolTip(column, PlainToolTip(item->text(column)));
    }
    return item;
}

} // namespace corvane
