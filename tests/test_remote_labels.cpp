// Port names kept per unit in the settings file: defaults, saving every
// change, loading a unit's names when it comes, stored names that are not
// usable, files that are not ours, two instances on one file, a write that
// fails; and the file's text as QSettings reads and writes it.

#include "file_contents.h"

#include "routing/ini_text.h"
#include "routing/label_store.h"
#include "routing/routing_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace corvane::routing;
using namespace corvane::testing;

namespace {

// Copied into a list so that a failing comparison names the first index that differs. The labels
// are fetched once, so both iterators belong to the same container.
QStringList Names(const RoutingModel& model, PortKind kind)
{
    const auto& labels = model.CurrentLabels(kind);
    return QStringList(labels.begin(), labels.end());
}

// The names a unit shows when nothing is stored for it, in port order. Indices start at 0 and the
// texts at 1, so index 2 of the outputs gives "Output 3".
QStringList Defaults(PortKind kind)
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << RoutingModel::DefaultLabel(kind, i);
    return names;
}

// Names with every character the file's syntax cares about, and some it
// should not: quotes, escapes, separators, blanks at either end, '@' first,
// UTF-8 of every length.
QString RandomName(QRandomGenerator& random)
{
    // The piece "x41" is there to follow a backslash by chance: the two then look like a hex
    // escape in the file, though the name holds a plain backslash and three ordinary characters.
    static const QStringList pieces = {QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"),
        QStringLiteral(" "), QStringLiteral("@"), QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("'"),
        QStringLiteral(";"), QStringLiteral(","), QStringLiteral("="), QStringLiteral("#"), QStringLiteral("["),
        QStringLiteral("]"), QStringLiteral("%"), QStringLiteral("/"), QStringLiteral("?"), QStringLiteral("x41"),
        QStringLiteral("ü"), QString(QChar(0xA0)), QStringLiteral("東"), QStringLiteral("🎥")};
    QString name;
    // The upper bound is exclusive, so there are at most 21 pieces. The longest piece, "x41", has
    // three characters: 21 * 3 = 63, just inside the limit of 64 that a label may have. A longer
    // piece needs a lower count.
    const int pieceCount = random.bounded(1, 22); // at most 63 characters
    for (int i = 0; i < pieceCount; ++i)
        name += pieces.at(random.bounded(pieces.size()));
    return name;
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data supplies the rows
// for the slot it is named after. Most tests change names through a RoutingModel, let a LabelStore
// write them, and check the result in another model, in the file's bytes or through QSettings. The
// last four test the ini_text functions, and need no model or store.
class RemoteLabelsTest : public QObject {
    Q_OBJECT
private slots:
    // Called by Qt Test before each test function and before each data row, so that no names file
    // is left over from an earlier one.
    void init();

    void namesKeptPerUnit();
    void unusableStoredNamesFallBack();
    void changesReachTheFileWhileRunning();
    void changesBeforeAnyUnitAreNotStored();
    void defaultFileIsInTheConfigurationFolder();
    void storedObjectsAreNeverDecoded();
    void fileTooLargeIsNeitherReadNorWritten();
    void fileOfAnotherKindIsNeitherReadNorWritten_data();
    void fileOfAnotherKindIsNeitherReadNorWritten();
    void twoInstancesKeepEachOthersNames();
    void watchSeesAnotherInstancesNames();
    void failedWriteSaysWhy();

    void iniValuesReadAsQSettingsReadsThem_data();
    void iniValuesReadAsQSettingsReadsThem();
    void iniNamesRoundTripWithQSettings();
    void iniWriteChangesOnlyItsKeys();

private:
    // Owns the folder on disk: destroying it removes the folder with everything in it. init()
    // makes the next folder before the old one goes, so two tests in a row can't get the same
    // path.
    std::unique_ptr<QTemporaryDir> dir_;
    // Where the stores under test keep their names. Nothing exists at this path until a test or a
    // store writes it.
    QString path_;
};

void RemoteLabelsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("port-names.ini"));
}

