#pragma once

// Presets: named routings kept per unit (under the unit id its port names use)
// in a JSON file, by default ~/.config/corvane/presets.json:
//
//   {"version": 1,
//    "units": {"<unit id>": [
//       {"name": "Show A", "routes": [3, 3, 0, null, 1, 2, 8, 0]}
//    ]}}
//
// `routes` lists outputs 1 to 8 in order; each entry is an input 1 to 8, 0 for
// no source, or null to leave that output as it is. Names follow the port-name
// rules (routing/text_rules.h) and are unique within a unit. Nothing else is
// accepted: any other key, type or value makes the whole file invalid, with a
// message naming the place ("units.\"A1\"[2].routes[5]: ...").
//
// The store holds the presets as this instance last read or wrote them.
// Several instances (one per unit) may share the file, so every change is
// made under the file's lock (routing/config_file.h), on the file as it is on
// disk at that moment, and written at once (QSaveFile: the old file stays
// until the new one is complete): what the others changed meanwhile is kept.
// A change is refused, and the file left as it is, when it would undo
// another's work:
//   - saving a new name that the file now holds (another saved it meanwhile);
//   - replacing, renaming or deleting a preset that differs in the file from
//     what this store last read (another changed it meanwhile); renaming one
//     that is gone from the file.
// A preset already gone from the file counts as deleted, and one replaced
// after it went is stored again. After every change, done or refused, the
// store holds the file as it is now (changed() tells), so the user sees what
// happened and can do it again. Watch() follows the file: another's change
// is read as soon as it is written.
//
// A file that cannot be read or is not valid is never overwritten: it is
// moved aside to a name of its own, "presets.json.bad-YYYYMMDD-HHMMSS" (".1",
// ".2", ... added if that is taken; an earlier kept file is never replaced),
// the store starts empty and says where it went. When even that fails the
// store stays empty and refuses to write, so the file is still never lost.
//
// Inside the program outputs and inputs are 0..7 and "no source" is
// kNoSource, as in the routing model.

#include "routing/config_file.h"
#include "routing/route.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace corvane::routing {

struct Preset {
    // One output's entry: an input 0..7, kNoSource (no source), or nullopt
    // (leave the output as it is).
    using Entry = std::optional<int>;

    QString name;
    std::array<Entry, kPorts> routes{}; // by output; all "leave" by default

    bool operator==(const Preset&) const = default;
};

// One route of a recall: route `output` from `input` (0..7 or kNoSource).
struct SalvoRoute {
    int output = 0;
    int input = kNoSource;

    bool operator==(const SalvoRoute&) const = default;
};

// What recalling `preset` over `current` (each output's input 0..7; any other
// value is "no source") must send: the outputs whose entry differs from what
// they have, in output order. "Leave" entries and equal ones are skipped.
QList<SalvoRoute> SalvoFor(const std::array<int, kPorts>& current, const Preset& preset);

// What a change of the store came to: an empty error when it worked,
// otherwise one line for the user saying why nothing changed.
struct PresetResult {
    QString error;

    bool Ok() const { return error.isEmpty(); }
};

// What a file to import holds, read and checked, before anything changes.
struct ImportPlan {
    QString error; // not empty: the file cannot be imported, and why
    QString path;
    QMap<QString, QList<Preset>> units; // by unit id, in the file's order
    // Names the file shares with presets already stored, by unit id, in the
    // file's order.
    QMap<QString, QStringList> clashes;
};

class ConfigFileWatcher;

class PresetStore : public QObject {
    Q_OBJECT
public:
    // Keeps presets in the file at `path`. Nothing is read until Load.
    // `timings`: how long a change waits for the file's lock.
    explicit PresetStore(QString path, LockTimings timings = {}, QObject* parent = nullptr);
    ~PresetStore() override;

    // The file `fileName` in the user's configuration folder:
    // ~/.config/corvane/presets.json by default (XDG_CONFIG_HOME respected).
    static QString DefaultPath(const QString& fileName = QStringLiteral("presets.json"));

