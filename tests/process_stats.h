#pragma once

// What a test can see of its own process: threads and resident memory (from
// /proc), and whether a sanitizer that holds on to freed memory is built in.

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace corvane::testing {

// Threads of this process: a receiver that was not joined would show here.
inline qsizetype ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

inline long long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// AddressSanitizer's quarantine and ThreadSanitizer's shadow memory make
// resident memory say nothing about leaks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemorySanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemorySanitizer = true;
#else
constexpr bool kMemorySanitizer = false;
#endif
#else
constexpr bool kMemorySanitizer = false;
#endif

} // namespace corvane::testing
