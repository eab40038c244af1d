#pragma once

// Keeps the port names of each unit, by its serial number, in a settings file
// (INI, through QSettings) and puts them into the routing model.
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
// The file: one group per unit, "unit-" and the serial number with every
// character but letters, digits, '-' and '.' written as "_" and the hex of
// its UTF-8 bytes ("FT/A 1" is [unit-FT_2FA_201]); keys input1..input8 and
// output1..output8.

#include "remote/routing_model.h"

#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvane::remote {

class LabelStore : public QObject {
    Q_OBJECT
public:
    // Keeps `model`'s names in the file at `settingsPath`; loads the names of
    // the model's unit now if it has one.
    LabelStore(RoutingModel& model, const QString& settingsPath, QObject* parent = nullptr);
    ~LabelStore() override;

    static constexpr std::chrono::milliseconds kSaveDelay{250};

    // The file `fileName` in the user's configuration folder:
    // ~/.config/corvane/port-names.ini by default (XDG_CONFIG_HOME respected).
    static QString DefaultSettingsPath(const QString& fileName = QStringLiteral("port-names.ini"));

    QString SettingsPath() const { return settings_.fileName(); }

    // Writes the changes not yet in the file now.
    void Flush();

private:
    void OnDeviceChanged(bool present, const QString& uniqueId);
    void OnLabelsChanged(PortKind kind, const QList<int>& indices);
    void Load(const QString& uniqueId);
    static QString Group(const QString& uniqueId);
    static QString Key(PortKind kind, int index);

    RoutingModel& model_;
    QSettings settings_;
    QTimer saveTimer_;
    QMap<QString, QString> unsaved_; // "group/key" -> name
    std::optional<QString> unit_; // whose names the model holds
    bool loading_ = false;
};

} // namespace corvane::remote
