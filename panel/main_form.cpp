#include "main_form.h"

#include "panel/artwork_resources.h"
#include "panel/panel_artwork.h"
#include "panel/panel_button.h"
#include "panel/plain_text.h"
#include "panel/routing_grid.h"
#include "panel/routing_history.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QUndoStack>

#include <utility>

namespace corvane {

namespace {

// The timers of the window with their initial settings and handlers.
struct TimerSetting {
    QTimer* TMainForm::*field;
    const char* name;
    bool enabled;
    int interval;
    void (TMainForm::*onTimer)();
};

const TimerSetting kTimers[] = {
    {&TMainForm::LedFlashTimer, "LedFlashTimer", false, kLedFlashMs, &TMainForm::LedFlashTimerTimer},
    {&TMainForm::ActionTimeoutTimer, "ActionTimeoutTimer", false, kActionTimeoutMs,
        &TMainForm::ActionTimeoutTimerTimer},
    {&TMainForm::DisplayStatusTimer, "DisplayStatusTimer", false, 1000, &TMainForm::DisplayStatusTimerTimer},
};

// The handlers rely on these rules: asking a timer for what it already does
// changes nothing (a running period goes on), while a new interval starts a
// fresh period if it runs. QTimer restarts on start() and setInterval() even
// with nothing changed, hence these two.
void StartUnlessRunning(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
}

void RunEvery(QTimer* timer, int milliseconds)
{
    if (timer->interval() != milliseconds)
        timer->setInterval(milliseconds); // restarts a running timer
    StartUnlessRunning(timer);
}

} // namespace

TMainForm::TMainForm(routing::RoutingController& controller, QWidget* owner)
    : QWidget(owner)
    , Controller(controller)
    , Model(controller.Model())
{
    // Before anything can route: every change of ours is in it.
    History_ = new RoutingHistory(Controller, this);
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x00));
    setPalette(pal);
    CreateTimers();
    CentreOnDesktop();
    auto* gridShortcut = new QShortcut(QKeySequence(tr("Ctrl+G")), this);
    connect(gridShortcut, &QShortcut::activated, this, &TMainForm::OpenRoutingGrid);

    InputButtons = {Ch1InputButton, Ch2InputButton, Ch3InputButton, Ch4InputButton, Ch5InputButton, Ch6InputButton,
        Ch7InputButton, Ch8InputButton};
    OutputButtons = {Ch1OutputButton, Ch2OutputButton, Ch3OutputButton, Ch4OutputButton, Ch5OutputButton,
        Ch6OutputButton, Ch7OutputButton, Ch8OutputButton};

    ConnectButtons();

    SetMode(pmIdle);
    CurrentInputLed = -1;
    CurrentOutputLed = -1;
    Leds.fill(kLedDark);
    Parts = Layout();

    Image2->setAccessibleName(tr("Power switch"));
    Image2->setAccessibleDescription(tr("On. A click ends the program."));
    NameZones();
    DescribeZones();

    Table = Model.CurrentRouting();
    connect(&Controller, &routing::RoutingController::statusApplied, this, [this] {
        Table = Model.CurrentRouting();
        ApplyStatus();
    });
    connect(&Controller, &routing::RoutingController::statusPassedOver, this, [this] { StatusPassedOver = true; });
    connect(&Model, &routing::RoutingModel::routingChanged, this, &TMainForm::RoutingChanged);
    connect(&Model, &routing::RoutingModel::labelsChanged, this, &TMainForm::ShowModelNames);
    connect(this, &TMainForm::portNamesEdited, this, &TMainForm::StorePortNames);
    ShowModelNames();

    CurrentInputLed = 0; // input 1
    CurrentOutputLed = 8; // output 1
    DisplayInput = 0;
    HoldInput = 0;
    RunEvery(DisplayStatusTimer, kDisplayStatusStartMs);
}

TMainForm::~TMainForm()
{
    // The grid shows the undo history: it goes first, while the history is
    // whole (the history's stack tells its watchers as it goes).
    delete Grid;
}

void TMainForm::CreateTimers()
{
    for (const TimerSetting& s : kTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(s.name));
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(s.interval);
        if (s.enabled)
            timer->start();
        if (s.onTimer)
            connect(timer, &QTimer::timeout, this, s.onTimer);
        this->*s.field = timer;
    }
}

