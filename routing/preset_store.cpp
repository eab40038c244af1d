/*
 * Keeps named routing presets per unit in a JSON file that several running instances may edit, and
 * works out which routes a preset would change. Text from disk passes through one strict parser
 * that either accepts the whole file or gives a message naming the place at fault. Edits are first
 * checked against the presets held in memory, then handed as a function to Change, which locks the
 * file, reads it again, applies the edit to that fresh copy, writes it and holds the result. The
 * constructor reads nothing, so the held presets are empty until Load or an edit has read the
 * file. A file that can be neither used nor moved away sets blocked_, which refuses edits until a
 * later Load clears it.
 */
#include "routing/preset_store.h"

#include "routing/config_file.h"
#include "routing/label_store.h"
#include "routing/text_rules.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane::routing {

namespace {

// Parse accepts exactly this version. Serialize writes the number as literal text, so the two have
// to change together or the store would refuse its own files.
constexpr int kFileVersion = 1;
// Far beyond any real collection of presets; a bigger file is not ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// Gives the text as a JSON string with its quotes: it is written as a list of one, and the two
// brackets are cut off. For a"b the list is ["a\"b"] and the result "a\"b". Serialize relies on
// this for unit ids and names, so the result has to stay valid JSON and not just readable.
QString Quoted(const QString& text)
{
    // JSON's own escapes, so the place named in a message can be found in the file.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Empty means the name is fine. The UTF-16 check comes first because an unpaired surrogate has no
// UTF-8 form: toStdString would put a replacement in its place, and CheckLabel would then judge a
// different name.
QString NameProblem(const QString& name)
{
    const LabelProblem problem = name.isValidUtf16() ? CheckLabel(name.toStdString()) : LabelProblem::NotUtf8;
    if (problem == LabelProblem::None)
        return {};
    return QCoreApplication::translate("PresetStore", "the name %1").arg(LabelProblemMessage(problem));
}

// Accepts an entry without a value (leave the output as it is), kNoSource, or a 0-based input
// below kPorts. This is the form in memory; the file counts inputs from 1.
QString EntryProblem(const Preset::Entry& entry)
{
    if (entry && *entry != kNoSource && (*entry < 0 || *entry >= kPorts))
        return QCoreApplication::translate("PresetStore", "input %1 is not one of the unit's").arg(*entry);
    return {};
}

QString TypeName(const QJsonValue& value)
{
    // Without a default label the compiler can warn when a type is not handled. Undefined is what
    // QJsonObject::value gives for an absent key, so it leaves the switch and reads as "missing"
    // in messages.
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QCoreApplication::translate("PresetStore", "true or false");
    case QJsonValue::Double:
        return QCoreApplication::translate("PresetStore", "a number");
    case QJsonValue::String:
        return QCoreApplication::translate("PresetStore", "text");
    case QJsonValue::Array:
        return QCoreApplication::translate("PresetStore", "a list");
    case QJsonValue::Object:
        return QCoreApplication::translate("PresetStore", "an object");
    case QJsonValue::Undefined:
        break;
    }
    return QCoreApplication::translate("PresetStore", "missing");
}

// Keys other than `allowed`, as a message, or empty.
QString UnknownKey(const QJsonObject& object, std::initializer_list<QLatin1StringView> allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end())
            return QCoreApplication::translate("PresetStore", "unknown key %1").arg(Quoted(it.key()));
    }
    return {};
}

