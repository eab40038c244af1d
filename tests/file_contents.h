#pragma once

// A test's files, whole: what a file holds, and a file made to hold bytes;
// and what a hostile user puts where a config file belongs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <sys/stat.h>

namespace corvane::testing {

// The bytes of the file at `path`; empty when it cannot be read.
inline QByteArray FileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the file at `path` hold `bytes` (a test failure if it cannot).
inline void WriteFileContents(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What is put in place of a config file: a FIFO, a folder, a device (a
// link to /dev/null), or a link to a shell script (kScript).
inline const QStringList kNotConfigFiles{
    QStringLiteral("FIFO"), QStringLiteral("folder"), QStringLiteral("device"), QStringLiteral("script")};
inline const QByteArray kScript = "#!/bin/sh\necho hello\n";

// Puts `kind` (one of kNotConfigFiles) at `path`, in place of what was
// there; the script at `script` is written if missing. False if it cannot.
inline bool PutNotAConfigFile(const QString& kind, const QString& path, const QString& script)
{
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (kind == QLatin1String("device"))
        return QFile::link(QStringLiteral("/dev/null"), path);
    QFile file(script);
    if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(kScript) != kScript.size()))
        return false;
    file.close();
    return QFile::link(script, path);
}

// What is at `path` now, as kNotConfigFiles names it ("script" for a link
// to a regular file), "file", or "none". Never opens it.
inline QString KindAt(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("none");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("FIFO");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder");
    if (S_ISCHR(status.st_mode))
        return QStringLiteral("device");
    return QFileInfo(path).isSymLink() ? QStringLiteral("script") : QStringLiteral("file");
}

} // namespace corvane::testing
