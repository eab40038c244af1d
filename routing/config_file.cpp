#include "routing/config_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::routing {

QString ConfigFilePath(const QString& fileName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/corvane/")
        + fileName;
}

namespace {

// What a file of mode `mode` is, when it is not a regular file; empty if it is.
QString KindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QCoreApplication::translate("ConfigFile", "it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("ConfigFile", "it is a FIFO (named pipe), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("ConfigFile", "it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("ConfigFile", "it is a socket, not a regular file");
    return QCoreApplication::translate("ConfigFile", "it is not a regular file");
}

} // namespace

QString NotARegularFile(const QString& path)
{
    struct stat status { };
    // stat follows a symbolic link, and never opens (nor waits on) the file.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return KindProblem(status.st_mode);
}

QString ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    // Opened without waiting (a FIFO's open would wait for a writer), then
    // taken only if what was opened is a regular file: the kind is that of
    // the file opened, whatever the name pointed to a moment before.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return qt_error_string(errno);
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return qt_error_string(error);
    }
    if (QString problem = KindProblem(status.st_mode); !problem.isEmpty()) {
        ::close(fd);
        return problem;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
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
    // What is not a regular file (a FIFO, a folder, a device) is left as it
    // is; a symbolic link is written through, to the file it points to.
    if (const QString problem = NotARegularFile(path); !problem.isEmpty())
        return QCoreApplication::translate("ConfigFile", "Could not write %1: %2, so it is left as it is")
            .arg(path, problem);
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
    const QString lockPath = path_ + QStringLiteral(".lock");
    if (TakeLock(lockPath, wait))
        return {};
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

namespace {

// Which holding of a lock file is there now: a holder's lock file, made anew
// each time the lock is taken, differs in its holder, inode or time.
struct Holding {
    qint64 pid = 0;
    ino_t inode = 0;
    qint64 modified = 0; // ns
    bool operator==(const Holding&) const = default;
};

std::optional<Holding> HoldingOf(const QLockFile& lock, const QString& lockPath)
{
    struct stat status { };
    if (::stat(QFile::encodeName(lockPath).constData(), &status) != 0)
        return std::nullopt;
    Holding holding;
    lock.getLockInfo(&holding.pid, nullptr, nullptr);
    holding.inode = status.st_ino;
    holding.modified = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return holding;
}

} // namespace

bool ConfigFileLock::TakeLock(const QString& lockPath, std::chrono::milliseconds wait)
{
    // The wait is for one holder: it starts again whenever the lock has
    // changed hands meanwhile, so that many quick changes of other instances
    // in turn never add up to a refusal. Polled often, so that a waiter gets
    // its turn soon after a holder lets go.
    constexpr std::chrono::milliseconds kPoll{5};
    std::optional<Holding> seen;
    QElapsedTimer held;
    held.start();
    for (;;) {
        if (lock_.tryLock(0))
            return true;
        if (lock_.error() != QLockFile::LockFailedError)
            return false;
        const std::optional<Holding> now = HoldingOf(lock_, lockPath);
        if (now != seen) {
            seen = now;
            held.restart();
        } else if (held.elapsed() >= wait.count()) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(kPoll.count()));
    }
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
