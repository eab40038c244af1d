/*
 * Moves port names between the routing model and an INI file, in both directions. A new unit leads
 * through OnDeviceChanged to Load, which reads the names and hands them to the model one port kind
 * at a time. A later rename comes back through OnLabelsChanged, waits in unsaved_ and reaches the
 * file in Flush. The unit_ field decides the group under which a rename is stored.
 */
#include "remote/label_store.h"

#include "remote/remote_log.h"
#include "remote/text_rules.h"

#include <QStandardPaths>

namespace corvane::remote {

LabelStore::LabelStore(RoutingModel& model, const QString& settingsPath, QObject* parent)
    : QObject(parent)
    , model_(model)
    , settings_(settingsPath, QSettings::IniFormat)
{
    connect(&model_, &RoutingModel::deviceChanged, this, &LabelStore::OnDeviceChanged);
    connect(&model_, &RoutingModel::labelsChanged, this, &LabelStore::OnLabelsChanged);
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, &LabelStore::Flush);
    if (model_.DevicePresent())
        Load(model_.UniqueId());
}

LabelStore::~LabelStore() { Flush(); }

QString LabelStore::DefaultSettingsPath(const QString& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/corvane/")
        + fileName;
}

QString LabelStore::Group(const QString& uniqueId)
{
    // Letters, digits, '-' and '.' as they are; every other byte of the
    // UTF-8 as "_" and two hex digits, so no serial number nests a group or
    // needs QSettings' own escapes.
    QString group = QStringLiteral("unit-");
    for (const char c : uniqueId.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        // The underscore is escaped as well, as _5F, so a serial number holding "_2F" cannot share
        // a group with one holding "/".
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.')
            group += QLatin1Char(c);
        else
            group += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return group;
}

QString LabelStore::Key(PortKind kind, int index)
{
    return (kind == PortKind::Input ? QStringLiteral("input%1") : QStringLiteral("output%1")).arg(index + 1);
}

void LabelStore::OnDeviceChanged(bool present, const QString& uniqueId)
{
    // An absent unit keeps unit_ and its names, so its return loads nothing. An empty unit_
    // differs from every id, so the first unit seen is loaded.
    if (present && unit_ != uniqueId)
        Load(uniqueId);
}

void LabelStore::Load(const QString& uniqueId)
{
    // Must run before beginGroup(): the keys in unsaved_ already hold their group, and an open
    // group would be put in front of them again.
    Flush();
    unit_ = uniqueId;
    settings_.sync(); // another program may have written the file
    settings_.beginGroup(Group(uniqueId));
    for (PortKind kind : {PortKind::Input, PortKind::Output}) {
        QMap<int, QString> names;
        for (int i = 0; i < kPorts; ++i) {
            QString name = RoutingModel::DefaultLabel(kind, i);
            const QVariant stored = settings_.value(Key(kind, i));
            if (stored.isValid()) {
                const QString text = stored.toString();
                // QSettings reads an unquoted comma in an INI value as a list, so input1=Cam, wide
                // ends here and keeps the default.
                if (stored.typeId() != QMetaType::QString) {
                    qCWarning(lcRemote).noquote()
                        << QStringLiteral("%1: [%2] %3 is not a name; using \"%4\"")
                               .arg(settings_.fileName(), Group(uniqueId), Key(kind, i), name);
                } else if (!RoutingModel::IsValidLabel(text)) {
                    // Broken UTF-16 is caught first, since toStdString() would replace the bad
                    // units and hide them from CheckLabel.
                    const LabelProblem problem
                        = text.isValidUtf16() ? CheckLabel(text.toStdString()) : LabelProblem::NotUtf8;
                    qCWarning(lcRemote).noquote() << QStringLiteral("%1: [%2] %3 %4; using \"%5\"")
                                                         .arg(settings_.fileName(), Group(uniqueId), Key(kind, i),
                                                             QString::fromLatin1(LabelProblemText(problem)), name);
                } else {
                    name = text;
                }
            }
            names.insert(i, name);
        }
        // A labelsChanged signal sent during this call must not queue the names just read,
        // defaults included, for writing.
        loading_ = true;
        model_.SetLabels(kind, names);
        loading_ = false;
    }
    settings_.endGroup();
}

void LabelStore::OnLabelsChanged(PortKind kind, const QList<int>& indices)
{
    if (loading_ || !unit_)
        return;
    const QString group = Group(*unit_);
    for (int i : indices)
        unsaved_.insert(group + QLatin1Char('/') + Key(kind, i), model_.Label(kind, i));
    // A running delay is not restarted, so steady renaming cannot put off the write: changes at 0
    // and 200 ms are both saved at 250 ms.
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void LabelStore::Flush()
{
    saveTimer_.stop();
    if (unsaved_.isEmpty())
        return;
    for (auto it = unsaved_.cbegin(); it != unsaved_.cend(); ++it)
        settings_.setValue(it.key(), it.value());
    unsaved_.clear();
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
        qCWarning(lcRemote).noquote() << QStringLiteral("could not save port names to %1").arg(settings_.fileName());
}

} // namespace corvane::remote
