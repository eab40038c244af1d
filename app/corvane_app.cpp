#include "corvane_app.h"

#include "exit_signals.h"
#include "link/usb_link.h"
#include "panel/main_form.h"
#include "panel/artwork_resources.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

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

} // namespace

int RunCorvane(int argc, char** argv, DeviceDriver& driver)
{
    CorvaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ArtworkImage(QLatin1String(kAppIconResource), kAppIconSize))));
    SetLinkDriver(&driver);
    CloseLinkOnExitSignals(&app);
    try {
        auto form = std::make_unique<TMainForm>();
        form->show();
        QApplication::exec();
        // Stop the receiver and close the device while the form still exists.
        ShutdownLink();
    } catch (const std::exception& e) {
        ShowException(MessageOf(e));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    ShutdownLink();
    SetLinkDriver(nullptr);
    return 0;
}

} // namespace corvane
