#pragma once

// The user's configuration files (port names, presets): where they live, and
// reading and writing one whole.

#include <QByteArray>
#include <QString>

namespace corvane::remote {

// The file `fileName` in the user's configuration folder:
// ~/.config/corvane/`fileName` (XDG_CONFIG_HOME respected).
QString ConfigFilePath(const QString& fileName);

// Reads the file at `path`, at most one byte past `maxBytes` (so a caller
// sees a file that is too large); an error message, or empty on success.
QString ReadConfigFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// Writes `bytes` to `path` at once (the old file stays until the new one is
// complete), creating its folder; an error message, or empty on success.
QString WriteConfigFile(const QString& path, const QByteArray& bytes);

} // namespace corvane::remote
