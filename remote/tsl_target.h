#pragma once

// Where the TSL UMD names go and how (--tsl and its companions): read from
// the command line by code that refuses bad input with a one-line reason.

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace corvane::remote {

enum class TslFormat { V31, V31Tcp, V5, V5Tcp };

struct TslTarget {
    TslFormat format = TslFormat::V5;
    // An address or a host name, looked up when the sender starts.
    QString host;
    quint16 port = 0;

    bool Tcp() const { return format == TslFormat::V31Tcp || format == TslFormat::V5Tcp; }
    bool V5() const { return format == TslFormat::V5 || format == TslFormat::V5Tcp; }
    // "v5tcp:host:port", as given.
    QString ToString() const;
};

struct TslSettings {
    std::vector<TslTarget> targets;
    // The first output's display address (--tsl-first).
    int first = 0;
    // The v5.0 screen (--tsl-screen).
    int screen = 0;
    // Everything again this often; zero for never (--tsl-refresh).
    std::chrono::milliseconds refresh{10000};
    bool utf16 = false;
    // v5.0 over TCP inside DLE STX (off: --tsl-no-dle).
    bool dle = true;
    bool onePerPacket = false;
};

constexpr int kMaxTslTargets = 8;
// The last display address a v5.0 index can take with eight outputs after
// it (0xFFFF is every display).
constexpr int kMaxTslFirst = 0xFFFE - 7;
constexpr int kMaxTslScreen = 0xFFFE;
constexpr int kMaxTslRefreshSeconds = 3600;

// FORMAT:HOST:PORT (HOST an address, [an IPv6 address] or a name); or
// nothing, with a one-line reason in `error`.
std::optional<TslTarget> ParseTslTarget(const QString& text, QString* error);

} // namespace corvane::remote
