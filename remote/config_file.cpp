#include "remote/config_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvane::remote {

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
        return QStringLiteral("Could not write %1: cannot create the folder %2").arg(path, folder);
    QSaveFile file(path);
    // Unbuffered: Qt 6.4 commits a buffered QSaveFile whose data were only
    // partly written (a file size limit, a full disk) as if all were there;
    // written straight through, a short write shows here and is cancelled.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.error() == QFileDevice::NoError ? QStringLiteral("the data were not all written")
                                                                 : file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, why);
    }
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace corvane::remote
