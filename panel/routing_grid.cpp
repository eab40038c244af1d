#include "panel/routing_grid.h"

#include "panel/plain_text.h"
#include "routing/change_record.h"
#include "routing/routing_controller.h"
#include "routing/salvo_runner.h"
#include "routing/text_rules.h"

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
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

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

std::size_t At(int output) { return static_cast<std::size_t>(output); }

// A port as the user knows it, whatever its name: "Output 6".
QString PortName(PortKind kind, int index)
{
    return (kind == PortKind::Input ? QCoreApplication::translate("RoutingGrid", "Input %1")
                                    : QCoreApplication::translate("RoutingGrid", "Output %1"))
        .arg(index + 1);
}

} // namespace

RoutingGrid::RoutingGrid(routing::RoutingController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , controller_(controller)
    , model_(controller.Model())
    , table_(new QTableWidget(kPorts, kPorts, this))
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
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->setTextElideMode(Qt::ElideMiddle);
    for (int k = 0; k < kPorts; ++k) {
        table_->setVerticalHeaderItem(k, new QTableWidgetItem);
        table_->setHorizontalHeaderItem(k, new QTableWidgetItem);
    }
    table_->setAccessibleName(tr("Routing: outputs in rows, inputs in columns"));
    for (int o = 0; o < kPorts; ++o) {
        for (int i = 0; i < kPorts; ++i) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(o, i, item);
        }
    }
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
    clearButton_ = new QPushButton(tr("Clear"), this);
    undoButton_ = new QPushButton(tr("Undo"), this);
    auto* takeRow = new QHBoxLayout;
    takeRow->addWidget(takeMode_);
    for (QPushButton* button : {takeButton_, clearButton_, undoButton_})
        takeRow->addWidget(button);
    takeRow->addStretch(1);
    layout->addLayout(takeRow);
    changeView_ = new QTreeWidget(this);
    changeView_->setObjectName(QStringLiteral("ChangeRecord"));
    changeView_->setAccessibleName(tr("Routing changes, newest first"));
    changeView_->setRootIsDecorated(false);
    changeView_->setTextElideMode(Qt::ElideMiddle);
    changeView_->setHeaderLabels({tr("Time"), tr("Output"), tr("Input"), tr("From")});
    layout->addWidget(changeView_);
    connect(takeMode_, &QCheckBox::toggled, this, &RoutingGrid::ShowTakeButtons);
    connect(takeButton_, &QPushButton::clicked, this, &RoutingGrid::Take);
    connect(clearButton_, &QPushButton::clicked, this, &RoutingGrid::ClearArmed);
    connect(undoButton_, &QPushButton::clicked, this, &RoutingGrid::Undo);
    connect(changes_, &ChangeRecord::changed, this, &RoutingGrid::ShowChanges);
    ShowTakeButtons();
    layout->addWidget(status_);
    resize(760, 600);

    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) { Route(row, column); });
    connect(&model_, &routing::RoutingModel::routingChanged, this, &RoutingGrid::OnRoutingChanged);
    connect(&model_, &routing::RoutingModel::labelsChanged, this, &RoutingGrid::OnLabelsChanged);
    connect(&model_, &routing::RoutingModel::locksChanged, this, &RoutingGrid::OnLabelsChanged);
    connect(&model_, &routing::RoutingModel::deviceChanged, this, &RoutingGrid::OnDeviceChanged);
    connect(&controller_, &routing::RoutingController::unitChanged, this, &RoutingGrid::OnLinkState);
    connect(&controller_, &routing::RoutingController::routeAnswered, this, &RoutingGrid::OnRouteAnswered);
    // After those: when the unit goes, the grid says so before a recall's
    // outcome adds what went unanswered.
    salvo_ = &controller_.Salvo();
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
    OnDeviceChanged();
    OnLabelsChanged();
    OnLinkState();
}

RoutingGrid::~RoutingGrid() = default;

QString RoutingGrid::PortText(PortKind kind, int index) const
{
    const QString plain = PortName(kind, index);
    const QString name = model_.Label(kind, index);
    const bool unnamed = name.isEmpty() || name == routing::RoutingModel::DefaultLabel(kind, index) || name == plain;
    return unnamed ? plain : plain + QStringLiteral(", ") + name;
}

