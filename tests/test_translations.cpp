// The translations: each language's file has every text of the template
// finished, with the same placeholders and a mnemonic where the English has
// one; and the window, the routing grid and the messages made below them (the
// presets, the link to the unit) speak the language loaded, or English in
// the C locale.

#include "app/translations.h"

#include "panel_fixture.h"

#include "link/transport.h"
#include "link/unit_session.h"
#include "panel/panel_button.h"
#include "panel/routing_grid.h"
#include "routing/preset_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

using namespace corvane;
using namespace corvane::testing;

namespace {

// One text of a .ts file: its context, source and comment, and what it is
// translated to (the forms, for a text with a number), unless unfinished.
struct Message {
    QString key;
    QString source;
    QStringList translations;
    bool finished = true;
};

// The messages of the .ts file at `path`, by key; `error` says why there are none.
QMap<QString, Message> ReadTs(const QString& path, QString* error)
{
    QMap<QString, Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name"))
            context = xml.readElementText();
        else if (name == QLatin1String("message"))
            message = {};
        else if (name == QLatin1String("source"))
            message.source = xml.readElementText();
        else if (name == QLatin1String("comment"))
            message.key = xml.readElementText();
        else if (name == QLatin1String("translation")) {
            const QStringView type = xml.attributes().value(QLatin1String("type"));
            message.finished = type.isEmpty();
            // A text with a number has its forms inside; any other, the text.
            QString text;
            while (xml.readNext() != QXmlStreamReader::EndElement || xml.name() != QLatin1String("translation")) {
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    message.translations << xml.readElementText();
            }
            if (message.translations.isEmpty())
                message.translations << text;
            message.key = context + QLatin1Char('\x1f') + message.source + QLatin1Char('\x1f') + message.key;
            messages.insert(message.key, message);
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
    return messages;
}

// The placeholders in `text` (%1, %L2), in order of number.
QStringList Placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%L?[1-9][0-9]?"));
    QStringList found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

bool HasMnemonic(const QString& text)
{
    static const QRegularExpression mnemonic(QStringLiteral("&[^&\\s]"));
    return text.contains(mnemonic);
}

// A finder with no unit attached.
class NoUnits : public UnitFinder {
public:
    std::vector<DeviceInfo> list() override { return {}; }
    std::unique_ptr<Transport> transportFor(const DeviceInfo&) override { return nullptr; }
};

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void complete_data();
    void complete();
    void window_data();
    void window();
    void messages_data();
    void messages();
    void cleanup();
};

void TranslationsTest::complete_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& file : QStringLiteral(CORVANE_TS_FILES).split(QLatin1Char('|')))
        QTest::newRow(qPrintable(file.section(QLatin1Char('/'), -1))) << file;
}

// Every text the template (written from the sources just before, by the
// translation_template test) holds, translated and finished in `file`.
// What is missing is named, for whoever adds the text to translate it
// (`cmake --build build --target update_translations` brings it in).
void TranslationsTest::complete()
{
    QFETCH(QString, file);
    QString error;
    const QMap<QString, Message> texts = ReadTs(QStringLiteral(CORVANE_TRANSLATION_TEMPLATE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(texts.size() > 100, "the template is missing or nearly empty");
    const QMap<QString, Message> translated = ReadTs(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList problems;
    for (const Message& text : texts) {
        const auto it = translated.constFind(text.key);
        const QString quoted = QLatin1Char('"') + text.source + QLatin1Char('"');
        if (it == translated.cend() || !it->finished) {
            problems << QStringLiteral("not translated: ") + quoted;
            continue;
        }
        for (const QString& translation : it->translations) {
            if (translation.isEmpty())
                problems << QStringLiteral("empty: ") + quoted;
            else if (Placeholders(translation) != Placeholders(text.source))
                problems << QStringLiteral("other placeholders: %1 -> \"%2\"").arg(quoted, translation);
            else if (HasMnemonic(text.source) && !HasMnemonic(translation))
                problems << QStringLiteral("no mnemonic (&): %1 -> \"%2\"").arg(quoted, translation);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TranslationsTest::window_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("powerSwitch");
    QTest::addColumn<QString>("gridTitle");
    QTest::addColumn<QString>("takeMode");
    QTest::addColumn<QString>("recall");
    QTest::addColumn<QString>("notRenamed");
    QTest::newRow("C") << QLocale::c() << "Power switch"
                       << "Routing grid"
                       << "Take mode"
                       << "&Recall"
                       << "Output 6 was not renamed: the name is empty.";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "Netzschalter"
                           << "Schaltmatrix"
                           << "Take-Modus"
                           << "&Abrufen"
                           << "Ausgang 6 wurde nicht umbenannt: der Name ist leer.";
    // Austria: no file of its own, the German one.
    QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << "Netzschalter"
                           << "Schaltmatrix"
                           << "Take-Modus"
                           << "&Abrufen"
                           << "Ausgang 6 wurde nicht umbenannt: der Name ist leer.";
}

// The window and the grid, made with the translations for `locale`
// installed as the programs install them, from the build's share/corvane.
void TranslationsTest::window()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, powerSwitch);
    QFETCH(QString, gridTitle);
    QFETCH(QString, takeMode);
    QFETCH(QString, recall);
    QFETCH(QString, notRenamed);
    InstallTranslations(locale);
    PanelFixture f;
    f.Start({0, 1, 2, 3, 4, 5, 6, 7});
    const auto* power = f.form->findChild<PanelButton*>(QStringLiteral("Image2"));
    QVERIFY(power);
    QCOMPARE(power->accessibleName(), powerSwitch);
    f.form->OpenRoutingGrid();
    RoutingGrid* grid = f.form->RoutingGridWindow();
    QVERIFY(grid);
    QCOMPARE(grid->windowTitle(), gridTitle);
    const auto* take = grid->findChild<QCheckBox*>();
    QVERIFY(take);
    QCOMPARE(take->text(), takeMode);
    QStringList buttons;
    for (const QAbstractButton* button : grid->findChildren<QAbstractButton*>())
        buttons << button->text();
    QVERIFY2(buttons.contains(recall), qPrintable(buttons.join(QLatin1String(", "))));
    // A refusal put together from the grid's words and the name rules'.
    QVERIFY(!grid->RenamePort(routing::PortKind::Output, 5, QString()));
    QCOMPARE(grid->StatusText(), notRenamed);
}

void TranslationsTest::messages_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("presetRefused");
    QTest::addColumn<QString>("notFound");
    QTest::newRow("C") << QLocale::c() << "Preset not saved: the name is empty"
                       << "not found: serial number A9";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany)
                           << "Voreinstellung nicht gespeichert: der Name ist leer"
                           << "nicht gefunden: Seriennummer A9";
}

// Messages composed below the windows, from pieces each translated where it
// is made: a preset refused (routing/), and the reason the start-up box and
// stderr give for a unit not opened (link/).
void TranslationsTest::messages()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, presetRefused);
    QFETCH(QString, notFound);
    InstallTranslations(locale);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    routing::PresetStore presets(folder.filePath(QStringLiteral("presets.json")));
    QCOMPARE(presets.Save(QStringLiteral("unit-1"), routing::Preset{}).error, presetRefused);
    NoUnits finder;
    UnitSession session(finder, DeviceChoice::BySerial("A9"));
    QVERIFY(!session.Open());
    QCOMPARE(QString::fromStdString(session.OpenFailure()), notFound);
}

// Each row starts with no translation.
void TranslationsTest::cleanup() { qDeleteAll(QCoreApplication::instance()->findChildren<QTranslator*>()); }

QTEST_MAIN(TranslationsTest)
#include "test_translations.moc"
