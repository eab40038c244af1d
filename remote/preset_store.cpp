/*
 * Turns the presets file into lists of presets per unit and back, and works out which routes a
 * recall must send. Reading goes through Parse, which takes the whole text or nothing. A change is
 * made on a copy of units_ and handed to Commit, which writes the file first and adopts the copy
 * only after the write has worked. Load has to run before the first change, because Commit writes
 * what memory holds and would otherwise replace the presets already in the file. Problems travel
 * as text, with an empty string for success.
 */
#include "remote/preset_store.h"

#include "remote/config_file.h"
#include "remote/text_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::remote {

namespace {

constexpr int kFileVersion = 1;
// Far beyond any real collection of presets; a bigger file is not ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString Quoted(const QString& text)
{
    // JSON's own escapes, so the place named in a message can be found in the file.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The text is wrapped in an array because a JSON document holds only an array or an object. A1
    // becomes ["A1"], 6 bytes, and taking 4 bytes from position 1 leaves "A1" with its quotes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString NameProblem(const QString& name)
{
    // UTF-16 validity is tested first: the conversion to UTF-8 replaces a lone surrogate, so
    // CheckLabel would never see that the name was broken.
    const LabelProblem problem = name.isValidUtf16() ? CheckLabel(name.toStdString()) : LabelProblem::NotUtf8;
    if (problem == LabelProblem::None)
        return {};
    return QStringLiteral("the name %1").arg(QString::fromLatin1(LabelProblemText(problem)));
}

QString EntryProblem(const Preset::Entry& entry)
{
    // Uses the program's own numbering, 0 to kPorts - 1, not the file's. An empty entry passes,
    // and kFreeInput is let through before the range test.
    if (entry && *entry != kFreeInput && (*entry < 0 || *entry >= kPorts))
        return QStringLiteral("input %1 is not one of the unit's").arg(*entry);
    return {};
}

QString TypeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Looking up an absent key gives Undefined, so a preset without "routes" is reported as
    // "missing where a list belongs".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

// Keys other than `allowed`, as a message, or empty.
QString UnknownKey(const QJsonObject& object, std::initializer_list<QLatin1StringView> allowed)
{
    for (const QString& key : object.keys()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return QStringLiteral("unknown key %1").arg(Quoted(key));
    }
    return {};
}

// Parses one preset object at `where`; an error message or empty.
QString ParsePreset(const QJsonValue& value, const QString& where, Preset& preset)
{
    if (!value.isObject())
        return QStringLiteral("%1: %2 where a preset belongs").arg(where, TypeName(value));
    const QJsonObject object = value.toObject();
    // Unknown keys are looked for before the required ones, so a misspelt "route" is reported by
    // that name and not as a missing "routes".
    if (QString unknown = UnknownKey(object, {QLatin1StringView("name"), QLatin1StringView("routes")});
        !unknown.isEmpty())
        return QStringLiteral("%1: %2").arg(where, unknown);
    const QJsonValue name = object.value(QLatin1StringView("name"));
    if (!name.isString())
        return QStringLiteral("%1.name: %2 where text belongs").arg(where, TypeName(name));
    preset.name = name.toString();
    if (QString problem = NameProblem(preset.name); !problem.isEmpty())
        return QStringLiteral("%1.name: %2").arg(where, problem);
    const QJsonValue routes = object.value(QLatin1StringView("routes"));
    if (!routes.isArray())
        return QStringLiteral("%1.routes: %2 where a list belongs").arg(where, TypeName(routes));
    const QJsonArray entries = routes.toArray();
    if (entries.size() != kPorts)
        return QStringLiteral("%1.routes: %2 entries; one for each of the %3 outputs belongs there")
            .arg(where)
            .arg(entries.size())
            .arg(kPorts);
    for (int output = 0; output < kPorts; ++output) {
        const QJsonValue entry = entries.at(output);
        if (entry.isNull()) {
            preset.routes[static_cast<std::size_t>(output)] = std::nullopt;
            continue;
        }
        // Anything that is not a number becomes -1 here and is refused below. 2.5 fails because
        // its floor is 2. The range test has to stay ahead of the cast to int, since converting a
        // double that int cannot hold is undefined.
        const double number = entry.toDouble(-1);
        if (!entry.isDouble() || number != std::floor(number) || number < 0 || number > kPorts) {
            const QString shown = entry.isDouble() ? QString::number(entry.toDouble()) : TypeName(entry);
            return QStringLiteral("%1.routes[%2]: %3 is not an input 1 to %4, 0 (no source) or null (leave as it is)")
                .arg(where)
                .arg(output)
                .arg(shown)
                .arg(kPorts);
        }
        const int input = static_cast<int>(number);
        // The file counts inputs from 1 and the program from 0: 3 in the file is input 2 here, and
        // 0 becomes kFreeInput. EntryJson is the exact reverse, so the two must change together.
        preset.routes[static_cast<std::size_t>(output)] = input == 0 ? kFreeInput : input - 1;
    }
    return {};
}

QJsonValue EntryJson(const Preset::Entry& entry)
{
    if (!entry)
        return QJsonValue::Null;
    // kFreeInput is picked out before 1 is added, so input 2 is written as 3 and "no source" as 0.
    return *entry == kFreeInput ? 0 : *entry + 1;
}

} // namespace

QList<SalvoRoute> SalvoFor(const std::array<int, kPorts>& current, const Preset& preset)
{
    QList<SalvoRoute> salvo;
    for (int output = 0; output < kPorts; ++output) {
        const Preset::Entry& entry = preset.routes[static_cast<std::size_t>(output)];
        if (!entry)
            continue;
        const int now = current[static_cast<std::size_t>(output)];
        // Any value outside 0 to kPorts - 1 is folded into kFreeInput before comparing. With a
        // current value of 12, a "no source" entry is therefore skipped as already true, while an
        // entry of 3 is still sent.
        const int have = now >= 0 && now < kPorts ? now : kFreeInput;
        if (have != *entry)
            salvo.append({output, *entry});
    }
    return salvo;
}

namespace presets_file {

// Save, Overwrite and ApplyImport call this before storing a preset. It gives the first problem
// found, the name's before any entry's.
QString CheckPreset(const Preset& preset)
{
    if (QString problem = NameProblem(preset.name); !problem.isEmpty())
        return problem;
    for (const Preset::Entry& entry : preset.routes) {
        if (QString problem = EntryProblem(entry); !problem.isEmpty())
            return problem;
    }
    return {};
}

Parsed Parse(const QByteArray& bytes)
{
    Parsed parsed;
    const auto fail = [&](QString why) {
        // Units read before the bad place are dropped, so a result with an error never carries
        // part of a file.
        parsed.units.clear();
        parsed.error = std::move(why);
        return parsed;
    };
    // Tested before the JSON parser runs, so an oversized text costs no parsing. Exactly 4194304
    // bytes still pass. Load and PlanImport hand the same limit to ReadConfigFile.
    if (bytes.size() > kMaxFileBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    QJsonParseError jsonError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON: %1 at byte %2").arg(jsonError.errorString()).arg(jsonError.offset));
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject top = document.object();
    if (QString unknown = UnknownKey(top, {QLatin1StringView("version"), QLatin1StringView("units")});
        !unknown.isEmpty())
        return fail(unknown);
    const QJsonValue version = top.value(QLatin1StringView("version"));
    // Compared as a number: 1.0 is accepted as 1, while the text "1" is refused and reported as
    // text.
    if (!version.isDouble() || version.toDouble() != kFileVersion) {
        const QString shown = version.isDouble() ? QString::number(version.toDouble()) : TypeName(version);
        return fail(QStringLiteral("version: %1, where this program reads version %2").arg(shown).arg(kFileVersion));
    }
    const QJsonValue units = top.value(QLatin1StringView("units"));
    if (!units.isObject())
        return fail(QStringLiteral("units: %1 where an object belongs").arg(TypeName(units)));
    const QJsonObject unitsObject = units.toObject();
    for (auto it = unitsObject.begin(); it != unitsObject.end(); ++it) {
        const QString unit = it.key();
        const QString where = QStringLiteral("units.%1").arg(Quoted(unit));
        if (unit.isEmpty())
            return fail(QStringLiteral("%1: a unit id cannot be empty").arg(where));
        if (!it.value().isArray())
            return fail(QStringLiteral("%1: %2 where a list of presets belongs").arg(where, TypeName(it.value())));
        const QJsonArray list = it.value().toArray();
        QList<Preset> presets;
        presets.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            Preset preset;
            const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
            if (QString problem = ParsePreset(list.at(i), at, preset); !problem.isEmpty())
                return fail(problem);
            // Names must match exactly to count as the same, so "Show A" and "show a" can stand
            // side by side. Find and Rename rely on a name occurring once in a unit.
            for (const Preset& earlier : presets) {
                if (earlier.name == preset.name)
                    return fail(QStringLiteral("%1.name: %2 is the name of another preset of the unit")
                                    .arg(at, Quoted(preset.name)));
            }
            presets.append(preset);
        }
        // A unit with an empty list is valid but not kept, so it neither shows up in Units() nor
        // counts as a unit in PlanImport.
        if (!presets.isEmpty())
            parsed.units.insert(unit, presets);
    }
    return parsed;
}

QByteArray Serialize(const QMap<QString, QList<Preset>>& units)
{
    // By hand, one preset a line, so the file reads like the format.
    QByteArray out = QByteArrayLiteral("{\n    \"version\": 1,\n    \"units\": {");
    bool firstUnit = true;
    for (auto it = units.cbegin(); it != units.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        // The comma goes before a unit, not after it, and the flag changes only when a unit is
        // really written. An empty unit that is skipped thus leaves no stray comma.
        out += firstUnit ? "\n        " : ",\n        ";
        firstUnit = false;
        out += Quoted(it.key()).toUtf8() + ": [";
        bool firstPreset = true;
        for (const Preset& preset : it.value()) {
            out += firstPreset ? "\n            " : ",\n            ";
            firstPreset = false;
            QJsonArray routes;
            for (const Preset::Entry& entry : preset.routes)
                routes.append(EntryJson(entry));
            QByteArray routesText = QJsonDocument(routes).toJson(QJsonDocument::Compact);
            // A plain replace is enough because the list holds only numbers and null, so no comma
            // can be inside a quoted text. The name is added afterwards and is not touched.
            routesText.replace(",", ", ");
            out += "{\"name\": " + Quoted(preset.name).toUtf8() + ", \"routes\": " + routesText + "}";
        }
        out += "\n        ]";
    }
    // With no unit written the braces close at once, giving "units": {}, which Parse reads back as
    // no presets.
    out += firstUnit ? "}\n}\n" : "\n    }\n}\n";
    return out;
}

} // namespace presets_file

PresetStore::PresetStore(QString path)
    : path_(std::move(path))
{
}

QString PresetStore::DefaultPath(const QString& fileName) { return ConfigFilePath(fileName); }

QString PresetStore::Load()
{
    // Both are cleared first, so calling Load again after the file was repaired or removed also
    // lifts an earlier block.
    units_.clear();
    blocked_.clear();
    if (!QFileInfo::exists(path_))
        return {};
    QByteArray bytes;
    QString problem;
    if (QString why = ReadConfigFile(path_, kMaxFileBytes, bytes); !why.isEmpty()) {
        problem = QStringLiteral("could not be read (%1)").arg(why);
    } else {
        presets_file::Parsed parsed = presets_file::Parse(bytes);
        if (parsed.error.isEmpty()) {
            units_ = std::move(parsed.units);
            return {};
        }
        problem = QStringLiteral("is not valid (%1)").arg(parsed.error);
    }
    const QString bad = BadPath();
    // QFile::rename does not replace an existing file, so an older .bad file has to go first or
    // the move would fail.
    QFile::remove(bad);
    if (!QFile::rename(path_, bad)) {
        // From here Commit refuses to write until a later Load succeeds in reading the file,
        // moving it aside or finding none. After a successful move blocked_ stays empty, and the
        // next change creates a new file.
        blocked_ = QStringLiteral("The presets file %1 %2 and could not be moved aside; "
                                  "presets start empty and will not be saved until it is fixed or removed")
                       .arg(path_, problem);
        return blocked_;
    }
    return QStringLiteral("The presets file %1 %2; it was moved to %3 and presets start empty")
        .arg(path_, problem, bad);
}

std::optional<Preset> PresetStore::Find(const QString& unit, const QString& name) const
{
    // value() gives an empty list for an unknown unit and adds no key, so the answer is then
    // nullopt.
    for (const Preset& preset : units_.value(unit)) {
        if (preset.name == name)
            return preset;
    }
    return std::nullopt;
}

PresetResult PresetStore::Commit(Units_ units)
{
    if (!blocked_.isEmpty())
        return {blocked_};
    // Removing a unit's last preset leaves an empty list behind. It is dropped here so that memory
    // matches what Serialize writes and Parse would read back.
    units.removeIf([](const auto& unit) { return unit.value().isEmpty(); });
    if (QString error = WriteConfigFile(path_, presets_file::Serialize(units)); !error.isEmpty())
        return {error};
    units_ = std::move(units);
    return {};
}

PresetResult PresetStore::Save(const QString& unit, const Preset& preset)
{
    if (unit.isEmpty())
        return {QStringLiteral("No unit to keep the preset for")};
    if (QString problem = presets_file::CheckPreset(preset); !problem.isEmpty())
        return {QStringLiteral("Preset not saved: %1").arg(problem)};
    if (Find(unit, preset.name))
        return {QStringLiteral("A preset named %1 exists already").arg(Quoted(preset.name))};
    Units_ units = units_;
    // The index operator creates the list when this is the unit's first preset.
    units[unit].append(preset);
    return Commit(std::move(units));
}

PresetResult PresetStore::Overwrite(const QString& unit, const Preset& preset)
{
    if (QString problem = presets_file::CheckPreset(preset); !problem.isEmpty())
        return {QStringLiteral("Preset not saved: %1").arg(problem)};
    Units_ units = units_;
    // For an unknown unit this adds an empty list, but only to the local copy, which is thrown
    // away when no preset matches.
    QList<Preset>& presets = units[unit];
    for (Preset& stored : presets) {
        if (stored.name == preset.name) {
            stored = preset;
            return Commit(std::move(units));
        }
    }
    return {QStringLiteral("No preset named %1").arg(Quoted(preset.name))};
}

PresetResult PresetStore::Rename(const QString& unit, const QString& from, const QString& to)
{
    if (QString problem = NameProblem(to); !problem.isEmpty())
        return {QStringLiteral("Preset not renamed: %1").arg(problem)};
    if (!Find(unit, from))
        return {QStringLiteral("No preset named %1").arg(Quoted(from))};
    // Has to come before the clash test, which would find the preset itself and refuse. Keeping
    // the name succeeds without writing the file.
    if (from == to)
        return {};
    if (Find(unit, to))
        return {QStringLiteral("A preset named %1 exists already").arg(Quoted(to))};
    Units_ units = units_;
    for (Preset& stored : units[unit]) {
        if (stored.name == from)
            stored.name = to;
    }
    return Commit(std::move(units));
}

PresetResult PresetStore::Remove(const QString& unit, const QString& name)
{
    if (!Find(unit, name))
        return {QStringLiteral("No preset named %1").arg(Quoted(name))};
    Units_ units = units_;
    QList<Preset>& presets = units[unit];
    presets.removeIf([&](const Preset& preset) { return preset.name == name; });
    return Commit(std::move(units));
}

PresetResult PresetStore::Export(const QString& path, const std::optional<QString>& unit) const
{
    Units_ units = units_;
    if (unit) {
        units.clear();
        // A unit without presets is left out, and the result is still a valid file with no units
        // in it. Export neither consults blocked_ nor changes the store.
        if (units_.contains(*unit))
            units.insert(*unit, units_.value(*unit));
    }
    return {WriteConfigFile(path, presets_file::Serialize(units))};
}

ImportPlan PresetStore::PlanImport(const QString& path, const std::optional<QString>& intoUnit) const
{
    ImportPlan plan;
    plan.path = path;
    QByteArray bytes;
    if (QString problem = ReadConfigFile(path, kMaxFileBytes, bytes); !problem.isEmpty()) {
        plan.error = QStringLiteral("Could not read %1: %2").arg(path, problem);
        return plan;
    }
    presets_file::Parsed parsed = presets_file::Parse(bytes);
    if (!parsed.error.isEmpty()) {
        plan.error = QStringLiteral("%1 is not a presets file this program reads: %2").arg(path, parsed.error);
        return plan;
    }
    if (intoUnit) {
        if (intoUnit->isEmpty()) {
            plan.error = QStringLiteral("No unit to import the presets for");
            return plan;
        }
        // Only units with presets are counted, because Parse drops the others: a file with one
        // filled and one empty unit can still be taken into another unit.
        if (parsed.units.size() > 1) {
            plan.error = QStringLiteral("%1 holds the presets of %2 units; it can be imported only as it is")
                             .arg(path)
                             .arg(parsed.units.size());
            return plan;
        }
        // first() needs a map that is not empty. A file without presets gives a plan without units
        // and no error.
        if (!parsed.units.isEmpty())
            plan.units.insert(*intoUnit, parsed.units.first());
    } else {
        plan.units = std::move(parsed.units);
    }
    for (auto it = plan.units.cbegin(); it != plan.units.cend(); ++it) {
        for (const Preset& preset : it.value()) {
            // The keys are already the receiving units here, so with intoUnit the names are
            // compared with that unit's presets, not with those of the unit named in the file.
            if (Find(it.key(), preset.name))
                plan.clashes[it.key()].append(preset.name);
        }
    }
    return plan;
}

PresetResult PresetStore::ApplyImport(
    const ImportPlan& plan, const std::function<bool(const QString& unit, const QString& name)>& replace)
{
    if (!plan.error.isEmpty())
        return {plan.error};
    // The copy is taken before `replace` is asked, so `replace` must not change the store: Commit
    // would put this copy over such a change.
    Units_ units = units_;
    for (auto it = plan.units.cbegin(); it != plan.units.cend(); ++it) {
        QList<Preset>& presets = units[it.key()];
        for (const Preset& imported : it.value()) {
            // ImportPlan is an open struct that may have been altered since PlanImport, so its
            // presets are checked again. Returning here drops the copy, including presets merged
            // earlier in the loop.
            if (QString problem = presets_file::CheckPreset(imported); !problem.isEmpty())
                return {QStringLiteral("Nothing imported: %1").arg(problem)};
            // The search covers the working list, including presets this import has just added, so
            // a name that comes twice in a plan counts as taken the second time.
            const auto stored = std::find_if(
                presets.begin(), presets.end(), [&](const Preset& preset) { return preset.name == imported.name; });
            if (stored == presets.end())
                presets.append(imported);
            else if (replace && replace(it.key(), imported.name))
                *stored = imported;
        }
    }
    return Commit(std::move(units));
}

} // namespace corvane::remote