QString RoutingGrid::CellName(int output, int input) const
{
    return tr("%1: from %2").arg(PortText(PortKind::Output, output), PortText(PortKind::Input, input));
}

QString RoutingGrid::StatusText() const { return status_->text(); }

void RoutingGrid::SetStatus(const QString& text) { SetPlainText(status_, text); }

bool RoutingGrid::Locked(int output) const { return model_.LockedOutputs()[At(output)]; }

std::optional<int> RoutingGrid::Pending(int output) const
{
    const std::optional<int> own = pending_[At(output)];
    return own ? own : salvo_->PendingInput(output);
}

void RoutingGrid::ShowCell(int output, int input)
{
    QTableWidgetItem* item = table_->item(output, input);
    const int source = model_.CurrentRouting()[At(output)];
    const std::optional<int> pending = Pending(output);
    QString mark;
    QString state;
    if (armed_[At(output)] == input && !pending) {
        mark = kArmedMark;
        state = tr("armed");
    } else if (pending && *pending == input) {
        mark = kPendingMark;
        state = tr("pending: sent, not yet confirmed by the unit");
    } else if (source == input && !pending) {
        mark = kSourceMark;
        state = tr("routed");
    } else
        state = tr("not routed");
    if (Locked(output)) {
        state += tr("; locked by a remote client");
        item->setFlags(Qt::ItemIsSelectable);
    } else
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setText(mark);
    item->setData(Qt::AccessibleTextRole, CellName(output, input));
    item->setData(Qt::AccessibleDescriptionRole, state);
    item->setToolTip(PlainToolTip(CellName(output, input) + QStringLiteral(" (") + state + QLatin1Char(')')));
}

void RoutingGrid::OnRoutingChanged()
{
    for (int o = 0; o < kPorts; ++o)
        for (int i = 0; i < kPorts; ++i)
            ShowCell(o, i);
}

void RoutingGrid::OnLabelsChanged()
{
    for (int k = 0; k < kPorts; ++k) {
        ShowHeader(PortKind::Output, k);
        ShowHeader(PortKind::Input, k);
    }
    // Never smaller than the eight rows and columns at their smallest, with
    // the headers beside them: every crosspoint stays in view.
    const QHeaderView* columns = table_->horizontalHeader();
    const QHeaderView* rows = table_->verticalHeader();
    const int frame = 2 * table_->frameWidth();
    table_->setMinimumSize(rows->sizeHint().width() + kPorts * columns->minimumSectionSize() + frame,
        columns->sizeHint().height() + kPorts * rows->minimumSectionSize() + frame);
    OnRoutingChanged();
}

// A port's header: its name ("Output 6" until it has one), or its number
// and its name elided in the middle ("6: Stage left"); whole in the
// tooltip and the accessible text.
void RoutingGrid::ShowHeader(PortKind kind, int index)
{
    QTableWidgetItem* item
        = kind == PortKind::Output ? table_->verticalHeaderItem(index) : table_->horizontalHeaderItem(index);
    const QString port = PortName(kind, index);
    QString whole = PortText(kind, index);
    QString text = port;
    if (whole != port) {
        const QFontMetrics metrics(table_->horizontalHeader()->font());
        const int width = metrics.averageCharWidth() * kHeaderNameCharacters;
        text = tr("%1: %2").arg(index + 1).arg(metrics.elidedText(model_.Label(kind, index), Qt::ElideMiddle, width));
    }
    if (kind == PortKind::Output && Locked(index)) {
        text = tr("%1 (locked)").arg(text);
        whole = tr("%1 (locked)").arg(whole);
    }
    item->setText(text);
    item->setToolTip(PlainToolTip(whole));
    item->setData(Qt::AccessibleTextRole, whole);
}

void RoutingGrid::OnLinkState()
{
    const bool up = controller_.UnitUp();
    table_->setEnabled(up);
    recallButton_->setEnabled(up && presets_);
    if (up) {
        if (status_->property("away").toBool())
            SetStatus(QString());
        status_->setProperty("away", false);
        return;
    }
    QStringList unanswered;
    for (int o = 0; o < kPorts; ++o) {
        if (pending_[At(o)])
            unanswered << PortName(PortKind::Output, o);
        pending_[At(o)].reset();
    }
    QString text = tr("The unit is away: the grid is disabled until it is back.");
    if (!unanswered.isEmpty())
        text += QLatin1Char(' ') + tr("Not answered: %1.").arg(unanswered.join(QStringLiteral(", ")));
    SetStatus(text);
    status_->setProperty("away", true);
    OnRoutingChanged();
}