// Parses one preset object at `place()` (made only for a message: a long
// file holds many presets); an error message or empty.
QString ParsePreset(const QJsonValue& value, const std::function<QString()>& place, Preset& preset)
{
    // On an error `preset` may already be partly filled in, for example with its name, so the
    // caller has to discard it. Unknown keys are refused rather than skipped, because the next
    // save would write the file without them.
    if (!value.isObject())
        return QCoreApplication::translate("PresetStore", "%1: %2 where a preset belongs")
            .arg(place(), TypeName(value));
    const QJsonObject object = value.toObject();
    if (QString unknown = UnknownKey(object, {QLatin1StringView("name"), QLatin1StringView("routes")});
        !unknown.isEmpty())
        return QStringLiteral("%1: %2").arg(place(), unknown);
    const QJsonValue name = object.value(QLatin1StringView("name"));
    if (!name.isString())
        return QCoreApplication::translate("PresetStore", "%1.name: %2 where text belongs")
            .arg(place(), TypeName(name));
    preset.name = name.toString();
    if (QString problem = NameProblem(preset.name); !problem.isEmpty())
        return QStringLiteral("%1.name: %2").arg(place(), problem);
    const QJsonValue routes = object.value(QLatin1StringView("routes"));
    if (!routes.isArray())
        return QCoreApplication::translate("PresetStore", "%1.routes: %2 where a list belongs")
            .arg(place(), TypeName(routes));
    const QJsonArray entries = routes.toArray();
    // The position in the list is the output, so a shorter or longer list cannot be matched to
    // outputs and is refused whole.
    if (entries.size() != kPorts)
        return QCoreApplication::translate(
            "PresetStore", "%1.routes: %2 entries; one for each of the %3 outputs belongs there")
            .arg(place())
            .arg(entries.size())
            .arg(kPorts);
    for (int output = 0; output < kPorts; ++output) {
        const QJsonValue entry = entries.at(output);
        if (entry.isNull()) {
            preset.routes[static_cast<std::size_t>(output)] = std::nullopt;
            continue;
        }
        const double number = entry.toDouble(-1);
        // The range is checked while the value is still a double, since converting one that does
        // not fit an int is undefined. 2.5 fails the floor test, and -1 and kPorts + 1 fail the
        // range; kPorts itself is allowed because inputs count from 1 here.
        if (!entry.isDouble() || number != std::floor(number) || number < 0 || number > kPorts) {
            const QString shown = entry.isDouble() ? QString::number(entry.toDouble()) : TypeName(entry);
            return QCoreApplication::translate(
                "PresetStore", "%1.routes[%2]: %3 is not an input 1 to %4, 0 (no source) or null (leave as it is)")
                .arg(place())
                .arg(output)
                .arg(shown)
                .arg(kPorts);
        }
        const int input = static_cast<int>(number);
        // File to memory: 0 becomes kNoSource and 3 becomes input 2. EntryJson is the inverse and
        // has to be changed along with this line.
        preset.routes[static_cast<std::size_t>(output)] = input == 0 ? kNoSource : input - 1;
    }
    return {};
}

// Memory to file: no value becomes null, kNoSource becomes 0 and input 2 becomes 3, so ParsePreset
// reads back the same entry.
QJsonValue EntryJson(const Preset::Entry& entry)
{
    if (!entry)
        return QJsonValue::Null;
    return *entry == kNoSource ? 0 : *entry + 1;
}

// The format's own keys are shown bare in a place, others quoted.
QString KeyInPlace(const QString& key)
{
    for (const char* own : {"version", "units", "name", "routes"}) {
        if (key == QLatin1StringView(own))
            return key;
    }
    return Quoted(key);
}

