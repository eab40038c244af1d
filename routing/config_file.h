#pragma once

// The user's configuration files (port names, presets): where they live,
// reading and writing one whole, the lock every change takes, keeping a bad
// file aside, and seeing another program's changes.
//
// Several instances of the program (one per unit) share these files, so a
// change is made under the file's lock (ConfigFileLock), on the file as it is
// on disk at that moment, and written atomically (WriteConfigFile); each
// instance watches the file (ConfigFileWatcher) to show the others' changes.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvane::routing {

// The file `fileName` in the user's configuration folder:
// ~/.config/corvane/`fileName` (XDG_CONFIG_HOME respected).
QString ConfigFilePath(const QString& fileName);

// Why the file at `path` (a symbolic link followed) is not a regular file
// ("it is a FIFO (named pipe), not a regular file"), or empty when it is one
// or is not there. Never opens the file.
QString NotARegularFile(const QString& path);

// Reads the file at `path`, at most one byte past `maxBytes` (so a caller
// sees a file that is too large); an error message, or empty on success.
// Only a regular file is read: it is opened without waiting (a FIFO's open
// would wait for a writer), and anything else (a FIFO, a folder, a device)
// is refused, as NotARegularFile says.
QString ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// Writes `bytes` to `path` at once (QSaveFile: written to a new file, flushed
// to disk, then renamed over the old one, which stays until the new one is
// complete), creating its folder; an error message ("Could not write PATH:
// why"), or empty on success. A symbolic link is written through (the file
// it points to is replaced); what is not a regular file is left as it is.
QString WriteConfigFile(const QString& path, const QByteArray& bytes);

// How long a change waits for another holder of a file's lock, and the age
// at which a lock counts as left behind. The program uses the defaults; a
// test gives its stores shorter ones so that it waits on no real second.
struct LockTimings {
    std::chrono::milliseconds wait{3000};
    std::chrono::milliseconds staleAfter{30000};
};

// The advisory lock of the file at `path`: `path` + ".lock" (QLockFile), held
// from Lock until the object ends. A lock whose holder has ended (a crash),
// or one older than `timings.staleAfter`, is taken over.
class ConfigFileLock {
public:
    explicit ConfigFileLock(const QString& path, LockTimings timings = {});

    // Takes the lock, waiting up to `wait` (by default the timings' wait)
    // for another holder, creating the file's folder; empty on success,
    // otherwise why not, as "Could not write PATH: why". The wait is counted
    // from when the present holder took the lock as far as this one saw: a
    // lock passed on among other instances restarts it, so only one holder
    // keeping it that long refuses.
    QString Lock() { return Lock(timings_.wait); }
    QString Lock(std::chrono::milliseconds wait);

private:
    bool TakeLock(const QString& lockPath, std::chrono::milliseconds wait);

    QString path_;
    LockTimings timings_;
    QLockFile lock_;
};

// Moves the file at `path` aside to a name of its own, never replacing another
// file: `path` + ".bad-YYYYMMDD-HHMMSS" (local time), with ".1", ".2", ...
// added when that is taken. The name it now has, or nullopt with `why` set.
std::optional<QString> KeepAside(const QString& path, QString& why);

// Tells when the file at `path` may have changed: created, written, replaced
// (an atomic write renames a new file over it) or removed. Watches the file
// and its folder (made if missing, so a file another program creates later is
// seen too); changes close together are told once, kSettle after the last.
class ConfigFileWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSettle{100};

    explicit ConfigFileWatcher(const QString& path, QObject* parent = nullptr);

signals:
    void changed();

private:
    void OnChange();

    QString path_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

} // namespace corvane::routing