PanelLayout TMainForm::Layout() const
{
    return LayoutFromParts([this](const QString& name) {
        if (name == objectName())
            return QRect(QPoint(0, 0), size());
        // A zone is a widget; the picture and the LEDs, which the form paints,
        // are rectangle properties of the form's own.
        const QWidget* part = findChild<QWidget*>(name);
        return part ? part->geometry() : property(name.toLatin1().constData()).toRect();
    });
}

void TMainForm::ConnectButtons()
{
    for (int k = 0; k < 8; ++k) {
        connect(
            InputButtons[k], &PanelButton::pressed, this, [this, k](Qt::MouseButton b) { InputButtonMouseDown(k, b); });
        connect(
            InputButtons[k], &PanelButton::released, this, [this, k](Qt::MouseButton b) { InputButtonMouseUp(k, b); });
        connect(OutputButtons[k], &PanelButton::pressed, this,
            [this, k](Qt::MouseButton b) { OutputButtonMouseDown(k, b); });
        connect(OutputButtons[k], &PanelButton::released, this,
            [this, k](Qt::MouseButton b) { OutputButtonMouseUp(k, b); });
    }
    connect(Image2, &PanelButton::clicked, this, &TMainForm::Image2Click);
}

QRect TMainForm::LedPlace(int led) const
{
    return led < 8 ? Parts.inputLeds[static_cast<std::size_t>(led)]
                   : Parts.outputLeds[static_cast<std::size_t>(led - 8)];
}

// The picture for the device pixel ratio the window is shown at, rendered at
// build time for the usual ratios and drawn now for others.
void TMainForm::LoadPicture()
{
    const qreal ratio = devicePixelRatioF();
    if (ratio == PictureRatio)
        return;
    PictureRatio = ratio;
    Picture = PanelPicture(Layout(), ratio);
    update();
}

