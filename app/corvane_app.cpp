#include "app/corvane_app.h"

#include "app/exit_signals.h"
#include "app/routing_wiring.h"
#include "link/link_trace.h"
#include "link/usb_link.h"
#include "panel/artwork_resources.h"
#include "panel/main_form.h"
#include "remote/label_store.h"
#include "remote/router_server.h"
#include "remote/routing_model.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace corvane {

namespace {

// The application's error display.
void ShowException(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    box.exec();
}

QString MessageOf(const std::exception& e)
{
    const QString text = QString::fromLocal8Bit(e.what());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

// Shows an exception raised inside an event handler and goes on running, as
// the message loop of a well-kept desktop program does.
class CorvaneApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowException(MessageOf(e));
        } catch (...) {
            ShowException(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

void PrintLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The application object of the service: no display. An exception inside an
// event handler is reported on standard error and the program goes on.
class HeadlessApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            PrintLine(QStringLiteral("corvane: ") + MessageOf(e));
        } catch (...) {
            PrintLine(QStringLiteral("corvane: Unknown error"));
        }
        return false;
    }
};

} // namespace

int RunCorvane(int argc, char** argv, DeviceDriver& driver, const Options& options)
{
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    std::unique_ptr<QCoreApplication> app;
    if (options.headless)
        app = std::make_unique<HeadlessApplication>(argc, argv);
    else
        app = std::make_unique<CorvaneApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    if (!options.headless)
        QApplication::setWindowIcon(
            QIcon(QPixmap::fromImage(ArtworkImage(QLatin1String(kAppIconName), kAppIconSize, kAppIconFormat))));

    UsbLink link(driver, options.choice);
    SetCurrentLink(&link);
    // The routing clients see and the ports' names (shown on the panel too);
    // a server only when asked for one.
    remote::RoutingModel model;
    remote::LabelStore names(model, remote::LabelStore::DefaultSettingsPath(options.portNamesFile));
    std::unique_ptr<remote::RouterServer> server;
    if (options.listen) {
        server = std::make_unique<remote::RouterServer>(model);
        if (!server->Listen(*options.listen)) {
            PrintLine(program + QStringLiteral(": ") + server->ErrorString());
            SetCurrentLink(nullptr);
            return 1;
        }
    }
    CloseLinkOnExitSignals(app.get(), [&] {
        names.Flush();
        if (server)
            server->Close();
    });

    if (options.headless) {
        // The message box's words, on standard error, and what happens next.
        RoutingWiring wiring(link, model, nullptr);
        auto connected = [&] { PrintLine(program + QStringLiteral(": connected to ") + DescribeUnit(link.Unit())); };
        if (link.Open()) {
            connected();
            wiring.RequestStatus();
        } else
            PrintLine(program
                + QStringLiteral(": Unable to connect to patch bay (%1); looking for it every 2 s")
                      .arg(QString::fromStdString(link.OpenFailure())));
        QObject::connect(&link, &UsbLink::stateChanged, [&](TLinkState state) {
            if (state == lsUp)
                connected();
            else
                PrintLine(program + QStringLiteral(": the patch bay went away; looking for it every 2 s"));
        });
        QCoreApplication::exec();
    } else {
        try {
            auto form = std::make_unique<TMainForm>();
            RoutingWiring wiring(link, model, form.get());
            form->show();
            QApplication::exec();
            // Stop the receiver and close the device while the form still exists.
            ShutdownLink();
        } catch (const std::exception& e) {
            ShowException(MessageOf(e));
        } catch (...) {
            ShowException(QStringLiteral("Unknown error"));
        }
    }
    CloseLinkOnExitSignals(app.get()); // what the hook saves is about to go
    if (server)
        server->Close();
    ShutdownLink();
    SetCurrentLink(nullptr);
    return 0;
}

} // namespace corvane