// The first key that an object of the JSON text `bytes` (already known to be
// valid JSON) holds twice, as a message naming its place; empty if none.
// QJsonDocument keeps one of them silently, which would drop the other's
// presets.
QString RepeatedKey(const QByteArray& bytes)
{
    // One level per open object or list. Keys are compared as their UTF-8
    // bytes, taken from the file as they stand (one with an escape decoded
    // first, by Qt, as in the document); a level's place in the file is
    // named (from the levels above) only for a message.
    struct Level {
        // Tells an object from a list, which decides whether a comma announces a new key or moves
        // on to the next entry.
        bool object = false;
        // These may point straight into the scanned bytes without owning them, so they are valid
        // only while `bytes` lives and is unchanged. Both end with the call.
        QVarLengthArray<QByteArray, 4> keys; // searched in turn while few
        QSet<QByteArray> manyKeys; // then looked up
        QByteArray key; // an object's last key
        qsizetype index = 0; // a list's next entry
        // True after the opening brace and after each comma of an object. It is what separates a
        // key from a string value, as both start with a quote.
        bool expectKey = false;
    };
    constexpr qsizetype kFewKeys = 16;
    std::vector<Level> levels;
    levels.reserve(16);
    // Names the container of the innermost level, which is why the loop stops one level short: the
    // message itself adds the key found there. For a key repeated in the first preset of unit a,
    // the levels are the top object (key units), the units object (key a), a list (index 0) and
    // the preset, which gives units."a"[0]. At the top level the result is empty.
    const auto place = [&levels] {
        QString where;
        for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
            const Level& parent = levels[i];
            if (parent.object) {
                const QString key = KeyInPlace(QString::fromUtf8(parent.key));
                where = where.isEmpty() ? key : where + QLatin1Char('.') + key;
            } else {
                where = QStringLiteral("%1[%2]").arg(where).arg(parent.index);
            }
        }
        return where;
    };
    // A single pass over the raw text. Brackets and commas inside strings are never taken for
    // structure, since the quote branch runs through the whole string before the loop goes on.
    // Comparing single bytes works in UTF-8 because no byte of a multi-byte character equals an
    // ASCII character.
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '{' || c == '[') {
            Level& level = levels.emplace_back();
            level.object = c == '{';
            level.expectKey = level.object;
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',') {
            if (!levels.empty()) {
                Level& level = levels.back();
                if (level.object)
                    level.expectKey = true;
                else
                    ++level.index;
            }
        } else if (c == '"') {
            const qsizetype start = at;
            bool escaped = false;
            for (++at; at < bytes.size() && bytes[at] != '"'; ++at) {
                if (bytes[at] == '\\') {
                    escaped = true;
                    ++at;
                }
            }
            // String values and list entries end here; only keys are compared.
            if (levels.empty() || !levels.back().object || !levels.back().expectKey)
                continue;
            const QByteArray text = escaped ? QJsonDocument::fromJson('[' + bytes.sliced(start, at + 1 - start) + ']')
                                                  .array()
                                                  .first()
                                                  .toString()
                                                  .toUtf8()
                                            : QByteArray::fromRawData(bytes.constData() + start + 1, at - start - 1);
            Level& level = levels.back();
            level.expectKey = false;
            // An empty manyKeys means that the level still uses the short list. The set is never
            // empty once in use, as it takes over 16 keys when it is made.
            const bool repeated = level.manyKeys.isEmpty()
                ? std::find(level.keys.cbegin(), level.keys.cend(), text) != level.keys.cend()
                : level.manyKeys.contains(text);
            if (repeated) {
                const QString where = place();
                const QString key = Quoted(QString::fromUtf8(text));
                return where.isEmpty()
                    ? QCoreApplication::translate("PresetStore", "the key %1 is there twice").arg(key)
                    : QCoreApplication::translate("PresetStore", "%1: the key %2 is there twice").arg(where, key);
            }
            if (level.manyKeys.isEmpty() && level.keys.size() < kFewKeys) {
                level.keys.append(text);
            } else {
                // The 17th different key moves the 16 before it into the set, so an object with
                // very many keys is not searched from the start for each one.
                if (level.manyKeys.isEmpty()) {
                    level.manyKeys = QSet<QByteArray>(level.keys.cbegin(), level.keys.cend());
                    level.keys.clear();
                }
                level.manyKeys.insert(text);
            }
            // Remembered for place(), which needs it once a level inside this key's value reports
            // a repeat.
            level.key = text;
        }
    }
    return {};
}

} // namespace

// Lists only the outputs that have to change, in output order. With input 2 on an output, an entry
// of 2 or without a value adds nothing, while an entry of 5 adds that output with 5. An empty
// result means that the preset is already in force.
QList<SalvoRoute> SalvoFor(const std::array<int, kPorts>& current, const Preset& preset)
{
    QList<SalvoRoute> salvo;
    for (int output = 0; output < kPorts; ++output) {
        const Preset::Entry& entry = preset.routes[static_cast<std::size_t>(output)];
        if (!entry)
            continue;
        const int now = current[static_cast<std::size_t>(output)];
        // A current value outside the inputs counts as no source, so an entry of kNoSource does
        // not send a route for it again.
        const int have = now >= 0 && now < kPorts ? now : kNoSource;
        if (have != *entry)
            salvo.append({output, *entry});
    }
    return salvo;
}