void RemoteLabelsTest::namesKeptPerUnit()
{
    // Serial numbers that a plain group name would confuse.
    const QString unitA = QStringLiteral("FT/A 1");
    // QSettings takes '/' in a key as the step into a group, so "FT/A 1" written as it stands
    // would land inside the group of "FT". The two units must stay apart all the same.
    const QString unitB = QStringLiteral("FT");
    const QString film = QStringLiteral("Kamera Süd 🎥");
    {
        RoutingModel model;
        // The store is declared after the model it refers to, so it is destroyed first. There is
        // no Flush in this block: the end of the store has to write what is still unsaved.
        LabelStore store(model, path_);
        model.SetDevicePresent(true, unitA);
        QCOMPARE(Names(model, PortKind::Input), Defaults(PortKind::Input));
        QVERIFY(model.SetLabels(PortKind::Input, {{0, film}, {7, QStringLiteral("Player, left")}}));
        QVERIFY(model.SetLabel(PortKind::Output, 2, QStringLiteral("Recorder")));

        // Unit A's names must not carry over to a unit that has none stored, which starts from the
        // defaults.
        model.SetDevicePresent(true, unitB);
        QCOMPARE(Names(model, PortKind::Input), Defaults(PortKind::Input));
        QCOMPARE(Names(model, PortKind::Output), Defaults(PortKind::Output));
        QVERIFY(model.SetLabel(PortKind::Input, 0, QStringLiteral("B camera")));

        model.SetDevicePresent(false);
        model.SetDevicePresent(true, unitA);
        QCOMPARE(model.Label(PortKind::Input, 0), film);
    }
    // The program again: the file holds both units.
    RoutingModel model;
    // Here the unit is present before the store exists, so the store has to load its names on
    // construction and can't wait for a signal that the unit has come. The spy is set up in
    // between and so counts only the changes made by that load.
    model.SetDevicePresent(true, unitA);
    QSignalSpy labels(&model, &RoutingModel::labelsChanged);
    LabelStore store(model, path_);
    QStringList inputs = Defaults(PortKind::Input);
    inputs[0] = film;
    inputs[7] = QStringLiteral("Player, left");
    QStringList outputs = Defaults(PortKind::Output);
    outputs[2] = QStringLiteral("Recorder");
    QCOMPARE(Names(model, PortKind::Input), inputs);
    QCOMPARE(Names(model, PortKind::Output), outputs);
    QCOMPARE(labels.size(), 2); // one change for each kind, with the changed indices
    // The signal's second argument lists the indices that changed. Ports whose stored name is
    // missing keep their default and are not reported; the inputs come first.
    QCOMPARE(labels.at(0).at(1).value<QList<int>>(), (QList<int>{0, 7}));

    model.SetDevicePresent(true, unitB);
    QCOMPARE(model.Label(PortKind::Input, 0), QStringLiteral("B camera"));
    QCOMPARE(model.Label(PortKind::Output, 2), QStringLiteral("Output 3"));
}

void RemoteLabelsTest::unusableStoredNamesFallBack()
{
    // Only input1 holds a usable name; each other line breaks one rule. The 65 characters of
    // input2 are one more than allowed, and the comma in input5 is outside quotes, which makes the
    // value a list. Outputs 1 to 7 are absent and so show their defaults.
    WriteFileContents(path_,
        "[unit-X7]\n"
        "input1=Good name\n"
        "input2="
            + QByteArray(65, 'x')
            + "\n"
              "input3=\"tab\\there\"\n"
              "input4=\n"
              "input5=one, two\n"
              "input6=Stage\xE2\x80\xA8left\n" // U+2028
              "input7=\xE2\x80\xAEtfel\n" // U+202E
              "input8=\xE3\x80\x80\n" // U+3000
              "output8=@ByteArray(raw)\n");
    RoutingModel model;
    LabelStore store(model, path_);
    // ignoreMessage also works as a check: the test fails if an expected warning has not come by
    // its end. The patterns have to be registered before SetDevicePresent, which loads the names
    // and so causes the warnings.
    const auto warns
        = [](const char* what) { QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromLatin1(what))); };
    warns(R"(\[unit-X7\] input2 is longer than 64 characters; using "Input 2")");
    warns(R"(\[unit-X7\] input3 holds a control character; using "Input 3")");
    warns(R"(\[unit-X7\] input4 is empty; using "Input 4")");
    warns(R"(\[unit-X7\] input5 is not a name; using "Input 5")");
    warns(R"(\[unit-X7\] input6 holds a line or paragraph separator; using "Input 6")");
    warns(R"(\[unit-X7\] input7 holds a character that changes the text's direction; using "Input 7")");
    warns(R"(\[unit-X7\] input8 is only white space; using "Input 8")");
    warns(R"(\[unit-X7\] output8 is not a name; using "Output 8")");
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QStringList inputs = Defaults(PortKind::Input);
    inputs[0] = QStringLiteral("Good name");
    QCOMPARE(Names(model, PortKind::Input), inputs);
    QCOMPARE(Names(model, PortKind::Output), Defaults(PortKind::Output));

    // Names that are not usable never reach the model or the file.
    QVERIFY(!model.SetLabels(PortKind::Input, {{1, QStringLiteral("fine")}, {2, QStringLiteral("a\nb")}}));
    QVERIFY(!model.SetLabel(PortKind::Input, 8, QStringLiteral("fine")));
    // A set of names is taken whole or not at all: "fine" for index 1 was usable, but the line
    // break in the name for index 2 turned both down. Index 8 is one past the last port.
    QCOMPARE(Names(model, PortKind::Input), inputs);
}