bool RoutingGrid::Route(int output, int input)
{
    if (output < 0 || output >= kPorts || input < kNoSource || input >= kPorts)
        return false;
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
    if (model_.CurrentRouting()[At(output)] == input && !Pending(output))
        return true; // already so: nothing to send
    pending_[At(output)] = input;
    if (!controller_.Route(output, input, tr("grid"))) {
        pending_[At(output)].reset();
        SetStatus(tr("Nothing routes the unit here: the route was not sent."));
        OnRoutingChanged();
        return false;
    }
    SetStatus(input == kNoSource ? tr("%1: disconnecting…").arg(PortText(PortKind::Output, output))
                                 : tr("%1: routing…").arg(CellName(output, input)));
    OnRoutingChanged();
    return true;
}

void RoutingGrid::OnRouteAnswered(int output, int input, bool accepted)
{
    if (output < 0 || output >= kPorts)
        return;
    auto& pending = pending_[At(output)];
    input = routing::AsSource(input);
    if (!pending || *pending != input)
        return; // the disconnect before a route, or a route from elsewhere
    pending.reset();
    const QString what
        = input == kNoSource ? tr("%1: disconnected").arg(PortText(PortKind::Output, output)) : CellName(output, input);
    if (accepted)
        SetStatus(tr("%1: confirmed by the unit.").arg(what));
    else
        SetStatus(tr("%1: refused by the unit; showing the unit's own routing.").arg(what));
    OnRoutingChanged();
}

bool RoutingGrid::eventFilter(QObject* watched, QEvent* event)
{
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
    if (presets_)
        disconnect(presets_, nullptr, this, nullptr);
    presets_ = store;
    if (store) {
        // Changes here and another instance's, read from the file.
        connect(store, &routing::PresetStore::changed, this, &RoutingGrid::ShowPresets);
        connect(store, &routing::PresetStore::fileProblem, this, &RoutingGrid::SetStatus);
    }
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
    if (model_.DevicePresent() && model_.UniqueId() != presetUnit_) {
        presetUnit_ = model_.UniqueId();
        ShowPresets();
    }
}

void RoutingGrid::ShowPresets()
{
    const QString selected = SelectedPreset();
    presetList_->clear();
    const bool usable = presets_ && !presetUnit_.isEmpty();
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
    if (confirm_)
        return confirm_(question);
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    MakeLabelsPlain(&box);
    return box.exec() == QMessageBox::Yes;
}

bool RoutingGrid::Recall(const QString& name)
{
    const std::optional<routing::Preset> preset
        = presets_ && !presetUnit_.isEmpty() ? presets_->Find(presetUnit_, name) : std::nullopt;
    if (!preset) {
        SetStatus(tr("There is no preset \"%1\" for this unit.").arg(name));
        return false;
    }
    return RunSalvo(*preset, preset->name);
}

