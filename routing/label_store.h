#pragma once

// Keeps the port names of each unit, by its serial number, in a settings file
// (INI, in the layout QSettings writes; read as text only, routing/ini_text.h)
// and puts them into the routing model.
//
// When the model's unit changes (another serial number) the store loads that
// unit's names into the model: a name missing from the file is the default,
// and a stored name that is not usable (empty, over 64 characters, a control
// character, not text) is the default too, with a warning in the log (the
// file is outside input). Every later change of the model's names is written
// to the file within kSaveDelay (changes in between are written together, so
// a client renaming ports in a loop costs one file write a quarter second,
// not one per request), and at once when the unit changes or the store ends.
// Names changed before any unit was seen are not stored.
//
// A file that cannot be read, or is larger than kMaxFileBytes, gives the
// defaults and is never written: a warning says why, and the names changed
// meanwhile are kept for the next try.
//
// Several instances (one per unit) may share the file. A write takes the
// file's lock (routing/config_file.h), reads the file as it is then and
// changes only the keys changed here since the last write, so other units'
// and other ports' names stay as on disk (the same port renamed in two
// instances: the later write wins). A write that fails says why, on standard
// error and through saveFailed(), and is tried again with the next change.
// Watch() follows the file: names another instance stores for the model's
// unit reach the model (a name changed here and not yet written stays).
//
// The file: one group per unit, "unit-" and the serial number with every
// character but letters, digits, '-' and '.' written as "_" and the hex of
// its UTF-8 bytes ("FT/A 1" is [unit-FT_2FA_201]); keys input1..input8 and
// output1..output8.

#include "routing/config_file.h"
#include "routing/routing_model.h"
#include "routing/text_rules.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvane::routing {

// Why a name is refused, in the user's language, to follow "the name" or a
// port: "is empty". (LabelProblemText is the English for the protocol.)
QString LabelProblemMessage(LabelProblem problem);

class ConfigFileWatcher;

class LabelStore : public QObject {
    Q_OBJECT
public:
    // Keeps `model`'s names in the file at `settingsPath`; loads the names of
    // the model's unit now if it has one. `timings`: how long a change waits
    // for the file's lock.
    LabelStore(RoutingModel& model, const QString& settingsPath, LockTimings timings = {}, QObject* parent = nullptr);
    ~LabelStore() override;

    static constexpr std::chrono::milliseconds kSaveDelay{250};
    // Some thousand units' names; a bigger file is not ours.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // The file `fileName` in the user's configuration folder:
    // ~/.config/corvane/port-names.ini by default (XDG_CONFIG_HOME respected).
    static QString DefaultSettingsPath(const QString& fileName = QStringLiteral("port-names.ini"));

    QString SettingsPath() const { return path_; }

    // Writes the changes not yet in the file now: empty when they are
    // written (or there were none), otherwise why not ("Could not write PATH:
    // why"), as saveFailed() says too.
    QString Flush();
    // The names changed here and not written yet, each as its key and its
    // name ("input1=Camera 1"), in the file's order.
    QStringList Unsaved() const;

    // From now on, reads the file again whenever another program changes it.
    void Watch();

signals:
    void saveFailed(const QString& why);

private:
    void OnDeviceChanged(bool present, const QString& uniqueId);
    void OnLabelsChanged(PortKind kind, const QList<int>& indices);
    void Load(const QString& uniqueId);
    // Puts the unit's stored names into the model, but those changed here
    // and not yet written.
    void ShowStored();
    static QString Group(const QString& uniqueId);
    static QString Key(PortKind kind, int index);
    // The file's bytes (empty when there is none), or nullopt with a warning
    // that begins with `what`.
    std::optional<QByteArray> ReadFile(const QString& what) const;

    RoutingModel& model_;
    QString path_;
    LockTimings lockTimings_;
    QTimer saveTimer_;
    QMap<QString, QMap<QString, QString>> unsaved_; // group -> key -> name
    std::optional<QString> unit_; // whose names the model holds
    bool loading_ = false;
    ConfigFileWatcher* watcher_ = nullptr;
};

} // namespace corvane::routing