namespace presets_file {

// Checks presets that did not come through Parse, before they are written. It returns the first
// problem found, or empty.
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

// All or nothing: with an error set, no units are returned. The checks run from cheap to detailed,
// and each later one relies on those before it.
Parsed Parse(const QByteArray& bytes)
{
    Parsed parsed;
    // Drops the units read so far, so that a fault in the last unit does not leave the earlier
    // ones in the result.
    const auto fail = [&](QString why) {
        parsed.units.clear();
        parsed.error = std::move(why);
        return parsed;
    };
    if (bytes.size() > kMaxFileBytes)
        return fail(QCoreApplication::translate("PresetStore", "larger than %1 bytes").arg(kMaxFileBytes));
    QJsonParseError jsonError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        return fail(QCoreApplication::translate("PresetStore", "not JSON: %1 at byte %2")
                        .arg(jsonError.errorString())
                        .arg(jsonError.offset));
    if (!document.isObject())
        return fail(QCoreApplication::translate("PresetStore", "not a JSON object"));
    // Has to come after the JSON check, as the scan assumes valid text, and has to look at the raw
    // bytes, as the document no longer shows the repeat.
    if (QString repeated = RepeatedKey(bytes); !repeated.isEmpty())
        return fail(repeated);
    const QJsonObject top = document.object();
    if (QString unknown = UnknownKey(top, {QLatin1StringView("version"), QLatin1StringView("units")});
        !unknown.isEmpty())
        return fail(unknown);
    const QJsonValue version = top.value(QLatin1StringView("version"));
    // An absent version is not a number either and is refused as "missing". Compared as a double,
    // 1.0 passes and 1.5 does not.
    if (!version.isDouble() || version.toDouble() != kFileVersion) {
        const QString shown = version.isDouble() ? QString::number(version.toDouble()) : TypeName(version);
        return fail(QCoreApplication::translate("PresetStore", "version: %1, where this program reads version %2")
                        .arg(shown)
                        .arg(kFileVersion));
    }
    const QJsonValue units = top.value(QLatin1StringView("units"));
    if (!units.isObject())
        return fail(
            QCoreApplication::translate("PresetStore", "units: %1 where an object belongs").arg(TypeName(units)));
    const QJsonObject unitsObject = units.toObject();
    for (auto it = unitsObject.begin(); it != unitsObject.end(); ++it) {
        const QString unit = it.key();
        const QString where = QStringLiteral("units.%1").arg(Quoted(unit));
        if (unit.isEmpty())
            return fail(QCoreApplication::translate("PresetStore", "%1: a unit id cannot be empty").arg(where));
        if (!it.value().isArray())
            return fail(QCoreApplication::translate("PresetStore", "%1: %2 where a list of presets belongs")
                            .arg(where, TypeName(it.value())));
        const QJsonArray list = it.value().toArray();
        QList<Preset> presets;
        presets.reserve(list.size());
        QSet<QString> names; // each looked up at once: a long list reads in linear time
        names.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            Preset preset;
            const auto at = [&where, i] { return QStringLiteral("%1[%2]").arg(where).arg(i); };
            if (QString problem = ParsePreset(list.at(i), at, preset); !problem.isEmpty())
                return fail(problem);
            // Names are unique within a unit, though two units may use the same one. Find, Named
            // and NameIndex rely on this to mean one preset by a name.
            if (names.contains(preset.name))
                return fail(
                    QCoreApplication::translate("PresetStore", "%1.name: %2 is the name of another preset of the unit")
                        .arg(at(), Quoted(preset.name)));
            names.insert(preset.name);
            presets.append(std::move(preset));
        }
        // A unit with an empty list is the same as an absent one, a rule that Hold, Change and
        // Serialize keep too.
        if (!presets.isEmpty())
            parsed.units.insert(unit, presets);
    }
    return parsed;
}

// The map is walked in key order and presets in list order, so equal data gives equal bytes. Names
// are only escaped here, not checked, so callers have to pass presets that Parse would accept.
QByteArray Serialize(const QMap<QString, QList<Preset>>& units)
{
    // By hand, one preset a line, so the file reads like the format.
    QByteArray out = QByteArrayLiteral("{\n    \"version\": 1,\n    \"units\": {");
    bool firstUnit = true;
    for (auto it = units.cbegin(); it != units.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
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
            // Plain text replacement is enough because the list holds only numbers and null, so
            // each comma is a separator.
            routesText.replace(",", ", ");
            out += "{\"name\": " + Quoted(preset.name).toUtf8() + ", \"routes\": " + routesText + "}";
        }
        out += "\n        ]";
    }
    // Still true if no unit was written; the object is then closed on its own line as {}.
    out += firstUnit ? "}\n}\n" : "\n    }\n}\n";
    return out;
}

} // namespace presets_file