void RoutingGrid::OnSalvoFinished(const SalvoOutcome& outcome)
{
    if (!controller_.UnitUp())
        SetStatus(StatusText() + QLatin1Char(' ') + outcome.Text());
    else
        SetStatus(outcome.Text());
    OnRoutingChanged();
}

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
    const bool exists = presets_->Find(presetUnit_, name).has_value();
    if (exists && !Confirm(tr("A preset named \"%1\" exists. Replace it with the current routing?").arg(name))) {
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
    if (!presets_ || presetUnit_.isEmpty() || !Confirm(tr("Delete the preset \"%1\"?").arg(name)))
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
    name->setAccessibleName(tr("Preset name"));
    form->addRow(tr("&Name:"), name);
    std::array<QCheckBox*, kPorts> boxes{};
    for (int o = 0; o < kPorts; ++o) {
        boxes[At(o)] = new QCheckBox(PlainMenuText(PortText(PortKind::Output, o)), &dialog);
        boxes[At(o)]->setChecked(true);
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
    const std::optional<QString> to = AskName(tr("Rename preset"), tr("New name for \"%1\":").arg(from), from);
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
    const routing::ImportPlan plan = presets_->PlanImport(path);
    if (!plan.error.isEmpty()) {
        SetStatus(plan.error);
        return false;
    }
    int replaced = 0;
    int kept = 0;
    const routing::PresetResult result = presets_->ApplyImport(plan, [&](const QString&, const QString& name) {
        const bool yes = Confirm(tr("A preset named \"%1\" exists. Replace it with the imported one?").arg(name));
        ++(yes ? replaced : kept);
        return yes;
    });
    if (!result.Ok()) {
        SetStatus(result.error);
        return false;
    }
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
        const routing::LabelProblem problem
            = name.isValidUtf16() ? routing::CheckLabel(name.toStdString()) : routing::LabelProblem::NotUtf8;
        SetStatus(
            tr("%1 was not renamed: the name %2.").arg(port, QString::fromUtf8(routing::LabelProblemText(problem))));
        return false;
    }
    if (!model_.SetLabel(kind, index, name)) {
        SetStatus(tr("%1 was not renamed.").arg(port));
        return false;
    }
    if (names_) {
        if (const QString why = names_->Flush(); !why.isEmpty()) {
            SetStatus(tr("%1 is \"%2\" here for now, but it was not saved: %3.").arg(port, name, why));
            return false;
        }
    }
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

bool RoutingGrid::RunSalvo(const routing::Preset& preset, const QString& source)
{
    routing::Preset before;
    before.name = tr("Before %1").arg(source == preset.name ? preset.name : source);
    for (int o = 0; o < kPorts; ++o)
        before.routes[At(o)] = routing::AsSource(model_.CurrentRouting()[At(o)]);
    QString why;
    if (!salvo_->Start(preset, &why, source)) {
        SetStatus(why);
        return false;
    }
    before_ = before;
    ShowTakeButtons();
    return true;
}

void RoutingGrid::SetTakeMode(bool on) { takeMode_->setChecked(on); }

bool RoutingGrid::TakeMode() const { return takeMode_->isChecked(); }

bool RoutingGrid::Arm(int output, int input)
{
    if (Locked(output)) {
        SetStatus(tr("%1 is locked by a remote client: not armed.").arg(PortText(PortKind::Output, output)));
        return false;
    }
    armed_[At(output)] = input;
    SetStatus(input == kNoSource ? tr("%1: disconnect armed; Take sends it.").arg(PortText(PortKind::Output, output))
                                 : tr("%1: armed; Take sends it.").arg(CellName(output, input)));
    ShowTakeButtons();
    OnRoutingChanged();
    return true;
}

bool RoutingGrid::Take()
{
    routing::Preset take;
    take.name = tr("Take");
    bool any = false;
    for (int o = 0; o < kPorts; ++o) {
        take.routes[At(o)] = armed_[At(o)];
        any = any || armed_[At(o)].has_value();
    }
    if (!any) {
        SetStatus(tr("Nothing is armed: nothing was sent."));
        return false;
    }
    if (!RunSalvo(take, tr("take")))
        return false; // kept armed, to take again
    ClearArmed();
    return true;
}

void RoutingGrid::ClearArmed()
{
    armed_ = {};
    ShowTakeButtons();
    OnRoutingChanged();
}

bool RoutingGrid::Undo()
{
    if (!before_) {
        SetStatus(tr("There is nothing to undo."));
        return false;
    }
    const routing::Preset before = *before_;
    return RunSalvo(before, tr("undo"));
}

void RoutingGrid::ShowTakeButtons()
{
    const bool armed = std::any_of(armed_.cbegin(), armed_.cend(), [](const auto& a) { return a.has_value(); });
    takeButton_->setEnabled(armed);
    clearButton_->setEnabled(armed);
    undoButton_->setEnabled(before_.has_value());
    undoButton_->setToolTip(before_ ? PlainToolTip(tr("Recall \"%1\"").arg(before_->name)) : QString());
}

void RoutingGrid::ShowChanges()
{
    changeView_->clear();
    QList<QTreeWidgetItem*> items;
    for (const RoutingChange& change : changes_->Changes()) {
        auto* item = new QTreeWidgetItem(QStringList{change.time.toString(QStringLiteral("HH:mm:ss")),
            change.outputName, change.input == kNoSource ? tr("none") : change.inputName, change.source});
        for (int column = 1; column < item->columnCount(); ++column)
            item->setToolTip(column, PlainToolTip(item->text(column)));
        items << item;
    }
    changeView_->addTopLevelItems(items);
}

} // namespace corvane