void RemoteLabelsTest::changesReachTheFileWhileRunning()
{
    RoutingModel model;
    LabelStore store(model, path_);
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QVERIFY(model.SetLabel(PortKind::Output, 3, QStringLiteral("Recorder")));
    QVERIFY(model.SetLabel(PortKind::Output, 4, QStringLiteral("Monitor")));
    // Each call opens a new QSettings, so that every poll looks at the file again. Keys count from
    // 1: the model's index 3 is output4.
    const auto stored
        = [&](const char* key) { return QSettings(path_, QSettings::IniFormat).value(QLatin1String(key)); };
    // There is no Flush here; the store has to save by itself once the event loop runs, which this
    // macro keeps going for up to 10 s. The next line compares without waiting, so both changes
    // are expected in the same write.
    QTRY_COMPARE_WITH_TIMEOUT(stored("unit-X7/output4"), QVariant(QStringLiteral("Recorder")), 10000);
    QCOMPARE(stored("unit-X7/output5"), QVariant(QStringLiteral("Monitor")));
}

void RemoteLabelsTest::changesBeforeAnyUnitAreNotStored()
{
    {
        RoutingModel model;
        LabelStore store(model, path_);
        // The model takes a name with no unit present, but the store has no unit to file it under.
        // Even the write at the end of the store must leave it out, or the second model could show
        // it.
        QVERIFY(model.SetLabel(PortKind::Input, 0, QStringLiteral("Nobody's")));
    }
    RoutingModel model;
    LabelStore store(model, path_);
    model.SetDevicePresent(true, QString());
    QCOMPARE(model.Label(PortKind::Input, 0), QStringLiteral("Input 1"));
}

void RemoteLabelsTest::defaultFileIsInTheConfigurationFolder()
{
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept separately to restore it exactly.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    const QString path = LabelStore::DefaultSettingsPath();
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // Compared only after the environment is restored: a failing QCOMPARE returns from the
    // function at once and would leave the changed variable to the tests that follow.
    QCOMPARE(path, dir_->filePath(QStringLiteral("corvane/port-names.ini")));
}

