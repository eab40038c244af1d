#pragma once

// The routing grid: every output (rows) against every input (columns), the
// ports' numbers and names as the headers ("3 · Camera 2", a long name
// elided in the middle, whole in the tooltip and the accessible text), each
// output's source marked. A table model over the routing model and what the
// grid keeps (armed, pending) feeds a QTableView: each cell has its mark,
// its colour from the palette (routed, pending, armed, locked; a legend
// says which), its accessible name and its state. A click on a cell,
// or Space/Enter on the current one, routes that output from that input
// through the routing controller, as every front end routes; Delete
// disconnects the current output.
//
// A route sent and not yet answered by the unit is shown as pending. One the
// unit refuses is reported in the status line; the unit's routing, which the
// link asks for after a refusal, then shows again. While the unit is away the
// grid is disabled and its status line says so. Outputs a remote client
// holds locked are marked and cannot be routed from here.
//
// Beside the table, the unit's presets (routing/preset_store.h): recall one as
// a salvo (SalvoRunner: progress, then the outcome in the status line), save
// the current routing as one (all outputs or some), rename, delete; a name
// already used is overwritten only after a confirmation. "Export…" writes the
// presets file elsewhere; "Import…" merges one in, asking before a preset of
// the same name is replaced.
//
// A double click on a header renames that port: the name goes to the model
// (RoutingModel::SetLabel), which the port-names store keeps, as the names
// dialog's do; the grid has the store write it at once and says so when it
// cannot.
//
// Another instance's changes to the presets file or the names file show here
// as soon as the stores read them (PresetStore::Watch, LabelStore::Watch).

#include "routing/label_store.h"
#include "routing/preset_store.h"
#include "routing/route_request.h"
#include "routing/routing_model.h"

#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QAction;
class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

class RoutingHistory;
class GridTableModel;

namespace routing {
class ChangeRecord;
struct RoutingChange;
class RoutingController;
class SalvoRunner;
struct SalvoOutcome;
} // namespace routing

class RoutingGrid : public QWidget {
    Q_OBJECT
public:
    // `controller` must outlive the grid.
    explicit RoutingGrid(routing::RoutingController& controller, QWidget* parent = nullptr);
    ~RoutingGrid() override;

    // Routes `output` from `input` (kNoSource disconnects), as a click on
    // that cell does. False (nothing sent) while the unit is away.
    bool Route(int output, int input);

    // The presets shown and changed here (none: the presets part is
    // disabled); `loadMessage` is what loading the file said, if anything
    // (a bad file moved aside), shown in the status line.
    void SetPresetStore(routing::PresetStore* store, const QString& loadMessage = {});
    // The store that keeps the port names (none: renames are not written from
    // here); a write it cannot make is reported in the status line.
    void SetLabelStore(routing::LabelStore* store);
    // The unit the presets are kept under: the one present, or the last one.
    QString PresetUnit() const { return presetUnit_; }
    // Recalls the unit's preset `name` (see SalvoRunner); false, with the
    // reason in the status line, when it cannot start.
    bool Recall(const QString& name);
    // Stores the current routing of `outputs` (0..7; the others are left as
    // they are when recalled) as `name`; a name in use is overwritten only
    // when the confirmation says yes.
    bool SavePreset(const QString& name, const QList<int>& outputs);
    bool RenamePreset(const QString& from, const QString& to);
    bool DeletePreset(const QString& name);
    // Exports every unit's presets to `path`; imports the presets file at
    // `path`, merging it, with a confirmation for each name in use. The
    // outcome is in the status line.
    bool ExportPresets(const QString& path);
    bool ImportPresets(const QString& path);
    // Names `index` of `kind` (as a double click on its header does); a name
    // the port-name rules refuse changes nothing and says why.
    bool RenamePort(routing::PortKind kind, int index, const QString& name);
    // Asks the user a yes/no question (a message box unless set).
    void SetConfirm(std::function<bool(const QString& question)> confirm) { confirm_ = std::move(confirm); }
    QListWidget* PresetList() const { return presetList_; }
    // The Take and Clear buttons and the Edit menu's actions.
    QPushButton* TakeButton() const { return takeButton_; }
    QPushButton* ClearButton() const { return clearButton_; }
    QAction* UndoAction() const { return undoAction_; }
    QAction* RedoAction() const { return redoAction_; }
    QAction* TakeAction() const { return takeAction_; }
    QAction* ClearAction() const { return clearAction_; }

