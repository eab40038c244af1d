/*
 * Carries port names both ways between the routing model and the settings file. A new unit leads
 * through Load to ShowStored, which fills the model from the file; a rename in the model goes
 * through OnLabelsChanged into unsaved_, and Flush merges that into the file under its lock.
 * loading_ keeps the two directions apart, so names put in by a load are not taken for renames.
 * unit_ says whose group is in use, and stays unset until a device is seen.
 */
#include "routing/label_store.h"

#include "routing/config_file.h"
#include "routing/ini_text.h"
#include "routing/routing_log.h"
#include "routing/text_rules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace corvane::routing {

QString LabelProblemMessage(LabelProblem problem)
{
    switch (problem) {
    case LabelProblem::None:
        return QCoreApplication::translate("LabelStore", "is a usable name");
    case LabelProblem::Empty:
        return QCoreApplication::translate("LabelStore", "is empty");
    case LabelProblem::TooLong:
        return QCoreApplication::translate("LabelStore", "is longer than 64 characters");
    case LabelProblem::ControlCharacter:
        return QCoreApplication::translate("LabelStore", "holds a control character");
    case LabelProblem::NotUtf8:
        return QCoreApplication::translate("LabelStore", "is not valid UTF-8");
    case LabelProblem::ByteOrderMark:
        return QCoreApplication::translate("LabelStore", "starts with U+FEFF (a byte-order mark)");
    case LabelProblem::LineSeparator:
        return QCoreApplication::translate("LabelStore", "holds a line or paragraph separator");
    case LabelProblem::BidiControl:
        return QCoreApplication::translate("LabelStore", "holds a character that changes the text's direction");
    case LabelProblem::Invisible:
        return QCoreApplication::translate("LabelStore", "holds an invisible character");
    case LabelProblem::OnlySpaces:
        return QCoreApplication::translate("LabelStore", "is only white space");
    }
    // Reached only by a value that no case above names.
    return QCoreApplication::translate("LabelStore", "is not a usable name");
}

LabelStore::LabelStore(RoutingModel& model, const QString& settingsPath, LockTimings timings, QObject* parent)
    : QObject(parent)
    , model_(model)
    , path_(settingsPath)
    , lockTimings_(timings)
{
    connect(&model_, &RoutingModel::deviceChanged, this, &LabelStore::OnDeviceChanged);
    connect(&model_, &RoutingModel::labelsChanged, this, &LabelStore::OnLabelsChanged);
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, &LabelStore::Flush);
    // A device found before the connections above were made sent its signal too early for this
    // store, so its names are loaded here.
    if (model_.DevicePresent())
        Load(model_.UniqueId());
}

LabelStore::~LabelStore() { Flush(); }

QString LabelStore::DefaultSettingsPath(const QString& fileName) { return ConfigFilePath(fileName); }

