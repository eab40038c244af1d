#pragma once

#include "link/frames.h"
#include "panel/panel_layout.h"
#include "panel/port_names_dialog.h"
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
class UnitSession;
namespace remote {
class LabelStore;
class PresetStore;
class RoutingModel;
} // namespace remote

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
// form runs the LED display and handles the buttons. It talks to the unit
// through `link` and keeps the routing in `model` (which the server and
// anything else that shows routing read); both must outlive it. Constructing
// it opens the link, with the "Unable to connect" box if that fails. The
class TMainForm : public QWidget, public Ui::TMainForm {
    Q_OBJECT
public:
    TMainForm(UnitSession& link, remote::RoutingModel& model, QWidget* owner = nullptr);
    ~TMainForm() override;

    // The three timers (owned by the form): repeating, precise, each bound
    // to its handler below.
    QTimer* LedFlashTimer = nullptr;
    QTimer* ActionTimeoutTimer = nullptr;
    QTimer* DisplayStatusTimer = nullptr;

    void FormShow();
    void RequestStatus();
    // Takes the routing of a status frame from the unit into the model
    // (ignored while editing).
    void ApplyStatus(const RouteTable& routes);
    // Routes `output` from `input` (NoInput disconnects) for a request from
    // outside the window, as a click on that output would: the model takes it
    // at once, during an edit too, and the unit gets the frames through the
    // same queue (UnitSession::sendRoute, as a click).
    // Processes no events.
    void RouteOutput(std::uint8_t output, std::uint8_t input);

    // The names of the ports (inputs 1-8 at 0-7, outputs 1-8 at 8-15; empty:
    // none set), shown as each button's tooltip. A screen reader announces
    // each zone as "Input 3" or "Output 5", followed by the port's name where
    // one is set other than that.
    void SetPortNames(const PortNames& names);
    const PortNames& PortNamesView() const { return PortNames_; }
    // The rule the names dialog checks names by.
    void SetPortNameCheck(std::function<bool(const QString&)> check) { PortNameCheck = std::move(check); }
    // Opens the "Port names" dialog (the picture's menu does this).
    void EditPortNames();
    // Shows the routing grid window, made on first use (the picture's menu
    // and Ctrl+G do this); it closes with the form.
    void OpenRoutingGrid();
    RoutingGrid* RoutingGridWindow() const { return Grid; }
    // The present unit's presets, as the picture's menu lists them under
    // "Recall preset"; recalling one opens the routing grid, which shows the
    // recall's progress and outcome.
    QStringList RecallablePresets() const;
    bool RecallPreset(const QString& name);
    // The presets the grid shows, and what loading them said (see
    // RoutingGrid::SetPresetStore); the store must outlive the form.
    void SetPresetStore(remote::PresetStore* store, const QString& loadMessage = {});
    // The port-names store the grid writes its renames through (see
    // RoutingGrid::SetLabelStore); it must outlive the form.
    void SetLabelStore(remote::LabelStore* store);

    // LED display and status cycle.
    void ClearLeds();
    void ShowInputRoute(int input);
    void DisplayStatusTimerTimer();
    void LedFlashTimerTimer();
    void ActionTimeoutTimerTimer();

    // Read-only views of the state, for the tests and benchmarks.
    RouteTable RoutesView() const { return Routes(); }
    TPanelMode Mode() const { return PanelMode; }
    std::uint8_t DisplayInputView() const { return DisplayInput; }
    std::uint8_t HoldInputView() const { return HoldInput; }
    std::uint8_t SelectedInputView() const { return SelectedInput; }
    // The colour LED `index` shows (inputs 1-8 at 0-7, outputs 1-8 at 8-15).
    QColor LedColour(int index) const { return QColor(Leds[static_cast<std::size_t>(index)]); }
    // Where the zones, LEDs and the picture lie (as main_form.ui places them).
    PanelLayout Layout() const;

signals:
    // The names dialog was accepted with these names.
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
    // The model's routing, with NoInput for an output that has no source.
    RouteTable Routes() const;
    std::uint8_t Route(int output) const;
    bool InputFeedsAnOutput(int input) const;
    QRgb RouteColour() const;
    void SetLed(int led, QRgb colour);
    void DarkenCurrentLeds();
    void RestartStatusCycle();
    void CatchUpWithUnit();
    void NameZones();
    void DescribeZone(int index);
    void DescribeZones();

    UnitSession& Link;
    remote::RoutingModel& Model;
    std::uint8_t SelectedInput = 0;
    std::uint8_t SelectedOutput = 0;
    std::uint8_t DisplayInput = 0;
    std::uint8_t HoldInput = 0;
    TPanelMode PanelMode = pmIdle;
    bool StatusPassedOver = false; // a status frame came while editing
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
    std::function<bool(const QString&)> PortNameCheck;
    RoutingGrid* Grid = nullptr;
    remote::PresetStore* Presets = nullptr;
    remote::LabelStore* Names = nullptr;
    QString PresetsMessage;
};

} // namespace corvane