// The picture at its place, pixel for pixel at its device pixel ratio (neither
// scaled nor smoothed), and over it each LED: a circle filled with its colour
// and outlined by a one-pixel black pen, within the LED's own rectangle. A
// change of colour repaints just that rectangle.
void TMainForm::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.drawImage(Parts.picture.topLeft(), Picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < 16; ++i) {
        const QRect place = LedPlace(i);
        if (!event->rect().intersects(place))
            continue;
        p.setClipRect(place);
        p.setBrush(QColor(Leds[static_cast<std::size_t>(i)]));
        p.drawEllipse(QRectF(place).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

bool TMainForm::event(QEvent* event)
{
    // Moved to a screen of another device pixel ratio, or the screen's ratio
    // changed (the whole window is then painted again): a picture for it.
    // The first is taken when the window is first shown (or painted), on the
    // screen it is shown on, not when it is made and placed on a screen.
    if (event->type() == QEvent::Paint || (event->type() == QEvent::ScreenChangeInternal && PictureRatio != 0))
        LoadPicture();
    return QWidget::event(event);
}

void TMainForm::CentreOnDesktop()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        move(desktop.center() - rect().center());
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    LoadPicture(); // the screen it is shown on may differ from the one first assumed
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TMainForm::FormShow() { RequestStatus(); }

void TMainForm::RequestStatus() { Controller.RequestStatus(); }

void TMainForm::ApplyStatus()
{
    if (PanelMode != pmIdle) {
        StatusPassedOver = true;
        return;
    }
    DescribeZones();
    // The cycle goes on from the first input that feeds an output; with none,
    // from past the last input (the next tick starts over).
    DisplayInput = routing::kPorts;
    for (std::uint8_t k = 0; k < routing::kPorts; ++k) {
        if (Route(k) != routing::kNoSource) {
            DisplayInput = k;
            break;
        }
    }
}

// The routing changed, from here or elsewhere (the grid, a remote client, the
// unit): an edit in progress shows it at once; otherwise the cycle does.
void TMainForm::RoutingChanged()
{
    Table = Model.CurrentRouting();
    if (PanelMode == pmEditing || PanelMode == pmOutputPressed)
        ShowInputRoute(SelectedInput);
    DescribeZones();
}

void TMainForm::SetMode(TPanelMode mode)
{
    PanelMode = mode;
    Controller.HoldStatus(mode != pmIdle);
}

routing::Routing TMainForm::Routes() const { return Table; }

routing::Source TMainForm::Route(int output) const { return Table[static_cast<std::size_t>(output)]; }

void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    // The buttons and the switch are zones; the picture itself is not.
    if (qobject_cast<PanelButton*>(childAt(event->pos()))) {
        event->ignore();
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("Port names…"), this, [this] { EditPortNames(); });
    menu.addAction(tr("Routing grid…"), QKeySequence(tr("Ctrl+G")), this, [this] { OpenRoutingGrid(); });
    QMenu* recall = menu.addMenu(tr("Recall preset"));
    const QStringList presets = RecallablePresets();
    for (const QString& name : presets) {
        QAction* action = recall->addAction(PlainMenuText(name), this, [this, name] { RecallPreset(name); });
        action->setToolTip(PlainToolTip(name)); // else made from the text, and read as HTML
    }
    recall->setEnabled(!presets.isEmpty() && Controller.UnitUp());
    menu.exec(event->globalPos());
}

QStringList TMainForm::RecallablePresets() const
{
    QStringList names;
    if (Presets && Model.DevicePresent()) {
        for (const routing::Preset& preset : Presets->Presets(Model.UniqueId()))
            names << preset.name;
    }
    return names;
}

bool TMainForm::RecallPreset(const QString& name)
{
    OpenRoutingGrid();
    return Grid->Recall(name);
}

void TMainForm::EditPortNames()
{
    PortNamesDialog dialog(PortNames_, &routing::RoutingModel::IsValidLabel, this);
    if (dialog.exec() == QDialog::Accepted && dialog.Acceptable())
        emit portNamesEdited(dialog.Names());
}

void TMainForm::StorePortNames(const PortNames& names)
{
    QMap<int, QString> inputs, outputs;
    for (int k = 0; k < routing::kPorts; ++k) {
        inputs.insert(k, names[static_cast<std::size_t>(k)]);
        outputs.insert(k, names[static_cast<std::size_t>(8 + k)]);
    }
    // Each name changed is a step of the history; several, one step.
    struct Renamed {
        routing::PortKind kind;
        int index;
        QString from;
        QString to;
    };
    QList<Renamed> renamed;
    for (const auto& [kind, given] :
        {std::pair{routing::PortKind::Input, &inputs}, {routing::PortKind::Output, &outputs}}) {
        for (auto it = given->cbegin(); it != given->cend(); ++it) {
            if (Model.Label(kind, it.key()) != it.value() && routing::RoutingModel::IsValidLabel(it.value()))
                renamed.append({kind, it.key(), Model.Label(kind, it.key()), it.value()});
        }
    }
    Controller.SetNames(routing::PortKind::Input, inputs);
    Controller.SetNames(routing::PortKind::Output, outputs);
    if (renamed.size() > 1)
        History_->Stack()->beginMacro(tr("Rename %1 ports").arg(renamed.size()));
    for (const Renamed& r : std::as_const(renamed)) {
        if (Model.Label(r.kind, r.index) == r.to)
            History_->Renamed(r.kind, r.index, r.from, r.to);
    }
    if (renamed.size() > 1)
        History_->Stack()->endMacro();
}

void TMainForm::SetPresetStore(routing::PresetStore* store, const QString& loadMessage)
{
    Presets = store;
    PresetsMessage = loadMessage;
    if (Grid)
        Grid->SetPresetStore(Presets, PresetsMessage);
}

void TMainForm::SetLabelStore(routing::LabelStore* store)
{
    Names = store;
    if (Grid)
        Grid->SetLabelStore(Names);
}

void TMainForm::OpenRoutingGrid()
{
    if (!Grid) {
        Grid = new RoutingGrid(Controller, this);
        Grid->SetPresetStore(Presets, PresetsMessage);
        Grid->SetLabelStore(Names);
        Grid->SetHistory(History_);
    }
    Grid->show();
    Grid->raise();
    Grid->activateWindow();
}

void TMainForm::Image2Click() { QCoreApplication::quit(); }

// --- LED display and status cycle -----------------------------------------

void TMainForm::SetLed(int led, QRgb colour)
{
    Leds[static_cast<std::size_t>(led)] = colour;
    update(LedPlace(led));
    DescribeZone(led);
}

// --- What a screen reader announces -------------------------------------------

// The model's names, as the tooltips and the names dialog show them.
void TMainForm::ShowModelNames()
{
    PortNames names;
    for (int k = 0; k < routing::kPorts; ++k) {
        names[static_cast<std::size_t>(k)] = Model.Label(routing::PortKind::Input, k);
        names[static_cast<std::size_t>(8 + k)] = Model.Label(routing::PortKind::Output, k);
    }
    SetPortNames(names);
}

void TMainForm::SetPortNames(const PortNames& names)
{
    PortNames_ = names;
    for (int i = 0; i < 16; ++i)
        (i < 8 ? InputButtons[i] : OutputButtons[i - 8])->setToolTip(PlainToolTip(names[i]));
    NameZones();
}

void TMainForm::NameZones()
{
    for (int i = 0; i < 16; ++i) {
        PanelButton* zone = i < 8 ? InputButtons[i] : OutputButtons[i - 8];
        QString name = (i < 8 ? tr("Input %1") : tr("Output %1")).arg(i % 8 + 1);
        if (!PortNames_[i].isEmpty() && PortNames_[i] != name)
            name += QStringLiteral(": ") + PortNames_[i];
        zone->setAccessibleName(name);
    }
}

// What zone `index` (inputs 0-7, outputs 8-15) shows: the LED over it, and
// the routing it stands for.
void TMainForm::DescribeZone(int index)
{
    if (index < 0 || index >= 16)
        return;
    const QRgb colour = Leds[static_cast<std::size_t>(index)];
    QString text = colour == kLedDark ? tr("Dark.")
        : colour == kLedRed           ? tr("Lit red.")
                                      : tr("Lit pale red (editing).");
    if (index < 8) {
        QStringList fed;
        for (int o = 0; o < 8; ++o) {
            if (Route(o) == index)
                fed << QString::number(o + 1);
        }
        text += fed.isEmpty() ? tr(" Feeds no output.")
            : fed.size() == 1 ? tr(" Feeds output %1.").arg(fed.front())
                              : tr(" Feeds outputs %1.").arg(fed.join(QStringLiteral(", ")));
        InputButtons[index]->setAccessibleDescription(text);
    } else {
        const routing::Source source = Route(index - 8);
        text += source != routing::kNoSource ? tr(" From input %1.").arg(source + 1) : tr(" No source.");
        OutputButtons[index - 8]->setAccessibleDescription(text);
    }
}

void TMainForm::DescribeZones()
{
    for (int i = 0; i < 16; ++i)
        DescribeZone(i);
}

QRgb TMainForm::RouteColour() const
{
    if (PanelMode == pmEditing || PanelMode == pmOutputPressed)
        return kEditColour;
    return kLedRed;
}

void TMainForm::ClearLeds()
{
    for (int i = 0; i < 8; ++i) {
        CurrentInputLed = i;
        CurrentOutputLed = i + 8;
        for (const int led : {CurrentInputLed, CurrentOutputLed}) {
            if (Leds[static_cast<std::size_t>(led)] != kLedDark)
                SetLed(led, kLedDark);
        }
    }
}

void TMainForm::ShowInputRoute(int input)
{
    ClearLeds();
    const QRgb colour = RouteColour();
    // Each LED repaints its own rectangle only (see paintEvent).
    CurrentInputLed = input;
    SetLed(CurrentInputLed, colour);
    for (int o = 0; o < 8; ++o) {
        CurrentOutputLed = 8 + o;
        SetLed(CurrentOutputLed, Route(o) == input ? colour : kLedDark);
    }
}

bool TMainForm::InputFeedsAnOutput(int input) const
{
    const routing::Routing routes = Routes();
    return std::find(routes.begin(), routes.end(), input) != routes.end();
}

void TMainForm::DisplayStatusTimerTimer()
{
    if (PanelMode != pmIdle)
        return;
    ClearLeds();
    int next = kStatusSkipMs;
    // Past the last input (after a status with no routed output) is no
    // input: it must not match the outputs that have no source.
    if (DisplayInput < routing::kPorts && InputFeedsAnOutput(DisplayInput)) {
        ShowInputRoute(DisplayInput);
        next = DisplayInput == HoldInput ? kStatusHoldMs : kStatusShowMs;
    }
    RunEvery(DisplayStatusTimer, next);
    ++DisplayInput;
    if (DisplayInput > 7) {
        DisplayInput = 0;
        ++HoldInput;
        if (HoldInput > 7)
            HoldInput = 0;
    }
}

void TMainForm::LedFlashTimerTimer()
{
    DarkenCurrentLeds();
    LedFlashTimer->stop();
    RestartStatusCycle();
    // Ends an edit started during the showing, if there is one.
    CatchUpWithUnit();
}

void TMainForm::ActionTimeoutTimerTimer()
{
    ActionTimeoutTimer->stop();
    DarkenCurrentLeds();
    RestartStatusCycle();
    CatchUpWithUnit();
}

// A status frame that came while editing was passed over (the edit's own
// table stands until it ends); the unit may hold something else, for instance
// when it refused a command of the edit. Now that the panel is idle, ask again.
// Every way an edit ends comes here: the confirmation, the time-out, and the
// end of a confirmation showing during which a new edit began.
void TMainForm::CatchUpWithUnit()
{
    if (StatusPassedOver) {
        StatusPassedOver = false;
        RequestStatus();
    }
}

// Only the input LED and the last output LED handled go dark at once; other
// output LEDs still lit go dark at the first tick, which begins by clearing.
void TMainForm::DarkenCurrentLeds()
{
    if (CurrentInputLed >= 0)
        SetLed(CurrentInputLed, kLedDark);
    if (CurrentOutputLed >= 0)
        SetLed(CurrentOutputLed, kLedDark);
}

// Back to idle, the cycle starting over from input 1.
void TMainForm::RestartStatusCycle()
{
    SetMode(pmIdle);
    DisplayInput = 0;
    HoldInput = 0;
    RunEvery(DisplayStatusTimer, kDisplayStatusStartMs);
}

// --- Buttons ------------------------------------------------------------------

// While a mouse button is held, every mouse event goes to the zone the first
// held button was pressed on (Qt's implicit grab), so a release or a second
// press comes to these handlers for that zone, wherever the pointer is.

void TMainForm::InputButtonMouseDown(int k, Qt::MouseButton Button)
{
    if (k < 0 || k >= 8)
        return;
    if (Button == Qt::LeftButton) {
        if (PanelMode == pmIdle) {
            DisplayStatusTimer->stop();
            SetMode(pmEditing);
            ClearLeds();
            SelectedInput = static_cast<std::uint8_t>(k);
            StartUnlessRunning(ActionTimeoutTimer);
            ShowInputRoute(SelectedInput);
        } else if (PanelMode == pmEditing && k == SelectedInput) {
            // Confirmation: the routing is shown steadily in red for a second.
            StartUnlessRunning(LedFlashTimer);
            ActionTimeoutTimer->stop();
            SetMode(pmIdle);
            ShowInputRoute(SelectedInput);
            CatchUpWithUnit();
        }
    } else if (Button == Qt::RightButton) {
        // Only an input that feeds something has a routing to show.
        if (PanelMode == pmIdle && InputFeedsAnOutput(k)) {
            DisplayStatusTimer->stop();
            ShowInputRoute(k);
        }
    }
}

void TMainForm::InputButtonMouseUp(int k, Qt::MouseButton Button)
{
    if (k < 0 || k >= 8)
        return;
    if (Button == Qt::RightButton && PanelMode == pmIdle) {
        ClearLeds();
        StartUnlessRunning(DisplayStatusTimer);
    }
}

void TMainForm::OutputButtonMouseDown(int o, Qt::MouseButton Button)
{
    if (o < 0 || o >= 8 || Button == Qt::MiddleButton || PanelMode == pmOutputPressed)
        return;
    SelectedOutput = static_cast<std::uint8_t>(o);
    DisplayStatusTimer->stop();
    if (Button == Qt::LeftButton) {
        if (PanelMode == pmIdle) {
            if (Route(o) == routing::kNoSource)
                return; // the cycle stays stopped until the release restarts it
            ShowInputRoute(Route(o));
        } else if (PanelMode == pmEditing) {
            SetMode(pmOutputPressed);
        }
    } else if (Button == Qt::RightButton) {
        if (PanelMode == pmIdle && Route(o) != routing::kNoSource) {
            ShowInputRoute(Route(o));
        }
    }
}

void TMainForm::OutputButtonMouseUp(int channel, Qt::MouseButton Button)
{
    if (channel < 0 || channel >= 8 || (Button != Qt::LeftButton && Button != Qt::RightButton))
        return;
    if (PanelMode == pmIdle) {
        ClearLeds();
        StartUnlessRunning(DisplayStatusTimer);
    } else if (PanelMode == pmOutputPressed) {
        // The frames go out at once; then the toggle completes; other events
        // (the unit's answers, the timers, input) run only once this handler
        // has returned, so whatever runs then finds the panel as the toggle
        // leaves it. Nothing of the toggle comes after them.
        const std::uint8_t o = SelectedOutput;
        const std::uint8_t i = SelectedInput;
        const routing::Source now = Route(o) == i ? routing::kNoSource : i; // feeds it already: disconnect
        // With no unit to take it, the panel's own table follows the edit
        // and nothing else does.
        if (!Controller.Route(o, now, routing::Origin(routing::OriginKind::Panel)))
            Table[o] = now;
        DescribeZones();
        ShowInputRoute(i);
        ActionTimeoutTimer->start(kActionTimeoutMs); // a fresh period
        SetMode(pmEditing);
    }
}

} // namespace corvane