void RemoteLabelsTest::storedObjectsAreNeverDecoded()
{
    // A value QSettings would hand to QDataStream, whose length fields then
    // ask for some 54 GB; another hides its '@' in an escape.
    const QByteArray hostile = "input2=@Variant(\\0\\0\\0\\tedput1=@ByteArray(abc)\n"
                               "input3=\\x40Variant(\\0\\0\\0\\x7f\\0\\0\\0\\tQDateTime)\n";
    // The hostile lines are kept in a variable so that the expected file below is built from the
    // same bytes. In the second one \x40 is the code of '@', so a check of the raw text alone
    // would miss it.
    const QByteArray file = "[unit-X7]\n" + hostile + "input4=Fine\n";
    WriteFileContents(path_, file);
    RoutingModel model;
    LabelStore store(model, path_);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(\[unit-X7\] input2 is not a name; using "Input 2")"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(\[unit-X7\] input3 is not a name; using "Input 3")"));
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QCOMPARE(model.Label(PortKind::Input, 1), QStringLiteral("Input 2"));
    // A line that can't be used costs only its own port; the lines after it are still read.
    QCOMPARE(model.Label(PortKind::Input, 3), QStringLiteral("Fine"));

    // Saving leaves those lines as they are, undecoded.
    QVERIFY(model.SetLabel(PortKind::Input, 0, QStringLiteral("Camera")));
    store.Flush();
    // The new key goes at the end of its group, and the rest of the file keeps its bytes and
    // order. Decoding the values and writing them anew would change the escapes.
    QCOMPARE(FileContents(path_), "[unit-X7]\n" + hostile + "input4=Fine\ninput1=Camera\n");
}

