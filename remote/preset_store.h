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
// rules (remote/text_rules.h) and are unique within a unit. Nothing else is
// accepted: any other key, type or value makes the whole file invalid, with a
// message naming the place ("units.\"A1\"[2].routes[5]: ...").
//
// The store holds the presets in memory; every change writes the whole file
// at once (QSaveFile: the old file stays until the new one is complete) and
// changes nothing, in memory or on disk, when it cannot be written. A file
// that cannot be read or is not valid is never overwritten: Load moves it
// aside to "presets.json.bad" (replacing an older one), starts empty and says
// where it went. When even that fails the store stays empty and refuses to
// write, so the file is still never lost.
//
// Inside the program outputs and inputs are 0..7 and "no source" is
// kFreeInput, as in the routing model.

#include "remote/request_parser.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace corvane::remote {

struct Preset {
    // One output's entry: an input 0..7, kFreeInput (no source), or nullopt
    // (leave the output as it is).
    using Entry = std::optional<int>;

    QString name;
    std::array<Entry, kPorts> routes{}; // by output; all "leave" by default

    bool operator==(const Preset&) const = default;
};

// One route of a recall: route `output` from `input` (0..7 or kFreeInput).
struct SalvoRoute {
    int output = 0;
    int input = kFreeInput;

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

class PresetStore {
public:
    // Keeps presets in the file at `path`. Nothing is read until Load.
    explicit PresetStore(QString path);

    // The file `fileName` in the user's configuration folder:
    // ~/.config/corvane/presets.json by default (XDG_CONFIG_HOME respected).
    static QString DefaultPath(const QString& fileName = QStringLiteral("presets.json"));

    QString Path() const { return path_; }
    QString BadPath() const { return path_ + QStringLiteral(".bad"); }

    // Reads the file. No file: no presets, no message. A file that cannot be
    // read or is not valid is moved aside to BadPath(), the store starts
    // empty, and the returned message (empty otherwise) says what was wrong
    // and where the file went.
    QString Load();

    // Why the store cannot write the file, if so (a bad file that could not
    // be moved aside); empty normally.
    QString Blocked() const { return blocked_; }

    QStringList Units() const { return units_.keys(); }
    QList<Preset> Presets(const QString& unit) const { return units_.value(unit); }
    std::optional<Preset> Find(const QString& unit, const QString& name) const;

    // Each writes the file; on any error nothing changes.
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

private:
    using Units_ = QMap<QString, QList<Preset>>;
    PresetResult Commit(Units_ units);

    QString path_;
    Units_ units_;
    QString blocked_;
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

} // namespace corvane::remote