PresetStore::PresetStore(QString path, LockTimings timings, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , lockTimings_(timings)
{
}

PresetStore::~PresetStore() = default;

QString PresetStore::DefaultPath(const QString& fileName) { return ConfigFilePath(fileName); }

// Returns the second half of a sentence, such as "is not valid (...)", for the caller to put after
// the path. An absent file is no problem and means no presets. On each error `units` is left
// empty, which Load counts on. Takes no lock itself.
QString PresetStore::Read(Units_& units) const
{
    units.clear();
    if (!QFileInfo::exists(path_))
        return {};
    QByteArray bytes;
    if (QString why = ReadConfigFile(path_, kMaxFileBytes, bytes); !why.isEmpty())
        return QCoreApplication::translate("PresetStore", "could not be read (%1)").arg(why);
    presets_file::Parsed parsed = presets_file::Parse(bytes);
    if (!parsed.error.isEmpty())
        return QCoreApplication::translate("PresetStore", "is not valid (%1)").arg(parsed.error);
    units = std::move(parsed.units);
    return {};
}

// Both callers hold the file lock and have just seen the file fail under it, so a good file
// written in between is not moved. After a successful move blocked_ stays empty and the next edit
// starts a new file; otherwise edits are refused, which keeps the bad file from being overwritten.
QString PresetStore::SetAside(const QString& problem)
{
    if (const QString kind = NotARegularFile(path_); !kind.isEmpty())
        return LeaveAlone(kind);
    QString why;
    if (const std::optional<QString> kept = KeepAside(path_, why)) {
        kept_ = *kept;
        return QCoreApplication::translate(
            "PresetStore", "The presets file %1 %2; it was moved to %3 and presets start empty")
            .arg(path_, problem, kept_);
    }
    blocked_ = QCoreApplication::translate("PresetStore",
        "The presets file %1 %2 and could not be moved aside (%3); "
        "presets start empty and will not be saved until it is fixed or removed")
                   .arg(path_, problem, why);
    return blocked_;
}

// The one place where the held presets are replaced. Empty units are removed before comparing, so
// they alone do not count as a change, and a reload that finds the same presets emits nothing. The
// new value is in place before the signal, so slots calling Find see it.
void PresetStore::Hold(Units_ units)
{
    units.removeIf([](const auto& unit) { return unit.value().isEmpty(); });
    if (units == units_)
        return;
    units_ = std::move(units);
    emit changed();
}

QString PresetStore::LeaveAlone(const QString& kind)
{
    blocked_ = QCoreApplication::translate("PresetStore",
        "The presets file %1 is left as it is: %2; presets start empty and will not be saved "
        "until it is a regular file or removed")
                   .arg(path_, kind);
    return blocked_;
}

// Returns a message for the user, or empty. Each call starts unblocked, so a file repaired or
// removed since then makes edits possible again.
QString PresetStore::Load()
{
    blocked_.clear();
    // Tested before reading: something that is not a regular file is neither opened nor moved,
    // only reported, and the held presets are emptied.
    if (const QString kind = NotARegularFile(path_); !kind.isEmpty()) {
        const QString message = LeaveAlone(kind);
        Hold({});
        return message;
    }
    Units_ units;
    QString problem = Read(units);
    QString message;
    if (!problem.isEmpty()) {
        // Under the lock, and read again: another program may have just
        // written a good file, which must not be moved aside.
        ConfigFileLock lock(path_, lockTimings_);
        if (const QString why = lock.Lock(); !why.isEmpty()) {
            // Without the lock the file cannot be moved, so it is left in place and edits are
            // blocked. `units` is still empty from the failed read.
            blocked_ = QCoreApplication::translate("PresetStore",
                "The presets file %1 %2 and could not be moved aside (%3); "
                "presets start empty and will not be saved until it is fixed or removed")
                           .arg(path_, problem, why);
            message = blocked_;
        } else {
            // The second read fills `units` again. If it succeeds, `message` stays empty and the
            // presets are held as if the first read had worked.
            problem = Read(units);
            if (!problem.isEmpty())
                message = SetAside(problem);
        }
    }
    Hold(std::move(units));
    return message;
}

void PresetStore::Watch()
{
    // A second call does nothing, so one change of the file is not handled twice.
    if (watcher_)
        return;
    watcher_ = new ConfigFileWatcher(path_, this);
    connect(watcher_, &ConfigFileWatcher::changed, this, &PresetStore::OnFileChanged);
}

void PresetStore::OnFileChanged()
{
    if (const QString message = Load(); !message.isEmpty())
        emit fileProblem(message);
}

// Looks only at the held presets, not at the file. It returns a copy, which lets the edits below
// keep what the user saw and compare it with the file later.
std::optional<Preset> PresetStore::Find(const QString& unit, const QString& name) const
{
    for (const Preset& preset : units_.value(unit)) {
        if (preset.name == name)
            return preset;
    }
    return std::nullopt;
}

// The callback edits `onDisk` in place and returns empty to go ahead, or a reason to refuse.
// Reading, editing and writing happen under one lock, so an edit by another instance that also
// takes it is not lost. An accepted edit is written even if it changed nothing.
PresetResult PresetStore::Change(const std::function<QString(Units_& onDisk)>& change)
{
    if (!blocked_.isEmpty())
        return {blocked_};
    ConfigFileLock lock(path_, lockTimings_);
    if (QString why = lock.Lock(); !why.isEmpty())
        return {why};
    Units_ onDisk;
    // The edit is not applied to the empty set that remains after the move. The caller gets the
    // message and can try again, then starting from no file.
    if (const QString problem = Read(onDisk); !problem.isEmpty()) {
        const QString message = SetAside(problem);
        Hold({});
        return {message + QCoreApplication::translate("PresetStore", "; nothing was changed")};
    }
    // The edit works on a copy because it may refuse halfway; `onDisk` then still holds what was
    // read and becomes the held list, which shows the user what others changed.
    Units_ changed = onDisk;
    if (QString refused = change(changed); !refused.isEmpty()) {
        Hold(std::move(onDisk));
        return {refused};
    }
    // Callbacks reach a unit with operator[], which creates an empty list if there is none, and
    // Remove may take a unit's last preset.
    changed.removeIf([](const auto& unit) { return unit.value().isEmpty(); });
    if (QString error = WriteConfigFile(path_, presets_file::Serialize(changed)); !error.isEmpty()) {
        Hold(std::move(onDisk));
        return {error};
    }
    Hold(std::move(changed));
    return {};
}

namespace {

QList<Preset>::iterator Named(QList<Preset>& presets, const QString& name)
{
    return std::find_if(presets.begin(), presets.end(), [&](const Preset& preset) { return preset.name == name; });
}

// Where each preset of `presets` is, by name.
QHash<QString, qsizetype> NameIndex(const QList<Preset>& presets)
{
    // Positions hold only while nothing is erased or inserted before the end; appending keeps them
    // right, and ApplyImport adds such entries itself.
    QHash<QString, qsizetype> index;
    index.reserve(presets.size());
    for (qsizetype i = 0; i < presets.size(); ++i)
        index.insert(presets.at(i).name, i);
    return index;
}

QString SavedMeanwhile(const QString& name)
{
    return QCoreApplication::translate(
        "PresetStore", "Another instance saved a preset named %1 meanwhile; the list now shows it")
        .arg(Quoted(name));
}

QString ChangedMeanwhile(const QString& name, const QString& what)
{
    return QCoreApplication::translate("PresetStore",
        "Another instance changed the preset %1 meanwhile, so it was not %2; "
        "the list now shows the file as it is, to try again")
        .arg(Quoted(name), what);
}

} // namespace

// Adds at the end of the unit's list and never replaces. The name is looked up twice: in the held
// list for a quick answer without the lock, and in the file under the lock for one that another
// instance saved since.
PresetResult PresetStore::Save(const QString& unit, const Preset& preset)
{
    if (unit.isEmpty())
        return {QCoreApplication::translate("PresetStore", "No unit to keep the preset for")};
    if (QString problem = presets_file::CheckPreset(preset); !problem.isEmpty())
        return {QCoreApplication::translate("PresetStore", "Preset not saved: %1").arg(problem)};
    if (Find(unit, preset.name))
        return {
            QCoreApplication::translate("PresetStore", "A preset named %1 exists already").arg(Quoted(preset.name))};
    return Change([&](Units_& units) {
        QList<Preset>& presets = units[unit];
        if (Named(presets, preset.name) != presets.end())
            return SavedMeanwhile(preset.name);
        presets.append(preset);
        return QString();
    });
}

// Replaces only what the user saw. If the held preset has routes X and the file now has Y under
// that name, the edit is refused and the list then shows Y.
PresetResult PresetStore::Overwrite(const QString& unit, const Preset& preset)
{
    if (QString problem = presets_file::CheckPreset(preset); !problem.isEmpty())
        return {QCoreApplication::translate("PresetStore", "Preset not saved: %1").arg(problem)};
    const std::optional<Preset> seen = Find(unit, preset.name);
    if (!seen)
        return {QCoreApplication::translate("PresetStore", "No preset named %1").arg(Quoted(preset.name))};
    return Change([&](Units_& units) {
        QList<Preset>& presets = units[unit];
        const auto stored = Named(presets, preset.name);
        if (stored == presets.end())
            presets.append(preset); // deleted meanwhile: stored again
        else if (*stored != *seen)
            return ChangedMeanwhile(preset.name, QCoreApplication::translate("PresetStore", "replaced"));
        else
            *stored = preset;
        return QString();
    });
}

// Changes the name in place, so the preset keeps its routes and its position. The same name on
// both sides succeeds without touching the file, but only after the name was checked and found.
PresetResult PresetStore::Rename(const QString& unit, const QString& from, const QString& to)
{
    if (QString problem = NameProblem(to); !problem.isEmpty())
        return {QCoreApplication::translate("PresetStore", "Preset not renamed: %1").arg(problem)};
    const std::optional<Preset> seen = Find(unit, from);
    if (!seen)
        return {QCoreApplication::translate("PresetStore", "No preset named %1").arg(Quoted(from))};
    if (from == to)
        return {};
    if (Find(unit, to))
        return {QCoreApplication::translate("PresetStore", "A preset named %1 exists already").arg(Quoted(to))};
    return Change([&](Units_& units) {
        QList<Preset>& presets = units[unit];
        const auto stored = Named(presets, from);
        if (stored == presets.end())
            return QCoreApplication::translate(
                "PresetStore", "Another instance deleted or renamed the preset %1 meanwhile; the list now shows it")
                .arg(Quoted(from));
        if (*stored != *seen)
            return ChangedMeanwhile(from, QCoreApplication::translate("PresetStore", "renamed"));
        // `stored` stays valid across this second search: the first one already detached the list
        // from the copy it shared data with, and nothing is added in between.
        if (Named(presets, to) != presets.end())
            return SavedMeanwhile(to);
        stored->name = to;
        return QString();
    });
}

// A preset already gone from the file counts as success, since the result is what was asked for.
// One changed since it was shown is kept and reported.
PresetResult PresetStore::Remove(const QString& unit, const QString& name)
{
    const std::optional<Preset> seen = Find(unit, name);
    if (!seen)
        return {QCoreApplication::translate("PresetStore", "No preset named %1").arg(Quoted(name))};
    return Change([&](Units_& units) {
        QList<Preset>& presets = units[unit];
        const auto stored = Named(presets, name);
        if (stored == presets.end())
            return QString(); // deleted meanwhile already
        if (*stored != *seen)
            return ChangedMeanwhile(name, QCoreApplication::translate("PresetStore", "deleted"));
        presets.erase(stored);
        return QString();
    });
}

// Writes the held presets, not a fresh read of the store's file. A given unit without presets
// gives a valid file with no units.
PresetResult PresetStore::Export(const QString& path, const std::optional<QString>& unit) const
{
    Units_ units = units_;
    if (unit) {
        units.clear();
        if (units_.contains(*unit))
            units.insert(*unit, units_.value(*unit));
    }
    return {WriteConfigFile(path, presets_file::Serialize(units))};
}

// Reads and compares only; neither the store nor its file changes. A problem is returned in
// plan.error, which ApplyImport passes on.
ImportPlan PresetStore::PlanImport(const QString& path, const std::optional<QString>& intoUnit) const
{
    ImportPlan plan;
    plan.path = path;
    QByteArray bytes;
    if (QString problem = ReadConfigFile(path, kMaxFileBytes, bytes); !problem.isEmpty()) {
        plan.error = QCoreApplication::translate("PresetStore", "Could not read %1: %2").arg(path, problem);
        return plan;
    }
    presets_file::Parsed parsed = presets_file::Parse(bytes);
    if (!parsed.error.isEmpty()) {
        plan.error = QCoreApplication::translate("PresetStore", "%1 is not a presets file this program reads: %2")
                         .arg(path, parsed.error);
        return plan;
    }
    if (intoUnit) {
        if (intoUnit->isEmpty()) {
            plan.error = QCoreApplication::translate("PresetStore", "No unit to import the presets for");
            return plan;
        }
        // Presets of several units put into one could share names, so such a file is refused here.
        // Units with empty lists were dropped by Parse and do not count: a file with one filled
        // and one empty unit can still be imported.
        if (parsed.units.size() > 1) {
            plan.error = QCoreApplication::translate(
                "PresetStore", "%1 holds the presets of %2 units; it can be imported only as it is")
                             .arg(path)
                             .arg(parsed.units.size());
            return plan;
        }
        if (!parsed.units.isEmpty())
            plan.units.insert(*intoUnit, parsed.units.first());
    } else {
        plan.units = std::move(parsed.units);
    }
    for (auto it = plan.units.cbegin(); it != plan.units.cend(); ++it) {
        // Clashes are names the store holds now for the same unit. ApplyImport does not use this
        // list but compares again, as the store may have changed by then.
        const QHash<QString, qsizetype> stored = NameIndex(units_.value(it.key()));
        for (const Preset& preset : it.value()) {
            if (stored.contains(preset.name))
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
    // Every question first, over the presets as this store holds them (no
    // one waits on the lock meanwhile); then the file as it is now.
    QMap<QString, QMap<QString, std::optional<Preset>>> replaced; // unit -> name -> the one asked about, if replaced
    for (auto it = plan.units.cbegin(); it != plan.units.cend(); ++it) {
        // A copy, so the positions in `index` still fit if the held presets are replaced while
        // `replace` waits for an answer.
        const QList<Preset> held = units_.value(it.key());
        const QHash<QString, qsizetype> index = NameIndex(held);
        for (const Preset& imported : it.value()) {
            if (QString problem = presets_file::CheckPreset(imported); !problem.isEmpty())
                return {QCoreApplication::translate("PresetStore", "Nothing imported: %1").arg(problem)};
            const auto found = index.constFind(imported.name);
            if (found != index.cend()) {
                const Preset& stored = held.at(found.value());
                // Leaves three cases for the edit below: no entry if the name was not held and
                // nobody was asked, an entry without a value if the stored preset is to stay, and
                // the preset as it was then if it may be replaced. An empty `replace` function
                // keeps all stored ones.
                replaced[it.key()].insert(imported.name,
                    replace && replace(it.key(), imported.name) ? std::optional<Preset>(stored) : std::nullopt);
            }
        }
    }
    // A refusal at any preset drops the whole import, as Change writes nothing then, even if
    // earlier units were already merged into the copy.
    return Change([&](Units_& units) {
        for (auto it = plan.units.cbegin(); it != plan.units.cend(); ++it) {
            QList<Preset>& presets = units[it.key()];
            QHash<QString, qsizetype> index = NameIndex(presets);
            const QMap<QString, std::optional<Preset>>& asked = replaced[it.key()];
            for (const Preset& imported : it.value()) {
                const auto found = index.constFind(imported.name);
                // Worked out anew from the position for each preset, because an append may move
                // the list and make older iterators invalid.
                const auto stored = found == index.cend() ? presets.end() : presets.begin() + found.value();
                if (stored == presets.end()) {
                    // The size before the append is the position the new preset gets.
                    index.insert(imported.name, presets.size());
                    presets.append(imported);
                } else if (!asked.contains(imported.name)) {
                    return QCoreApplication::translate(
                        "PresetStore", "Nothing imported: %1; import again to be asked about it")
                        .arg(SavedMeanwhile(imported.name));
                } else if (const std::optional<Preset>& seen = asked.value(imported.name); seen) {
                    // The consent was for the preset as it was when asked about; if the file now
                    // holds another under that name, it is not replaced on the strength of that
                    // answer.
                    if (*stored != *seen)
                        return QCoreApplication::translate("PresetStore", "Nothing imported: %1")
                            .arg(ChangedMeanwhile(
                                imported.name, QCoreApplication::translate("PresetStore", "replaced")));
                    *stored = imported;
                }
            }
        }
        return QString();
    });
}

} // namespace corvane::routing