    // Take mode (off by default): while on, Route arms the crosspoint instead
    // of sending it (not on an output a client holds locked); Take sends the
    // armed ones as one salvo and says how the take went; ClearArmed drops
    // them. Turning it off with crosspoints armed asks whether to take them,
    // clear them or stay in take mode. A route sent to an output drops its
    // armed crosspoint. The Take button counts them: "Take (3)".
    enum class ArmedChoice { Take, Clear, Cancel };
    void SetTakeMode(bool on);
    bool TakeMode() const;
    std::optional<int> ArmedInput(int output) const { return armed_[static_cast<std::size_t>(output)]; }
    int ArmedCount() const;
    bool Take();
    void ClearArmed();
    // Asks what to do with the armed crosspoints (a message box unless set).
    void SetChooseArmed(std::function<ArmedChoice(int armed)> choose) { chooseArmed_ = std::move(choose); }
    // The program's undo history (see panel/routing_history.h), shown and
    // used here: Undo, Redo, the Edit menu. None: nothing to undo.
    void SetHistory(RoutingHistory* history);
    bool Undo();
    bool Redo();
    const routing::ChangeRecord& Changes() const { return *changes_; }
    QTreeWidget* ChangeView() const { return changeView_; }
    const routing::SalvoRunner& Salvo() const { return *salvo_; }

    // For the tests: the table, the status line, what a cell shows and which
    // outputs wait for the unit's answer.
    QTableView* Table() const { return table_; }
    QString StatusText() const;
    std::optional<int> PendingInput(int output) const { return Pending(output); }

    // A cell's accessible name: "Output 6, Stage left: from Input 3, Camera 2";
    // with `elided`, each name elided as a dialog shows it (DialogName).
    QString CellName(int output, int input, bool elided = false) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What decides how an output's row of cells looks.
    struct RowState {
        int source;
        std::optional<int> pending;
        std::optional<int> armed;
        bool locked;
        bool operator==(const RowState&) const = default;
    };
    RowState ShownRow(int output) const;
    class Pacer;
    void OnRoutingChanged();
    void OnLabelsChanged();
    void OnLinkState();
    void OnRouteAnswered(const routing::RouteRequest& request, routing::RouteAnswer answer);
    friend class GridTableModel;
    QVariant CellData(int output, int input, int role) const;
    QVariant HeaderData(routing::PortKind kind, int index, int role) const;
    QString PortText(routing::PortKind kind, int index, bool elided = false) const;
    // A name (a port's, a preset's) as a dialog shows it: elided in the
    // middle to a quarter of the screen's width, so that two of them and
    // their words always fit on the screen, whatever a client named them.
    QString DialogName(const QString& name) const;
    void SetStatus(const QString& text);
    bool Locked(int output) const;
    std::optional<int> Pending(int output) const;
    void ShowPresets();
    void OnSalvoFinished(const routing::SalvoOutcome& outcome);
    void OnDeviceChanged();
    void SaveFromDialog();
    void RenameFromDialog();
    void DeleteSelected();
    void ExportFromDialog();
    void ImportFromDialog();
    void RenamePortFromDialog(routing::PortKind kind, int index);
    QString SelectedPreset() const;
    bool Confirm(const QString& question);
    // The name typed in a dialog asking for one; none when cancelled.
    std::optional<QString> AskName(const QString& title, const QString& label, const QString& name);
    bool RunSalvo(const routing::Preset& preset, const std::optional<routing::Origin>& origin = std::nullopt);
    bool Arm(int output, int input);
    void ShowTakeButtons();
    void ShowChanges();
    QTreeWidgetItem* ChangeItem(const routing::RoutingChange& change) const;
    void ShowUndo();
    void OnTakeModeToggled(bool on);
    void DropArmed(int output);

    routing::RoutingController& controller_;
    const routing::RoutingModel& model_;
    QTableView* table_;
    GridTableModel* cells_;
    QLabel* status_;
    routing::SalvoRunner* salvo_ = nullptr;
    routing::PresetStore* presets_ = nullptr;
    routing::LabelStore* names_ = nullptr;
    QString presetUnit_;
    QListWidget* presetList_;
    QPushButton* recallButton_;
    QPushButton* saveButton_;
    QPushButton* renameButton_;
    QPushButton* deleteButton_;
    QPushButton* exportButton_;
    QPushButton* importButton_;
    std::function<bool(const QString&)> confirm_;
    std::array<std::optional<int>, routing::kPorts> armed_{};
    std::function<ArmedChoice(int)> chooseArmed_;
    RoutingHistory* history_ = nullptr;
    routing::ChangeRecord* changes_;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* takeAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* takeModeAction_ = nullptr;
    bool ownSalvo_ = true; // the running recall is not an undo's
    bool taking_ = false; // the running recall is a take
    QCheckBox* takeMode_;
    QPushButton* takeButton_;
    QPushButton* clearButton_;
    QPushButton* undoButton_;
    QTreeWidget* changeView_;
    std::uint64_t shownSerial_ = 0; // the newest change listed
    std::unique_ptr<Pacer> cellsPacer_;
    std::unique_ptr<Pacer> changesPacer_;
};

} // namespace corvane
