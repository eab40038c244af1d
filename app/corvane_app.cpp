#include "app/corvane_app.h"

#include "app/exit_signals.h"
#include "app/servers.h"
#include "app/session_unit_link.h"
#include "app/start_recall.h"
#include "app/translations.h"
#include "link/link_trace.h"
#include "link/unit_session.h"
#include "panel/artwork_resources.h"
#include "panel/main_form.h"
#include "panel/plain_text.h"
#include "remote/tsl_sender.h"
#include "routing/label_store.h"
#include "routing/preset_store.h"
#include "routing/routing_controller.h"
#include "routing/routing_model.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace corvane {

namespace {

// How long the commands already accepted for the unit may take to go out
// and be answered when the program ends.
constexpr std::chrono::milliseconds kExitDrainBudget{2000};

// The application's error display, for an exception that reaches the entry.
// None is thrown inside an event handler: Qt does not let one cross its event
// loop, so what can fail there reports it (the message box at start, the
// trace, standard error) and the program goes on.
void ShowException(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    MakeLabelsPlain(&box);
    box.exec();
}

QString MessageOf(const std::exception& e)
{
    const QString text = QString::fromLocal8Bit(e.what());
    return text.isEmpty() ? QCoreApplication::translate("Corvane", "Unknown error") : text;
}

void PrintLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Whether a display is named for the window: a platform chosen outright
// (QT_QPA_PLATFORM, -platform) or a display given with -display is left to
// Qt; otherwise X11's DISPLAY or Wayland's WAYLAND_DISPLAY must be set.
bool DisplayNamed(int argc, char** argv)
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
            if (argument == option || argument.startsWith(QByteArray(option) + '='))
                return true;
        }
    }
    return false;
}

// What the program says when it cannot show its window, and how to run it
// without one.
QString NoDisplay(const QString& program, const QString& why)
{
    return QCoreApplication::translate("Corvane", "%1: the panel needs a display (X11 or Wayland), and %2.")
               .arg(program, why)
        + QLatin1Char('\n')
        + QCoreApplication::translate(
            "Corvane", "To run with no window, as a router-protocol server: %1 --headless --listen PORT")
              .arg(program);
}

// While the application object is made: Qt ends the program (qFatal, an
// abort) when no display plugin can start, e.g. DISPLAY names an X server
// that is not there. That one message is replaced by this one (worded
// before, as nothing is translated while the application object is being
// made) and a plain exit with status 1; Qt's warnings before it, which say
// what failed, go out as usual.
QString NoDisplayOpened;
QtMessageHandler HandlerBeforeStart = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        PrintLine(NoDisplayOpened);
        std::_Exit(1);
    }
    if (HandlerBeforeStart)
        HandlerBeforeStart(type, context, message);
    else
        PrintLine(qFormatLogMessage(type, context, message));
}

} // namespace

void OpenLinkOrShowBox(UnitSession& link)
{
    if (link.Open())
        return;
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("corvane::TMainForm", "Error"),
        QCoreApplication::translate("corvane::TMainForm", "Unable to connect to patch bay"), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(link.OpenFailure()));
    MakeLabelsPlain(&box);
    QObject::connect(&link, &UnitSession::unitAnswered, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
    box.exec();
}