void RemoteLabelsTest::fileTooLargeIsNeitherReadNorWritten()
{
    // The filler alone is as long as the limit, so the lines before it put the file over. It is a
    // comment line, which leaves size as the only reason to refuse the file, and input1 would be a
    // usable name if it were read.
    const QByteArray big = "[unit-X7]\ninput1=Big\n;" + QByteArray(LabelStore::kMaxFileBytes, '-') + '\n';
    WriteFileContents(path_, big);
    RoutingModel model;
    LabelStore store(model, path_);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            QStringLiteral("could not read port names from .*: larger than %1 bytes").arg(LabelStore::kMaxFileBytes)));
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QCOMPARE(model.Label(PortKind::Input, 0), QStringLiteral("Input 1"));

    QVERIFY(model.SetLabel(PortKind::Input, 1, QStringLiteral("Kept")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not write .*: it is larger than")));
    QVERIFY(store.Flush().contains(QStringLiteral("larger than")));
    // A refused write must leave the file untouched, since the store has not read the names it
    // would otherwise replace.
    QCOMPARE(FileContents(path_), big);

    // The change waits for a file that can be written.
    WriteFileContents(path_, "[unit-X7]\ninput1=Big\n");
    store.Flush();
    // Flush merges into the file as it is now: input1, which this store never loaded, stays, and
    // the name held back since the refused write is added.
    QCOMPARE(FileContents(path_), QByteArray("[unit-X7]\ninput1=Big\ninput2=Kept\n"));
}

void RemoteLabelsTest::fileOfAnotherKindIsNeitherReadNorWritten_data()
{
    QTest::addColumn<QString>("kind");
    // A part of the text that Flush returns. The kind is also what KindAt must report after the
    // refused write, so both helpers have to use the same words.
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << QStringLiteral("FIFO") << QStringLiteral("it is a FIFO (named pipe), not a regular file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("it is a folder, not a regular file");
    QTest::newRow("device") << QStringLiteral("device") << QStringLiteral("it is a device, not a regular file");
    QTest::newRow("link to a script") << QStringLiteral("script")
                                      << QStringLiteral("it does not read as port names (line 2 is neither");
    QTest::newRow("keys before any group") << QStringLiteral("file") << QStringLiteral("before any [group]");
}

// In place of the names file, something that is not one: never waited on,
// never written into (a script gains no line), defaults shown; the name
// given waits for a file that can be written.
void RemoteLabelsTest::fileOfAnotherKindIsNeitherReadNorWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString script = dir_->filePath(QStringLiteral("script.sh"));
    if (kind == QLatin1String("file"))
        WriteFileContents(path_, "; a shell's settings\nPATH=/usr/bin\n[unit-X7]\ninput1=Kept\n");
    else
        QVERIFY(PutNotAConfigFile(kind, path_, script));
    // Only the plain file is read beforehand. Reading a FIFO could wait for a writer that never
    // comes.
    const QByteArray before = kind == QLatin1String("file") ? FileContents(path_) : QByteArray();
    RoutingModel model;
    LabelStore store(model, path_);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not read port names from ")));
    model.SetDevicePresent(true, QStringLiteral("X7"));
    // In the row with keys before any group the file does hold a usable input1 for this unit, but
    // the file is refused as a whole, so the default shows there too.
    QCOMPARE(Names(model, PortKind::Input), Defaults(PortKind::Input));
    QVERIFY(model.SetLabel(PortKind::Input, 1, QStringLiteral("Given")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not write ")));
    const QString refused = store.Flush();
    QVERIFY2(
        refused.startsWith(QStringLiteral("Could not write ") + path_) && refused.contains(why), qPrintable(refused));
    // The write must not put a regular file in place of what was there, as writing a new file and
    // renaming it over the old one would.
    QCOMPARE(KindAt(path_), kind);
    if (kind == QLatin1String("script"))
        QCOMPARE(FileContents(script), kScript);
    if (kind == QLatin1String("file"))
        QCOMPARE(FileContents(path_), before);
    // Unsaved names are listed as key and value the way the file would hold them, so index 1
    // appears as input2.
    QCOMPARE(store.Unsaved(), QStringList{QStringLiteral("input2=Given")});

    // A names file again: the name is saved with the next change.
    QFile::remove(path_);
    // QFile::remove takes away a file, a FIFO or a link, but not a folder; this call deals with
    // the folder and does nothing if the path is already gone. For the link, only the link goes
    // and the script stays.
    QDir(path_).removeRecursively();
    // Flush returns an empty string on success and the reason otherwise.
    QCOMPARE(store.Flush(), QString());
    QCOMPARE(FileContents(path_), QByteArray("[unit-X7]\ninput2=Given\n"));
}

void RemoteLabelsTest::twoInstancesKeepEachOthersNames()
{
    // Two instances, each with its unit; and one port each of a unit both
    // have had (the names of one written while the other holds its own).
    RoutingModel first;
    RoutingModel second;
    LabelStore firstStore(first, path_);
    LabelStore secondStore(second, path_);
    first.SetDevicePresent(true, QStringLiteral("X7"));
    second.SetDevicePresent(true, QStringLiteral("Y8"));
    QVERIFY(first.SetLabel(PortKind::Input, 0, QStringLiteral("Camera")));
    QVERIFY(second.SetLabel(PortKind::Input, 0, QStringLiteral("Player")));
    QCOMPARE(firstStore.Flush(), QString());
    QCOMPARE(secondStore.Flush(), QString());
    second.SetDevicePresent(true, QStringLiteral("X7"));
    // Camera was written after this second store was made, so names have to be read from the file
    // when the unit comes and not just once at the start.
    QCOMPARE(second.Label(PortKind::Input, 0), QStringLiteral("Camera"));
    QVERIFY(second.SetLabel(PortKind::Output, 1, QStringLiteral("Monitor")));
    QVERIFY(first.SetLabel(PortKind::Output, 2, QStringLiteral("Recorder")));
    QCOMPARE(secondStore.Flush(), QString());
    // The first instance still holds the default for output2, which the second has just stored as
    // "Monitor". Each store must write only the keys changed in its own model; writing all of them
    // would put "Output 2" over that name.
    QCOMPARE(firstStore.Flush(), QString());

    QSettings file(path_, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("unit-X7/input1")), QVariant(QStringLiteral("Camera")));
    QCOMPARE(file.value(QStringLiteral("unit-X7/output2")), QVariant(QStringLiteral("Monitor")));
    QCOMPARE(file.value(QStringLiteral("unit-X7/output3")), QVariant(QStringLiteral("Recorder")));
    QCOMPARE(file.value(QStringLiteral("unit-Y8/input1")), QVariant(QStringLiteral("Player")));
}

void RemoteLabelsTest::watchSeesAnotherInstancesNames()
{
    RoutingModel watching;
    LabelStore watchingStore(watching, path_);
    watching.SetDevicePresent(true, QStringLiteral("X7"));
    watchingStore.Watch();
    RoutingModel other;
    LabelStore otherStore(other, path_);
    other.SetDevicePresent(true, QStringLiteral("X7"));

    // A name changed here and not yet written stays as it is.
    QVERIFY(watching.SetLabel(PortKind::Input, 1, QStringLiteral("Mine")));
    // Nothing runs the event loop between the two SetLabel calls and the Flush below, so "Mine" is
    // still unwritten when the other instance stores its own name for the same port.
    QVERIFY(other.SetLabels(PortKind::Input, {{0, QStringLiteral("Theirs")}, {1, QStringLiteral("Not mine")}}));
    QCOMPARE(otherStore.Flush(), QString());
    // The watching store learns of the new file through the event loop, hence the wait. Once input
    // 1 has arrived, the file has been read again, and the next line can check that input 2 was
    // left alone.
    QTRY_COMPARE_WITH_TIMEOUT(watching.Label(PortKind::Input, 0), QStringLiteral("Theirs"), 10000);
    QCOMPARE(watching.Label(PortKind::Input, 1), QStringLiteral("Mine"));
    QCOMPARE(watchingStore.Flush(), QString());
    QCOMPARE(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("unit-X7/input2")),
        QVariant(QStringLiteral("Mine")));
}

void RemoteLabelsTest::failedWriteSaysWhy()
{
    RoutingModel model;
    LabelStore store(model, path_);
    model.SetDevicePresent(true, QStringLiteral("X7"));
    // Watches this one store only; the failures of the second store further down are not counted
    // here.
    QSignalSpy failed(&store, &LabelStore::saveFailed);
    const auto expectWarning
        = [](const QString& pattern) { QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern)); };
    {
        // The lock held by another program: that is the reason given.
        QLockFile held(path_ + QStringLiteral(".lock"));
        // The same lock file the store takes before it writes. The lock is let go at the end of
        // this block, so the later tries fail for other reasons or succeed.
        QVERIFY(held.tryLock(0));
        QVERIFY(model.SetLabel(PortKind::Input, 0, QStringLiteral("Camera")));
        // It is waited for the real 3 s, as the program does.
        expectWarning(QStringLiteral("^Could not write .*port-names.ini: another program has held its lock"));
        QVERIFY(store.Flush().contains(
            QStringLiteral("held its lock %1 for over 3 s").arg(path_ + QStringLiteral(".lock"))));
    }
    QCOMPARE(failed.size(), 1);
    // No folder can be made where the file belongs (a file is in the way),
    // or the folder cannot be written: that, not a lock, is the reason.
    const QString folder = QFileInfo(path_).absolutePath();
    // A regular file with the name of the folder that is needed: no folder can be created there,
    // whoever runs the test.
    const QString blocked = dir_->filePath(QStringLiteral("plain-file"));
    WriteFileContents(blocked, "x");
    {
        RoutingModel elsewhere;
        LabelStore nowhere(elsewhere, blocked + QStringLiteral("/port-names.ini"));
        elsewhere.SetDevicePresent(true, QStringLiteral("X7"));
        QVERIFY(elsewhere.SetLabel(PortKind::Input, 0, QStringLiteral("Camera")));
        // Each ignoreMessage covers one message. The name is still unsaved after the failed Flush,
        // so the store tries once more when it is destroyed and warns a second time.
        for (int i = 0; i < 2; ++i) // here, and as the store ends
            expectWarning(QStringLiteral("^Could not write .*port-names.ini: cannot create the folder "));
        QVERIFY(nowhere.Flush().contains(QStringLiteral("cannot create the folder ") + blocked));
    }
    if (::geteuid() != 0) { // root writes in any folder
        // Without write permission on the folder no new file can be created in it, and that
        // includes the lock file. The reason given must still be the folder.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        expectWarning(QStringLiteral("^Could not write .*port-names.ini: no permission to create files in "));
        const QString why = store.Flush();
        // Restored before the checks, because a failing check leaves the function at once. The
        // folder could then not be emptied and removed, and the last Flush below needs to write in
        // it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(why.startsWith(QStringLiteral("Could not write ")) && !why.contains(QStringLiteral("lock")),
            qPrintable(why));
        QCOMPARE(failed.size(), 2);
        // The signal carries the same text that Flush returns.
        QCOMPARE(failed.last().first().toString(), why);
    }
    // Kept for the next try.
    QCOMPARE(store.Flush(), QString());
    QCOMPARE(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("unit-X7/input1")),
        QVariant(QStringLiteral("Camera")));
}

