#pragma once

#include "panel/panel_layout.h"
#include "panel/port_names_dialog.h"
#include "routing/route.h"
#include "ui_main_form.h"

#include <QColor>
#include <QImage>
#include <QRgb>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace corvane {

class PanelButton;
class RoutingGrid;
class RoutingHistory;
namespace routing {
class LabelStore;
class PresetStore;
class RoutingController;
class RoutingModel;
} // namespace routing

enum TPanelMode : std::uint8_t {
    pmIdle = 0, // nothing selected; the status cycle runs
    pmEditing = 2, // SelectedInput is being edited
    pmOutputPressed = 3, // during an edit, an output is held with the left button
};

constexpr int kDisplayStatusStartMs = 250;
constexpr int kStatusShowMs = 250;
constexpr int kStatusHoldMs = 1000;
constexpr int kStatusSkipMs = 50;
constexpr int kLedFlashMs = 1000;
constexpr int kActionTimeoutMs = 5000;

// The LEDs' colours: dark, a routing shown, and the routing being edited
// (pale red).
inline constexpr QRgb kLedDark = qRgb(0x00, 0x00, 0x00);
inline constexpr QRgb kLedRed = qRgb(0xFF, 0x00, 0x00);
inline constexpr QRgb kEditColour = qRgb(0xFF, 0x77, 0x77);

// The main window: a picture of the unit's front panel with an LED over each
// button. It paints the picture and the LEDs where main_form.ui places them,
// with a button zone (PanelButton) over each button and the power switch; the
// form runs the LED display and handles the buttons. It routes through
// `controller` and shows the routing of its model, whoever changed it (the
// panel, the grid, a remote client, the unit); the controller must outlive
// it. The application opens the link (and shows the start-up box).
class TMainForm : public QWidget, public Ui::TMainForm {
    Q_OBJECT
public:
    explicit TMainForm(routing::RoutingController& controller, QWidget* owner = nullptr);
    ~TMainForm() override;

    // The three timers (owned by the form): repeating, precise, each bound
    // to its handler below.
    QTimer* LedFlashTimer = nullptr;
    QTimer* ActionTimeoutTimer = nullptr;
    QTimer* DisplayStatusTimer = nullptr;

    void FormShow();
    void RequestStatus();
    // The unit's status was taken into the model (the controller holds it
    // back while editing: it is then passed over, and asked for again once
    // the edit ends).
    void ApplyStatus();

    // The names of the ports (inputs 1-8 at 0-7, outputs 1-8 at 8-15; empty:
    // none set), shown as each button's tooltip. A screen reader announces
    // each zone as "Input 3" or "Output 5", followed by the port's name where
    // one is set other than that.
    void SetPortNames(const PortNames& names);
    const PortNames& PortNamesView() const { return PortNames_; }
    // Opens the "Port names" dialog (the picture's menu does this).
    void EditPortNames();
    // Shows the routing grid window, made on first use (the picture's menu
    // and Ctrl+G do this); it closes with the form.
    void OpenRoutingGrid();
    RoutingGrid* RoutingGridWindow() const { return Grid; }
    // The undo history of the routing changes made here, from the start
    // (see panel/routing_history.h); the grid shows and uses it.
    RoutingHistory* History() const { return History_; }
    // The present unit's presets, as the picture's menu lists them under
    // "Recall preset"; recalling one opens the routing grid, which shows the
    // recall's progress and outcome.
    QStringList RecallablePresets() const;
    bool RecallPreset(const QString& name);
    // The presets the grid shows, and what loading them said (see
    // RoutingGrid::SetPresetStore); the store must outlive the form.
    void SetPresetStore(routing::PresetStore* store, const QString& loadMessage = {});
    // The port-names store the grid writes its renames through (see
    // RoutingGrid::SetLabelStore); it must outlive the form.
    void SetLabelStore(routing::LabelStore* store);

    // LED display and status cycle.
    void ClearLeds();
    void ShowInputRoute(int input);
    void DisplayStatusTimerTimer();
    void LedFlashTimerTimer();
    void ActionTimeoutTimerTimer();

    // Read-only views of the state, for the tests and benchmarks.
    routing::Routing RoutesView() const { return Routes(); }
    TPanelMode Mode() const { return PanelMode; }
    std::uint8_t DisplayInputView() const { return DisplayInput; }
    std::uint8_t HoldInputView() const { return HoldInput; }
    std::uint8_t SelectedInputView() const { return SelectedInput; }
    // The colour LED `index` shows (inputs 1-8 at 0-7, outputs 1-8 at 8-15).
    QColor LedColour(int index) const { return QColor(Leds[static_cast<std::size_t>(index)]); }
    // Where the zones, LEDs and the picture lie (as main_form.ui places them).
    PanelLayout Layout() const;

signals:
    // The names dialog was accepted with these names (the model takes them).
    void portNamesEdited(const corvane::PortNames& names);

public slots:
    // A mouse button pressed on, or released after a press on, the zone of
    // input or output `channel` (0-7).
    void InputButtonMouseDown(int channel, Qt::MouseButton button);
    void InputButtonMouseUp(int channel, Qt::MouseButton button);
    void OutputButtonMouseDown(int channel, Qt::MouseButton button);
    void OutputButtonMouseUp(int channel, Qt::MouseButton button);
    // A click on the power switch.
    void Image2Click();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A right click on the picture, away from every button and the switch:
    // the menu with "Port names...".
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateTimers();
    void LoadPicture();
    void CentreOnDesktop();
    void ConnectButtons();
    QRect LedPlace(int led) const;
    routing::Routing Routes() const;
    routing::Source Route(int output) const;
    // The panel's mode; the controller holds the unit's status back while it
    // is not idle.
    void SetMode(TPanelMode mode);
    void RoutingChanged();
    void ShowModelNames();
    void StorePortNames(const PortNames& names);
    bool InputFeedsAnOutput(int input) const;
    QRgb RouteColour() const;
    void SetLed(int led, QRgb colour);
    void DarkenCurrentLeds();
    void RestartStatusCycle();
    void CatchUpWithUnit();
    void NameZones();
    void DescribeZone(int index);
    void DescribeZones();

    routing::RoutingController& Controller;
    const routing::RoutingModel& Model;
    std::uint8_t SelectedInput = 0;
    std::uint8_t SelectedOutput = 0;
    std::uint8_t DisplayInput = 0;
    std::uint8_t HoldInput = 0;
    TPanelMode PanelMode = pmIdle;
    bool StatusPassedOver = false; // a status frame came while editing
    // The panel's own routing table, what its LEDs show: the model's, and an
    // edit made while no unit takes it (the frames are refused, as they are
    // with no unit).
    routing::Routing Table{};
    qreal PictureRatio = 0; // the device pixel ratio the picture is drawn for
    QImage Picture; // the panel picture for that ratio
    PanelLayout Parts; // where the picture and the LEDs are painted
    // The colours of the LEDs, inputs 1-8 then outputs 1-8; the LEDs handled
    // last (-1: none).
    std::array<QRgb, 16> Leds{};
    int CurrentInputLed = -1;
    int CurrentOutputLed = -1;

    std::array<PanelButton*, 8> InputButtons{};
    std::array<PanelButton*, 8> OutputButtons{};
    PortNames PortNames_{};
    RoutingGrid* Grid = nullptr;
    RoutingHistory* History_ = nullptr;
    routing::PresetStore* Presets = nullptr;
    routing::LabelStore* Names = nullptr;
    QString PresetsMessage;
};

} // namespace corvane