// '_' is itself written as "_5F", so an escape cannot be confused with plain text and two serial
// numbers never share a group.
QString LabelStore::Group(const QString& uniqueId)
{
    // Letters, digits, '-' and '.' as they are; every other byte of the
    // UTF-8 as "_" and two hex digits, so no serial number nests a group or
    // needs escapes in the file.
    QString group = QStringLiteral("unit-");
    for (const char c : uniqueId.toUtf8()) {
        // char may be signed; as an unsigned value a byte such as 0xC3 compares above 'z' and
        // prints as "C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.')
            group += QLatin1Char(c);
        else
            group += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return group;
}

// Ports count from 0 in the model and from 1 in the file: input 0 is "input1".
QString LabelStore::Key(PortKind kind, int index)
{
    return (kind == PortKind::Input ? QStringLiteral("input%1") : QStringLiteral("output%1")).arg(index + 1);
}

// An unset unit_ differs from every id, so the first device always loads. When the device goes
// away unit_ stays, so renames are still recorded for it and the same unit coming back causes no
// reload.
void LabelStore::OnDeviceChanged(bool present, const QString& uniqueId)
{
    if (present && unit_ != uniqueId)
        Load(uniqueId);
}

std::optional<QByteArray> LabelStore::ReadFile(const QString& what) const
{
    QByteArray bytes;
    // No file yet is the normal first start: empty bytes and no warning.
    if (!QFileInfo::exists(path_))
        return bytes;
    QString why = ReadConfigFile(path_, kMaxFileBytes, bytes);
    // ReadConfigFile stops one byte past the limit, which is just enough for this test to notice a
    // larger file.
    if (why.isEmpty() && bytes.size() > kMaxFileBytes)
        why = QCoreApplication::translate("LabelStore", "larger than %1 bytes").arg(kMaxFileBytes);
    if (why.isEmpty())
        why = ini_text::Problem(bytes);
    if (why.isEmpty())
        return bytes;
    qCWarning(lcRouting).noquote() << QStringLiteral("%1 %2: %3").arg(what, path_, why);
    return std::nullopt;
}

// A failed Flush does not stop the load: unsaved_ is keyed by group, so what could not be written
// stays recorded under the old unit.
void LabelStore::Load(const QString& uniqueId)
{
    Flush();
    unit_ = uniqueId;
    ShowStored();
}

// Needs unit_ to be set. A file that cannot be used counts as an empty one here, so its ports get
// their default names, and ReadFile has logged why.
void LabelStore::ShowStored()
{
    const QString group = Group(*unit_);
    // Read each time: another program may have written the file.
    const QMap<QString, std::optional<QString>> stored = ini_text::ReadGroup(
        ReadFile(QCoreApplication::translate("LabelStore", "could not read port names from")).value_or(QByteArray()),
        group);
    const QMap<QString, QString> unsaved = unsaved_.value(group);
    for (PortKind kind : {PortKind::Input, PortKind::Output}) {
        QMap<int, QString> names;
        for (int i = 0; i < kPorts; ++i) {
            if (unsaved.contains(Key(kind, i))) {
                names.insert(i, model_.Label(kind, i));
                continue;
            }
            QString name = RoutingModel::DefaultLabel(kind, i);
            // A key missing from the file yields the default without a warning; a key that is
            // there but not plain text yields nullopt, which is logged.
            const std::optional<QString> value = stored.value(Key(kind, i), name);
            if (!value) {
                qCWarning(lcRouting).noquote()
                    << QCoreApplication::translate("LabelStore", "%1: [%2] %3 is not a name; using \"%4\"")
                           .arg(path_, group, Key(kind, i), name);
            } else if (const QString& text = *value; !RoutingModel::IsValidLabel(text)) {
                // An escape such as \xD800 can leave half a surrogate pair, which has no UTF-8
                // form, so this is tested before the conversion for CheckLabel.
                const LabelProblem problem
                    = text.isValidUtf16() ? CheckLabel(text.toStdString()) : LabelProblem::NotUtf8;
                qCWarning(lcRouting).noquote()
                    << QCoreApplication::translate("LabelStore", "%1: [%2] %3 %4; using \"%5\"")
                           .arg(path_, group, Key(kind, i), LabelProblemMessage(problem), name);
            } else {
                name = text;
            }
            names.insert(i, name);
        }
        // SetLabels makes the model signal labelsChanged; without the flag OnLabelsChanged would
        // queue the names just read to be written again.
        loading_ = true;
        model_.SetLabels(kind, names);
        loading_ = false;
    }
}

// Calling it again does nothing. The watcher is a child of the store and ends with it.
void LabelStore::Watch()
{
    if (watcher_)
        return;
    watcher_ = new ConfigFileWatcher(path_, this);
    connect(watcher_, &ConfigFileWatcher::changed, this, [this] {
        // The file may change before any device has been seen, and ShowStored reads unit_
        // unchecked.
        if (unit_)
            ShowStored();
    });
}

void LabelStore::OnLabelsChanged(PortKind kind, const QList<int>& indices)
{
    if (loading_ || !unit_)
        return;
    // One entry for each key, so a port renamed several times before the write keeps only its
    // latest name.
    QMap<QString, QString>& unsaved = unsaved_[Group(*unit_)];
    for (int i : indices)
        unsaved.insert(Key(kind, i), model_.Label(kind, i));
    // A running timer is not restarted, or steady renaming would put the write off without end:
    // changes at 0 ms and 200 ms are both written at 250 ms.
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

// A failed Flush leaves its names in unsaved_, so they are listed here until a write succeeds.
QStringList LabelStore::Unsaved() const
{
    QStringList names;
    for (const QMap<QString, QString>& group : unsaved_) {
        for (auto it = group.cbegin(); it != group.cend(); ++it)
            names << it.key() + QLatin1Char('=') + it.value();
    }
    return names;
}

// The names go into the file as it is on disk now, not as ShowStored last read it, so what other
// instances wrote in between is kept.
QString LabelStore::Flush()
{
    saveTimer_.stop();
    if (unsaved_.isEmpty())
        return {};
    // The lock lives inside the lambda and is released when it returns, so whatever answers
    // saveFailed() below runs without holding it.
    QString why = [this]() -> QString {
        // The lock every instance's change takes, and the file as it is now.
        ConfigFileLock lock(path_, lockTimings_);
        if (QString locked = lock.Lock(); !locked.isEmpty())
            return locked;
        QByteArray bytes;
        // With no file, `bytes` stays empty and WriteGroup builds the whole content.
        if (QFileInfo::exists(path_)) {
            if (QString unread = ReadConfigFile(path_, kMaxFileBytes, bytes); !unread.isEmpty())
                return QCoreApplication::translate(
                    "LabelStore", "Could not write %1: it cannot be read (%2), so it is left as it is")
                    .arg(path_, unread);
            if (bytes.size() > kMaxFileBytes)
                return QCoreApplication::translate(
                    "LabelStore", "Could not write %1: it is larger than %2 bytes, so it is left as it is")
                    .arg(path_)
                    .arg(kMaxFileBytes);
            // Written into only if it reads as names: a link may point to a
            // file of another kind (a script), which must not gain lines.
            if (QString other = ini_text::Problem(bytes); !other.isEmpty())
                return QCoreApplication::translate(
                    "LabelStore", "Could not write %1: it does not read as port names (%2), so it is left as it is")
                    .arg(path_, other);
        }
        // Each group is set in the result of the one before, so all units' changes go out in a
        // single write.
        for (auto it = unsaved_.cbegin(); it != unsaved_.cend(); ++it)
            bytes = ini_text::WriteGroup(bytes, it.key(), it.value());
        return WriteConfigFile(path_, bytes);
    }();
    // Cleared only once the write has succeeded. After a failure the timer stays stopped; the next
    // rename, a change of unit or the store's end tries again.
    if (why.isEmpty()) {
        unsaved_.clear();
        return {};
    }
    qCWarning(lcRouting).noquote() << why;
    emit saveFailed(why);
    return why;
}

} // namespace corvane::routing