void RemoteLabelsTest::iniValuesReadAsQSettingsReadsThem_data()
{
    QTest::addColumn<QByteArray>("value");
    // std::nullopt means the value is not a name at all, while an empty string is a value that was
    // read and is empty. The callers can so give different reasons for the two.
    QTest::addColumn<std::optional<QString>>("text");
    const auto row = [](const char* name, const char* value, std::optional<QString> text) {
        QTest::newRow(name) << QByteArray(value) << text;
    };
    row("plain", "Camera 1", QStringLiteral("Camera 1"));
    row("blanks dropped", " \t spaced  ", QStringLiteral("spaced"));
    row("quoted keeps blanks", "\" lead \"", QStringLiteral(" lead "));
    row("quoted separators", "\"a, b; c=d\"", QStringLiteral("a, b; c=d"));
    row("escapes", R"(q\"x \\ y\'\?)", QStringLiteral("q\"x \\ y'?"));
    row("control escapes", R"(a\tb\n)", QStringLiteral("a\tb\n"));
    row("hex", R"(\x41\x42x)", QStringLiteral("ABx"));
    // Only the low 16 bits stay: 0x1F600 becomes 0xF600. A character beyond that range therefore
    // needs two escapes, as in the next row, where D83D and DE00 together make U+1F600.
    row("hex keeps 16 bits", R"(\x1F600)", QString(QChar(0xF600)));
    row("hex surrogates", R"(\xd83d\xde00)", QStringLiteral("😀"));
    row("octal", R"(\101\0)", QStringLiteral("A") + QChar(0));
    row("comment", "a b ;note", QStringLiteral("a b"));
    row("comment after quotes", "\"a;b\" ; note", QStringLiteral("a;b"));
    row("equals", "a=b", QStringLiteral("a=b"));
    // QSettings marks typed values with a leading '@' and doubles it for text that really starts
    // with one. A single '@' in front is therefore refused, even in the "lone at" row, where no
    // known type follows.
    row("doubled at", "@@at", QStringLiteral("@at"));
    row("empty", "", QString());
    row("empty quotes", "\"\"", QString());
    row("UTF-8", "Süd 🎥", QStringLiteral("Süd 🎥"));
    row("list", "one, two", std::nullopt);
    row("object", R"(@Variant(\0\0\0\x7f\0\0\0\tQDateTime))", std::nullopt);
    row("object behind an escape", R"(\x40Variant(abc))", std::nullopt);
    row("object in quotes", "\"@ByteArray(raw)\"", std::nullopt);
    row("lone at", "@x", std::nullopt);
    row("quote not closed", "\"open", std::nullopt);
    row("text after the quote", "\"a\" b", std::nullopt);
    row("quote inside", "a\"b\"c", std::nullopt);
    row("unknown escape", R"(a\qb)", std::nullopt);
    row("hex without digits", R"(\xg)", std::nullopt);
    // A backslash at the end of a line makes QSettings go on with the next line, so the value is
    // not complete in itself.
    row("continued line", "end\\", std::nullopt);
}