namespace {

int Run(int argc, char** argv, UnitFinder& finder, const Options& options)
{
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    std::unique_ptr<QCoreApplication> app;
    if (options.headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else {
        {
            const TextsBeforeStart texts(argc, argv);
            if (!DisplayNamed(argc, argv)) {
                PrintLine(NoDisplay(program,
                    QCoreApplication::translate("Corvane", "none is set (DISPLAY and WAYLAND_DISPLAY are empty)")));
                return 1;
            }
            NoDisplayOpened = NoDisplay(program, QCoreApplication::translate("Corvane", "none could be opened"));
        }
        HandlerBeforeStart = qInstallMessageHandler(StartupMessageHandler);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(HandlerBeforeStart);
    }
    InstallTranslations();
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    if (!options.headless)
        QApplication::setWindowIcon(
            QIcon(QPixmap::fromImage(ArtworkImage(QLatin1String(kAppIconName), kAppIconSize, kAppIconFormat))));

    // The presets (the grid's), read before anything starts: a --recall
    // that cannot be carried out ends the program here.
    routing::PresetStore presets(routing::PresetStore::DefaultPath(options.presetsFile));
    if (options.recall) {
        if (const QString why = CheckRecall(presets.Path(), *options.recall); !why.isEmpty()) {
            PrintLine(program + QStringLiteral(": ") + why);
            return 2;
        }
    }
    const QString presetsMessage = presets.Load();
    if (!presetsMessage.isEmpty())
        PrintLine(program + QStringLiteral(": ") + presetsMessage);
    // Other instances (one per unit) share the file: their changes are read
    // as they are written, and a bad file found then is reported as above.
    presets.Watch();
    QObject::connect(&presets, &routing::PresetStore::fileProblem,
        [&program](const QString& message) { PrintLine(program + QStringLiteral(": ") + message); });

    UnitSession link(finder, options.choice);
    // The routing every front end shows and changes, through the one
    // controller, and the ports' names; a server only when asked for one.
    SessionUnitLink unit(link);
    routing::RoutingModel model;
    routing::RoutingController controller(unit, model);
    routing::LabelStore names(model, routing::LabelStore::DefaultSettingsPath(options.portNamesFile));
    names.Watch();
    // The servers asked for (app/servers.h).
    std::vector<std::unique_ptr<remote::RemoteServer>> servers;
    for (const ServerChoice& choice : options.servers) {
        QString problem, warning;
        servers.push_back(StartServer(*choice.type, controller, choice.where, options.allow, &problem, &warning));
        if (!servers.back()) {
            PrintLine(program + QStringLiteral(": ") + problem);
            return 1;
        }
        if (!warning.isEmpty())
            PrintLine(program + QStringLiteral(": ") + warning);
    }
    // The routing as TSL UMD names, to the targets asked for: an output, not
    // a server, and never a reason to stop.
    std::unique_ptr<remote::TslSender> tsl;
    if (!options.tsl.targets.empty()) {
        tsl = std::make_unique<remote::TslSender>(controller.Model(), options.tsl);
        QObject::connect(tsl.get(), &remote::TslSender::problem,
            [&program](const QString& line) { PrintLine(program + QStringLiteral(": ") + line); });
        tsl->Start();
    }
    // However the program ends (a signal, the power switch, the window
    // closed): nothing new is taken (clients get NAK, the panel takes no
    // edit), the commands the unit was already promised go out and are
    // answered, for kExitDrainBudget at most, and each output the unit is
    // not known to have as meant is named then on standard error (and in
    // the trace), with what the unit has instead.
    QPointer<TMainForm> shownForm; // cleared when the window goes
    bool finished = false;
    // 1 when work acknowledged before the end was lost at it (a route not
    // delivered, a name not saved), as the exit status says.
    int lostAtExit = 0;
    const auto finishUp = [&] {
        if (finished)
            return;
        finished = true;
        EndAtOnceOnExitSignals();
        for (const auto& server : servers)
            server->RefuseChanges();
        if (shownForm)
            shownForm->setEnabled(false);
        const DrainResult drained = link.Drain(kExitDrainBudget);
        if (!drained.routes.empty()) {
            lostAtExit = 1;
            PrintLine(program + QStringLiteral(": ")
                + QCoreApplication::translate("Corvane", "not delivered to the unit before exit: %1")
                      .arg(DescribeUndelivered(drained.routes)));
        }
        const QStringList unsaved = names.Unsaved();
        if (const QString why = names.Flush(); !why.isEmpty()) {
            lostAtExit = 1;
            PrintLine(program + QStringLiteral(": ")
                + QCoreApplication::translate("Corvane", "port names not saved before exit: %1 (%2)")
                      .arg(unsaved.join(QStringLiteral(", ")), why));
        }
        for (const auto& server : servers)
            server->Close();
        if (tsl)
            tsl->Close(); // what the drain changed has gone out
    };
    int exitCode = 0;
    CloseLinkOnExitSignals(app.get(), &link, [&] {
        finishUp();
        return std::max(exitCode, lostAtExit);
    });
    std::unique_ptr<StartRecall> startRecall;
    if (options.recall)
        startRecall = std::make_unique<StartRecall>(controller, presets, *options.recall,
            [&program](const QString& line) { PrintLine(program + QStringLiteral(": ") + line); });
    // Headless with no server: the recall is all there is to do. Its outcome
    // is the exit status, and the end is the one a signal gets (the link
    // drains) once the event loop is left.
    QTimer recallDeadline;
    if (options.RecallAndExit()) {
        exitCode = 1;
        QObject::connect(startRecall.get(), &StartRecall::done, app.get(), [&](bool confirmed) {
            exitCode = confirmed ? 0 : 1;
            recallDeadline.stop();
            // Queued: the recall may end before the event loop has begun.
            QMetaObject::invokeMethod(app.get(), &QCoreApplication::quit, Qt::QueuedConnection);
        });
        recallDeadline.setSingleShot(true);
        QObject::connect(
            &recallDeadline, &QTimer::timeout, startRecall.get(), [&] { startRecall->Expire(options.waitSeconds); });
        recallDeadline.start(std::chrono::seconds(options.waitSeconds));
    }

    if (options.headless) {
        // The message box's words, on standard error, and what happens next.
        auto connected = [&] {
            PrintLine(program + QStringLiteral(": ")
                + QCoreApplication::translate("Corvane", "connected to %1").arg(DescribeUnit(link.Unit())));
        };
        if (link.Open()) {
            connected();
            controller.RequestStatus(); // the window asks when it is first shown
        } else
            PrintLine(program + QStringLiteral(": ")
                + QCoreApplication::translate(
                    "Corvane", "Unable to connect to patch bay (%1); looking for it every 2 s")
                      .arg(QString::fromStdString(link.OpenFailure())));
        QObject::connect(&link, &UnitSession::stateChanged, [&](TLinkState state) {
            if (state == lsUp)
                connected();
            else
                PrintLine(program + QStringLiteral(": ")
                    + QCoreApplication::translate("Corvane", "the patch bay went away; looking for it every 2 s"));
        });
        QCoreApplication::exec();
        finishUp();
    } else {
        // The start-up box's words on standard error too, with the reason.
        QObject::connect(&link, &UnitSession::stateChanged, app.get(), [&](TLinkState state) {
            if (state == lsOpenFailed)
                PrintLine(program + QStringLiteral(": ")
                    + QCoreApplication::translate(
                        "Corvane", "Unable to connect to patch bay (%1); looking for it every 2 s")
                          .arg(QString::fromStdString(link.OpenFailure())));
        });
        try {
            auto form = std::make_unique<TMainForm>(controller);
            OpenLinkOrShowBox(link);
            form->SetPresetStore(&presets, presetsMessage);
            form->SetLabelStore(&names);
            shownForm = form.get();
            form->show();
            if (options.openGrid)
                form->OpenRoutingGrid();
            QApplication::exec();
            finishUp();
            // Stop the receiver and close the device while the form still exists.
            link.Shutdown();
        } catch (const std::exception& e) {
            ShowException(MessageOf(e));
        } catch (...) {
            ShowException(QCoreApplication::translate("Corvane", "Unknown error"));
        }
    }
    CloseLinkOnExitSignals(app.get()); // what the hook saves is about to go
    for (const auto& server : servers)
        server->Close();
    if (tsl)
        tsl->Close();
    link.Shutdown();
    return std::max(exitCode, lostAtExit);
}

} // namespace

int RunCorvane(int argc, char** argv, UnitFinder& finder, const Options& options)
{
    // What reaches here past the window's own box (headless mode, or before
    // the window): on standard error, as the service's other messages.
    try {
        return Run(argc, argv, finder, options);
    } catch (const std::exception& e) {
        PrintLine(QStringLiteral("corvane: ") + MessageOf(e));
    } catch (...) {
        PrintLine(QStringLiteral("corvane: ") + QCoreApplication::translate("Corvane", "Unknown error"));
    }
    return 1;
}

} // namespace corvane
