#pragma once

// A test's files, whole: what a file holds, and a file made to hold bytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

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

} // namespace corvane::testing
