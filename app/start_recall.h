#pragma once

// --recall NAME: a preset applied once, when the unit is first up (with the
// window or headless), as a recall from the grid is (routing::SalvoRunner).
//
// Before anything starts, the presets file must be readable and valid and
// hold a preset of that name (for any unit: which unit is plugged in is not
// known yet); otherwise the program ends with status 2 and the one-line
// reason CheckRecall gives. Once the unit has sent its routing, the preset
// stored under its id is recalled (a unit with no preset of that name: said
// so, nothing sent), and the outcome is reported.
//
// Headless with no server the program ends after it (RecallAndExit): `done`
// says how, and Expire ends the wait for a unit that never came up or never
// answered.

#include "routing/salvo_runner.h"

#include <QObject>
#include <QString>

#include <functional>

namespace corvane {

namespace routing {
class PresetStore;
class RoutingController;
} // namespace routing

// Empty when the file at `path` can be read, is valid and holds a preset
// `name`; otherwise why not, naming the file (and, for a name it lacks, the
// names it has).
QString CheckRecall(const QString& path, const QString& name);

class StartRecall : public QObject {
    Q_OBJECT
public:
    // `say` gets each line to report. All references must outlive this object.
    StartRecall(routing::RoutingController& controller, const routing::PresetStore& presets, QString name,
        std::function<void(const QString&)> say, QObject* parent = nullptr);

    bool Done() const { return done_; }

    // The wait is over (done or not): when not done, says why (no unit, or
    // routes the unit left unanswered) and emits done(false).
    void Expire(int seconds);

signals:
    // Once, when the recall is over: `confirmed` when every route of the
    // preset was confirmed by the unit (or it already had them all).
    void done(bool confirmed);

private:
    void Finish(const QString& line, bool confirmed);
    void OnUnitChanged();

    routing::RoutingController& controller_;
    const routing::PresetStore& presets_;
    QString name_;
    std::function<void(const QString&)> say_;
    bool started_ = false;
    bool running_ = false; // the salvo is this recall's
    bool done_ = false;
};

} // namespace corvane