void RemoteLabelsTest::iniValuesReadAsQSettingsReadsThem()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<QString>, text);
    QCOMPARE(ini_text::DecodeValue(value), text);
    // The same value as part of a whole file, to check that splitting off the line and the key
    // hands the decoder the same text.
    QCOMPARE(ini_text::ReadGroup("[g]\nk=" + value + '\n', QStringLiteral("g")).value(QStringLiteral("k")), text);
    // QSettings is asked only about values that are names. For the others the decoder is stricter
    // on purpose, and QSettings would build lists or decode stored objects from them.
    if (text) {
        WriteFileContents(path_, "[g]\nk=" + value + '\n');
        QCOMPARE(QSettings(path_, QSettings::IniFormat).value(QStringLiteral("g/k")), QVariant(*text));
    }
}

void RemoteLabelsTest::iniNamesRoundTripWithQSettings()
{
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    QMap<QString, QString> names;
    for (int i = 0; i < 2000; ++i) {
        names.insert(QStringLiteral("k%1").arg(i), RandomName(random));
        QVERIFY2(RoutingModel::IsValidLabel(names.last()), qPrintable(names.last()));
    }

    // What QSettings writes, read here.
    {
        // The block ends the QSettings object, which writes its changes to disk; the file is read
        // right after it.
        QSettings settings(path_, QSettings::IniFormat);
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            settings.setValue(QStringLiteral("unit-R/") + it.key(), it.value());
    }
    const auto read = ini_text::ReadGroup(FileContents(path_), QStringLiteral("unit-R"));
    // With equal sizes and every key compared below, no name can be lost and none added.
    QCOMPARE(read.size(), names.size());
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        QCOMPARE(read.value(it.key()), std::optional<QString>(it.value()));

    // What is written here, read by QSettings and here.
    const QByteArray written = ini_text::WriteGroup({}, QStringLiteral("unit-R"), names);
    WriteFileContents(path_, written);
    const QSettings settings(path_, QSettings::IniFormat);
    const auto reread = ini_text::ReadGroup(written, QStringLiteral("unit-R"));
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QCOMPARE(settings.value(QStringLiteral("unit-R/") + it.key()), QVariant(it.value()));
        QCOMPARE(reread.value(it.key()), std::optional<QString>(it.value()));
    }
}

