#include "routing/config_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvane::routing {

QString ConfigFilePath(const QString& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/corvane/")
        + fileName;
}

QString ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return {};
}

QString WriteConfigFile(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QCoreApplication::translate("ConfigFile", "Could not write %1: cannot create the folder %2")
            .arg(path, folder);
    QSaveFile file(path);
    // Unbuffered: Qt 6.4 commits a buffered QSaveFile whose data were only
    // partly written (a file size limit, a full disk) as if all were there;
    // written straight through, a short write shows here and is cancelled.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QCoreApplication::translate("ConfigFile", "Could not write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.error() == QFileDevice::NoError
            ? QCoreApplication::translate("ConfigFile", "the data were not all written")
            : file.errorString();
        file.cancelWriting();
        return QCoreApplication::translate("ConfigFile", "Could not write %1: %2").arg(path, why);
    }
    // commit() flushes the new file to disk (fsync) before renaming it.
    if (!file.commit())
        return QCoreApplication::translate("ConfigFile", "Could not write %1: %2").arg(path, file.errorString());
    return {};
}

ConfigFileLock::ConfigFileLock(const QString& path, LockTimings timings)
    : path_(path)
    , timings_(timings)
    , lock_(path + QStringLiteral(".lock"))
{
    lock_.setStaleLockTime(timings_.staleAfter);
}

QString ConfigFileLock::Lock(std::chrono::milliseconds wait)
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        return QCoreApplication::translate("ConfigFile", "Could not write %1: cannot create the folder %2")
            .arg(path_, folder);
    if (lock_.tryLock(wait))
        return {};
    const QString lockPath = path_ + QStringLiteral(".lock");
    switch (lock_.error()) {
    case QLockFile::LockFailedError:
        return QCoreApplication::translate(
            "ConfigFile", "Could not write %1: another program has held its lock %2 for over %3 s; try again")
            .arg(path_, lockPath)
            .arg(static_cast<double>(wait.count()) / 1000.0);
    case QLockFile::PermissionError:
        return QCoreApplication::translate("ConfigFile", "Could not write %1: no permission to create files in %2")
            .arg(path_, folder);
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return QCoreApplication::translate("ConfigFile", "Could not write %1: could not create its lock file %2")
        .arg(path_, lockPath);
}

std::optional<QString> KeepAside(const QString& path, QString& why)
{
    // QFile::rename never replaces an existing file: a name taken meanwhile
    // by another program fails, and the next is tried.
    const QString stem
        = path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 1000; ++n) {
        const QString kept = n == 0 ? stem : stem + QStringLiteral(".%1").arg(n);
        if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
            continue;
        QFile file(path);
        if (file.rename(kept))
            return kept;
        if (!QFileInfo::exists(kept) && !QFileInfo(kept).isSymLink()) {
            why = file.errorString();
            return std::nullopt;
        }
    }
    why = QCoreApplication::translate("ConfigFile", "every name up to %1.999 is taken").arg(stem);
    return std::nullopt;
}

ConfigFileWatcher::ConfigFileWatcher(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(QFileInfo(path).absoluteFilePath())
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettle);
    connect(&settle_, &QTimer::timeout, this, &ConfigFileWatcher::changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ConfigFileWatcher::OnChange);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &ConfigFileWatcher::OnChange);
    const QString folder = QFileInfo(path_).absolutePath();
    QDir().mkpath(folder);
    watcher_.addPath(folder);
    if (QFileInfo::exists(path_))
        watcher_.addPath(path_);
}

void ConfigFileWatcher::OnChange()
{
    // A file replaced by a rename is no longer watched: watch the new one.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_))
        watcher_.addPath(path_);
    settle_.start();
}

} // namespace corvane::routing