    QString Path() const { return path_; }
    // Where the last bad file was moved to (see Load); empty if none was.
    QString KeptPath() const { return kept_; }

    // Reads the file. No file: no presets, no message. A file that cannot be
    // read or is not valid is moved aside to a new name (KeptPath()), the
    // store starts empty, and the returned message (empty otherwise) says
    // what was wrong and where the file went. What is not a regular file (a
    // FIFO, a folder, a device, or a link to one) is left as it is: the store
    // starts empty and writes nothing (Blocked()) until it is one again.
    QString Load();
    // From now on, reads the file again whenever another program changes it
    // (as Load does): changed() tells when the presets differ, fileProblem()
    // what Load said.
    void Watch();

    // Why the store cannot write the file, if so (a bad file that could not
    // be moved aside, or one that is not a regular file); empty normally.
    QString Blocked() const { return blocked_; }

    QStringList Units() const { return units_.keys(); }
    QList<Preset> Presets(const QString& unit) const { return units_.value(unit); }
    std::optional<Preset> Find(const QString& unit, const QString& name) const;

    // Each changes the file as it is on disk now, under its lock (see
    // above); on any error the file does not change, and the store holds it
    // as it is.
    // Adds a preset after the unit's others; its name must be new there.
    PresetResult Save(const QString& unit, const Preset& preset);
    // Replaces the preset of the same name, in its place.
    PresetResult Overwrite(const QString& unit, const Preset& preset);
    PresetResult Rename(const QString& unit, const QString& from, const QString& to);
    PresetResult Remove(const QString& unit, const QString& name);

    // Writes the presets of `unit` (every unit when nullopt) to `path` in the
    // same format, atomically.
    PresetResult Export(const QString& path, const std::optional<QString>& unit = std::nullopt) const;

    // Reads a file to import and finds the names that clash. With
    // `intoUnit`, the file must hold the presets of one unit, which are taken
    // as `intoUnit`'s (presets moved to another unit).
    ImportPlan PlanImport(const QString& path, const std::optional<QString>& intoUnit = std::nullopt) const;
    // Merges a plan: a preset with a new name is added after the unit's
    // others; for one whose name is taken, `replace(unit, name)` decides
    // (true: the imported one takes the stored one's place; false: the
    // stored one stays). Clashes are found again here, so a change since the
    // plan is asked about too. One write at the end.
    PresetResult ApplyImport(
        const ImportPlan& plan, const std::function<bool(const QString& unit, const QString& name)>& replace);

signals:
    // The presets held differ from before (a change here, or the file read
    // again).
    void changed();
    // The file, read again after another program changed it, was not valid:
    // the message Load returned.
    void fileProblem(const QString& message);

private:
    using Units_ = QMap<QString, QList<Preset>>;
    // Applies `change` to the file as it is now, under its lock: `change`
    // edits the presets it is given, or returns why not (nothing written).
    PresetResult Change(const std::function<QString(Units_& onDisk)>& change);
    // The file's presets; an empty map for no file; or why it is not valid.
    QString Read(Units_& units) const;
    // Moves the bad file aside (or blocks the store); the message for the user.
    QString SetAside(const QString& problem);
    // Blocks the store for a file that is not a regular file (`kind` says
    // what it is); the message for the user.
    QString LeaveAlone(const QString& kind);
    void Hold(Units_ units);
    void OnFileChanged();

    QString path_;
    LockTimings lockTimings_;
    Units_ units_;
    QString blocked_;
    QString kept_;
    ConfigFileWatcher* watcher_ = nullptr;
};

// Parsing and writing the format, for the store and its tests.
namespace presets_file {

// The file's contents, or the reason they are not valid.
struct Parsed {
    QString error;
    QMap<QString, QList<Preset>> units;
};
Parsed Parse(const QByteArray& bytes);
QByteArray Serialize(const QMap<QString, QList<Preset>>& units);
// Why `preset` may not be stored (bad name, entry out of range), or empty.
QString CheckPreset(const Preset& preset);

} // namespace presets_file

} // namespace corvane::routing
