#include "app/translations.h"

#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace corvane {

namespace {

// Loads the file `name`_LANG.qm for `locale` from `folder` and installs it,
// owned by the application object; nothing if there is none.
void Install(const QLocale& locale, const QString& name, const QString& folder)
{
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), folder)
        && QCoreApplication::installTranslator(translator.get()))
        translator.release();
}

} // namespace

QString TranslationsFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvane/translations"));
}

void InstallTranslations(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return;
    Install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, looked at first.
    Install(locale, QStringLiteral("corvane"), TranslationsFolder());
}

TextsBeforeStart::TextsBeforeStart(int argc, char** argv)
    : argc_(argc)
{
    if (QCoreApplication::instance())
        return;
    app_ = std::make_unique<QCoreApplication>(argc_, argv);
    InstallTranslations();
}

TextsBeforeStart::~TextsBeforeStart() = default;

} // namespace corvane