void RemoteLabelsTest::iniWriteChangesOnlyItsKeys()
{
    // One file with the cases that are easy to damage: a byte order mark, CRLF line ends, a key
    // given twice, a group split in two, another group with the same key, and a last line without
    // a line end.
    const QByteArray file = "\xEF\xBB\xBF; kept comment\r\n"
                            "[unit-A]\r\n"
                            "input1=first\r\n"
                            "other = kept \r\n"
                            "input1=second\r\n"
                            "\r\n"
                            "[unit-B]\r\n"
                            "input1=B's\r\n"
                            "[unit-A]\r\n"
                            "output1=x\r\n"
                            "; trailing comment";
    const QMap<QString, QString> names{
        {QStringLiteral("input1"), QStringLiteral("New, name")}, {QStringLiteral("output2"), QStringLiteral("@Added")}};
    // Of the two input1 lines the first is dropped and the second replaced where it stands. The
    // new output2 goes to the end of the last [unit-A] part, before the trailing comment. The
    // comma calls for quotes, and the leading '@' is doubled.
    const QByteArray expected = "\xEF\xBB\xBF; kept comment\r\n"
                                "[unit-A]\r\n"
                                "other = kept \r\n"
                                "input1=\"New, name\"\r\n"
                                "\r\n"
                                "[unit-B]\r\n"
                                "input1=B's\r\n"
                                "[unit-A]\r\n"
                                "output1=x\r\n"
                                "output2=@@Added\r\n"
                                "; trailing comment";
    const QByteArray written = ini_text::WriteGroup(file, QStringLiteral("unit-A"), names);
    QCOMPARE(written, expected);
    WriteFileContents(path_, written);
    {
        const QSettings settings(path_, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("unit-A/input1")), QVariant(QStringLiteral("New, name")));
        QCOMPARE(settings.value(QStringLiteral("unit-A/output2")), QVariant(QStringLiteral("@Added")));
        QCOMPARE(settings.value(QStringLiteral("unit-B/input1")), QVariant(QStringLiteral("B's")));
    }

    const QMap<QString, QString> one{{QStringLiteral("input1"), QStringLiteral("C")}};
    // The group is not in the file yet: the open last line is ended first, then a blank line and
    // the group follow, with the CRLF the file already uses.
    QCOMPARE(ini_text::WriteGroup(file, QStringLiteral("unit-C"), one), file + "\r\n\r\n[unit-C]\r\ninput1=C\r\n");
    // The last line has no line end, and without one added the new key would become part of
    // input2's value. With no CRLF in the file a plain line feed is used.
    QCOMPARE(ini_text::WriteGroup("[unit-C]\ninput2=b", QStringLiteral("unit-C"), one),
        QByteArray("[unit-C]\ninput2=b\ninput1=C\n"));
    QCOMPARE(ini_text::WriteGroup({}, QStringLiteral("unit-C"), one), QByteArray("[unit-C]\ninput1=C\n"));
}

// A main with a QCoreApplication: the waiting tests get their event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(RemoteLabelsTest)
#include "test_remote_labels.moc"
