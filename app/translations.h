#pragma once

// The program's texts in the user's language: the translations built from
// translations/corvane_LANG.ts (corvane_LANG.qm), kept in
// share/corvane/translations beside the bin/ folder of the running program
// (/usr/share/corvane/translations for /usr/bin; build/share/corvane/translations
// for the build tree's programs and tests), and Qt's own for its standard
// buttons and the command line's errors (qtbase_LANG.qm, where Qt keeps them).
//
// Qt translates only through an application object, which the command line is
// read without: TextsBeforeStart gives the words said before the program's
// own application object exists an application object of their own.

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <memory>

namespace corvane {

// Where the program's translations are looked for; the application object
// must exist.
QString TranslationsFolder();

// Installs in the application object the translations for `locale`: the
// program's own and Qt's, each where it is found. The C locale gets none:
// its texts are the English ones the program is written in. (Qt's system
// locale is C when LC_ALL, else LC_MESSAGES, else LANG is C or POSIX, or
// none is set; otherwise LANGUAGE may name the language.)
void InstallTranslations(const QLocale& locale = QLocale::system());

// While it lives: an application object, with the translations installed, if
// none exists yet. Gone before the program makes its own.
class TextsBeforeStart {
public:
    TextsBeforeStart(int argc, char** argv);
    ~TextsBeforeStart();
    TextsBeforeStart(const TextsBeforeStart&) = delete;
    TextsBeforeStart& operator=(const TextsBeforeStart&) = delete;

private:
    int argc_; // QCoreApplication keeps a reference to it
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace corvane
