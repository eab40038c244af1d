// Presets kept per unit in presets.json: the round trip, changes, import with
// clashes, two instances changing one file, a bad file kept aside under a new
// name each time, atomic writes, the file rejected as a whole on any bad
// input, and the routes a recall must send.

#include "file_contents.h"

#include "routing/config_file.h"
#include "routing/preset_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace corvane::routing;
using namespace corvane::testing;

namespace {

// Routes in memory count inputs from 0, with F for a disconnected output. The file counts them
// from 1 and writes F as 0, so the same preset looks different in the two places.
constexpr int F = kNoSource;
// A preset entry is optional, so this stands for an entry without a value, written as null in the
// file. A brace list that is too short fills up with it: Make(name, {}) is a preset that leaves
// all eight outputs alone.
constexpr std::nullopt_t L = std::nullopt; // leave the output as it is

Preset Make(const QString& name, std::array<Preset::Entry, kPorts> routes) { return Preset{name, routes}; }

// Gives the names in the order the store holds them, so a comparison with a list checks the order
// of the presets as well as which ones are there.
QStringList Names(const PresetStore& store, const QString& unit)
{
    QStringList names;
    for (const Preset& preset : store.Presets(unit))
        names << preset.name;
    return names;
}

// The unit most tests save under. Tests that need a second one use a local id, to show that
// presets of one unit do not turn up under another.
const QString kUnit = QStringLiteral("A50285BI");
// A lock held elsewhere is waited for this long here, not the real 3 s
// (test_remote_labels keeps those).
constexpr LockTimings kShortLockWait{.wait = std::chrono::milliseconds{100}};
// Mixes the three sorts of entry: inputs, among them the lowest (0), the highest (7) and one used
// twice (2), then disconnected outputs and one left as it is. An error in converting any of them
// shows when this preset is written and read back.
const Preset kShowA = Make(QStringLiteral("Show A"), {2, 2, F, L, 0, 1, 7, F});

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is no
// test: it fills the rows that the slot of the same name, without the ending, is then run with,
// once per row.
class PresetsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this by name before each test function and again before each data row, so no
    // row sees files that an earlier one left.
    void init();

    void roundTrip();
    void fileReadsAsTheFormat();
    void changesKeepOrderAndRefuseBadOnes();
    void importMergesAskingAboutClashes();
    void importIntoAnotherUnit();
    void importAsksAgainAboutAPresetSavedMeanwhile();
    void importOfABadFileChangesNothing();
    void twoInstancesKeepEachOthersChanges();
    void changesOfAPresetChangedElsewhereAreRefused();
    void lockHeldOrLeftBehind();
    void lockWaitCountsFromTheHolder();
    void notARegularFileIsLeftAlone_data();
    void notARegularFileIsLeftAlone();
    void linkedFileIsReadAndWrittenThrough();
    void watchSeesAnotherInstancesChange();
    void badFileIsMovedAside_data();
    void badFileIsMovedAside();
    void badFileFoundByAChangeIsKeptToo();
    void goodFileWrittenWhileWaitingIsNotMoved();
    void keptFileNeverReplacesALink();
    void badFileThatCannotBeMovedIsKept_data();
    void badFileThatCannotBeMovedIsKept();
    void failedWriteLeavesTheOldFile_data();
    void failedWriteLeavesTheOldFile();
    void invalidFilesAreRejected_data();
    void invalidFilesAreRejected();
    void salvoSendsOnlyTheDifferences_data();
    void salvoSendsOnlyTheDifferences();
    void defaultFileIsInTheConfigurationFolder();

private:
    // Owns the folder that a test's files live in. Assigning a new one in init() destroys the
    // last, which deletes its folder with all it holds, so a folder made read-only must be
    // writable again by then.
    std::unique_ptr<QTemporaryDir> dir_;
    // The store's file, in a subfolder that init() does not create. A test that puts something
    // there by hand calls mkpath first; tests that begin with Save rely on the store to create the
    // folder.
    QString path_;
};

void PresetsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("corvane/presets.json"));
}

// Saves with one store and reads with another, so that what is compared can have come only from
// the file. The inner block ends the first store before the second one loads.
void PresetsTest::roundTrip()
{
    // A unit id is a key in the JSON object, so its quotes have to be escaped like those in a
    // preset's name. The slashes show that it is not used as a path.
    const QString other = QStringLiteral("at-/dev/ttyUSB0 \"x\"");
    // A partial preset (null entries), names that need JSON's escapes.
    const Preset partial = Make(QStringLiteral("Only 4 \"and\" 5 \\ é"), {L, L, L, 3, F, L, L, L});
    const Preset allFree = Make(QStringLiteral("Dark"), {F, F, F, F, F, F, F, F});
    {
        PresetStore store(path_);
        QCOMPARE(store.Load(), QString()); // no file yet: empty, nothing to say
        QVERIFY(store.Save(kUnit, kShowA).Ok());
        QVERIFY(store.Save(kUnit, partial).Ok());
        QVERIFY(store.Save(other, allFree).Ok());
    }
    PresetStore store(path_);
    QCOMPARE(store.Load(), QString());
    QCOMPARE(store.Presets(kUnit), (QList<Preset>{kShowA, partial}));
    QCOMPARE(store.Presets(other), QList<Preset>{allFree});
    QCOMPARE(store.Find(kUnit, partial.name), std::optional<Preset>(partial));
    // The same name may be used under several units, so a lookup needs both. Show A is stored
    // under kUnit and must not be found here.
    QCOMPARE(store.Find(other, kShowA.name), std::nullopt); // per unit

    // Exported and imported again elsewhere: the same presets.
    const QString exported = dir_->filePath(QStringLiteral("out/one-unit.json"));
    // The folder "out" does not exist yet, so Export has to create it.
    QVERIFY(store.Export(exported, kUnit).Ok());
    PresetStore copy(dir_->filePath(QStringLiteral("copy.json")));
    QCOMPARE(copy.Load(), QString());
    const ImportPlan plan = copy.PlanImport(exported);
    QCOMPARE(plan.error, QString());
    QVERIFY(plan.clashes.isEmpty());
    // The callback is for clashes alone. The plan has none, so an empty one is enough.
    QVERIFY(copy.ApplyImport(plan, nullptr).Ok());
    QCOMPARE(copy.Units(), QStringList{kUnit}); // only the unit asked for
    QCOMPARE(copy.Presets(kUnit), store.Presets(kUnit));
}

// Compares the bytes, not the parsed content, so a change of indentation, key order or line layout
// fails here even if the file would still load.
void PresetsTest::fileReadsAsTheFormat()
{
    PresetStore store(path_);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    // In the array, inputs 2, 0, 1 and 7 become 3, 1, 2 and 8, F becomes 0 and L becomes null. A
    // number's place in the array is its output, so null entries have to be written out and not
    // skipped.
    QCOMPARE(FileContents(path_),
        QByteArrayLiteral("{\n"
                          "    \"version\": 1,\n"
                          "    \"units\": {\n"
                          "        \"A50285BI\": [\n"
                          "            {\"name\": \"Show A\", \"routes\": [3, 3, 0, null, 1, 2, 8, 0]}\n"
                          "        ]\n"
                          "    }\n"
                          "}\n"));
    // The last preset of a unit removed: the unit goes, and the file is still valid.
    QVERIFY(store.Remove(kUnit, kShowA.name).Ok());
    QCOMPARE(presets_file::Parse(FileContents(path_)).error, QString());
    QVERIFY(store.Units().isEmpty());
}

// First the changes that succeed, checked for their effect on the order, then a list of changes to
// be refused, checked together for having had no effect.
void PresetsTest::changesKeepOrderAndRefuseBadOnes()
{
    PresetStore store(path_);
    store.Load();
    const Preset b = Make(QStringLiteral("B"), {0, L, L, L, L, L, L, L});
    const Preset c = Make(QStringLiteral("C"), {1, L, L, L, L, L, L, L});
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    QVERIFY(store.Save(kUnit, b).Ok());
    QVERIFY(store.Save(kUnit, c).Ok());

    // Overwrite finds the preset by its name, so the copy keeps the name B and differs in one
    // route. Its place between the other two must stay the same.
    Preset changed = b;
    changed.routes[7] = 5;
    QVERIFY(store.Overwrite(kUnit, changed).Ok()); // in its place
    QVERIFY(store.Rename(kUnit, QStringLiteral("C"), QStringLiteral("Show C")).Ok());
    QCOMPARE(
        Names(store, kUnit), (QStringList{QStringLiteral("Show A"), QStringLiteral("B"), QStringLiteral("Show C")}));
    QCOMPARE(store.Find(kUnit, QStringLiteral("B"))->routes[7], Preset::Entry(5));
    QVERIFY(store.Remove(kUnit, QStringLiteral("Show A")).Ok());

    // Every refusal says why and changes nothing, in memory or in the file.
    const QList<Preset> before = store.Presets(kUnit);
    const QByteArray file = FileContents(path_);
    // The changes run here, one after the other, while the list is being built. By the time the
    // loop looks at the results all of them have been tried, so one comparison after it covers the
    // whole list.
    const QList<std::pair<const char*, PresetResult>> refused = {
        {"save over an existing name", store.Save(kUnit, b)},
        {"save with an empty name", store.Save(kUnit, Make(QString(), {}))},
        {"save with a control character", store.Save(kUnit, Make(QStringLiteral("a\tb"), {}))},
        {"save with 65 characters", store.Save(kUnit, Make(QString(65, QLatin1Char('x')), {}))},
        {"save with an input out of range", store.Save(kUnit, Make(QStringLiteral("N"), {8, L, L, L, L, L, L, L}))},
        {"save with no unit", store.Save(QString(), Make(QStringLiteral("N"), {}))},
        {"overwrite of a missing name", store.Overwrite(kUnit, Make(QStringLiteral("N"), {}))},
        {"rename to a taken name", store.Rename(kUnit, QStringLiteral("B"), QStringLiteral("Show C"))},
        {"rename of a missing name", store.Rename(kUnit, QStringLiteral("N"), QStringLiteral("M"))},
        {"rename to a bad name", store.Rename(kUnit, QStringLiteral("B"), QStringLiteral("\x7f"))},
        {"remove of a missing name", store.Remove(kUnit, QStringLiteral("N"))},
        {"remove from another unit", store.Remove(QStringLiteral("other"), QStringLiteral("B"))},
    };
    for (const auto& [what, result] : refused) {
        // The text names the change that was wrongly accepted, since the line number is the same
        // for all of them.
        QVERIFY2(!result.Ok(), what);
        // A refusal has to fit on one line, also when the name it is about holds a control
        // character.
        QVERIFY2(!result.error.contains(QLatin1Char('\n')), what);
    }
    QCOMPARE(store.Presets(kUnit), before);
    QCOMPARE(FileContents(path_), file);
    QVERIFY(store.Save(kUnit, Make(QString(64, QLatin1Char('x')), {})).Ok()); // 64 is still a name
}

// Runs the same import twice, once with the clash answered yes and once no. The results may differ
// in the clashing preset alone: its place, the preset after it, the new name and the second unit
// come out the same.
void PresetsTest::importMergesAskingAboutClashes()
{
    const QString other = QStringLiteral("other");
    const Preset stored = Make(QStringLiteral("Clash"), {0, 0, 0, 0, 0, 0, 0, 0});
    const Preset incoming = Make(QStringLiteral("Clash"), {1, 1, 1, 1, 1, 1, 1, 1});
    const Preset fresh = Make(QStringLiteral("Fresh"), {L, 2, L, L, L, L, L, L});
    const QString file = dir_->filePath(QStringLiteral("import.json"));
    WriteFileContents(file, presets_file::Serialize({{kUnit, {incoming, fresh}}, {other, {incoming}}}));

    for (const bool answer : {true, false}) {
        // Removes the store's folder, so the second run starts without a file too. The import file
        // lies one level up and survives.
        QDir(QFileInfo(path_).absolutePath()).removeRecursively();
        PresetStore store(path_);
        store.Load();
        QVERIFY(store.Save(kUnit, stored).Ok());
        QVERIFY(store.Save(kUnit, kShowA).Ok());

        const ImportPlan plan = store.PlanImport(file);
        QCOMPARE(plan.error, QString());
        // Only the stored name clashes; the other unit has none yet.
        QCOMPARE(plan.clashes, (QMap<QString, QStringList>{{kUnit, {QStringLiteral("Clash")}}}));
        QVERIFY(store.Presets(kUnit) == (QList<Preset>{stored, kShowA})); // planning changes nothing

        QList<std::pair<QString, QString>> asked;
        // Notes each question, so that the comparison below also catches a clash asked about twice
        // or a question about a name that does not clash.
        const PresetResult result = store.ApplyImport(plan, [&](const QString& unit, const QString& name) {
            asked.append({unit, name});
            return answer;
        });
        QVERIFY(result.Ok());
        QCOMPARE(asked, (QList<std::pair<QString, QString>>{{kUnit, QStringLiteral("Clash")}}));
        // Replaced in its place or kept; the new name added after the others.
        QCOMPARE(store.Presets(kUnit), (QList<Preset>{answer ? incoming : stored, kShowA, fresh}));
        QCOMPARE(store.Presets(other), QList<Preset>{incoming});
        // A store of its own reads the result back, to show that the merge reached the file and
        // not just the memory of the store that imported.
        PresetStore reread(path_);
        QCOMPARE(reread.Load(), QString());
        QCOMPARE(reread.Presets(kUnit), store.Presets(kUnit));
    }
}

// A preset another instance saved after the plan, under a name the import
// brings: not merged over unasked; nothing imported, the other's kept.
void PresetsTest::importAsksAgainAboutAPresetSavedMeanwhile()
{
    const Preset incoming = Make(QStringLiteral("X"), {1, 1, 1, 1, 1, 1, 1, 1});
    const Preset theirs = Make(QStringLiteral("X"), {2, 2, 2, 2, 2, 2, 2, 2});
    const QString file = dir_->filePath(QStringLiteral("import.json"));
    WriteFileContents(file, presets_file::Serialize({{kUnit, {incoming}}}));
    PresetStore store(path_);
    store.Load();
    // Planned while there is no presets file, so X clashes with nothing and the user would not
    // have been asked about it.
    const ImportPlan plan = store.PlanImport(file);
    QVERIFY(plan.clashes.isEmpty());
    PresetStore other(path_);
    other.Load();
    QVERIFY(other.Save(kUnit, theirs).Ok());
    // The callback says yes to anything, yet the import must be refused: a clash that the plan did
    // not list is not settled by an answer given now.
    const PresetResult result = store.ApplyImport(plan, [](const QString&, const QString&) { return true; });
    QVERIFY2(result.error.contains(QStringLiteral("import again to be asked")), qPrintable(result.error));
    PresetStore reread(path_);
    reread.Load();
    QCOMPARE(reread.Presets(kUnit), QList<Preset>{theirs});
}

void PresetsTest::importIntoAnotherUnit()
{
    // Presets exported from one unit, taken into its replacement.
    const QString file = dir_->filePath(QStringLiteral("one.json"));
    WriteFileContents(file, presets_file::Serialize({{QStringLiteral("old"), {kShowA}}}));
    PresetStore store(path_);
    store.Load();
    // The second argument puts the presets under kUnit in place of the unit id in the file.
    // Without it they would arrive under "old".
    const ImportPlan plan = store.PlanImport(file, kUnit);
    QCOMPARE(plan.error, QString());
    QVERIFY(store.ApplyImport(plan, nullptr).Ok());
    QCOMPARE(store.Units(), QStringList{kUnit});
    QCOMPARE(store.Presets(kUnit), QList<Preset>{kShowA});

    // A file of two units cannot be taken as one.
    WriteFileContents(
        file, presets_file::Serialize({{QStringLiteral("a"), {kShowA}}, {QStringLiteral("b"), {kShowA}}}));
    // The presets of both units would end up in one list, where the two named Show A would
    // collide. The plan is refused as a whole and says how many units it found.
    QVERIFY(store.PlanImport(file, kUnit).error.contains(QStringLiteral("2 units")));
}

void PresetsTest::importOfABadFileChangesNothing()
{
    PresetStore store(path_);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    const QByteArray before = FileContents(path_);
    const QString bad = dir_->filePath(QStringLiteral("bad.json"));
    // Valid but for the first route: the file's numbers run from 0 to 8, so 9 is one too many.
    const QByteArray badBytes = R"({"version": 1, "units": {"x": [{"name": "N", "routes": [9,0,0,0,0,0,0,0]}]}})";
    WriteFileContents(bad, badBytes);

    // A file with bad content and one that does not exist go the same way: the plan carries an
    // error that names the file, and applying that plan fails whatever the callback answers.
    for (const QString& file : {bad, dir_->filePath(QStringLiteral("missing.json"))}) {
        const ImportPlan plan = store.PlanImport(file);
        QVERIFY(plan.error.contains(file));
        QVERIFY(!store.ApplyImport(plan, [](const QString&, const QString&) { return true; }).Ok());
    }
    QVERIFY(store.PlanImport(bad).error.contains(QStringLiteral("routes[0]: 9")));
    QCOMPARE(store.Units(), QStringList{kUnit});
    QCOMPARE(FileContents(path_), before);
    // This differs from the store's own file, which Load moves aside when it is bad. A file picked
    // for import belongs to someone else and stays where it is.
    QCOMPARE(FileContents(bad), badBytes); // and the imported file is left alone
}

void PresetsTest::twoInstancesKeepEachOthersChanges()
{
    // Two windows, one per unit, on one file: each change is made on the file
    // as it is, so neither loses the other's.
    const QString other = QStringLiteral("B-unit");
    const Preset a1 = Make(QStringLiteral("A1"), {0, L, L, L, L, L, L, L});
    const Preset b1 = Make(QStringLiteral("B1"), {1, L, L, L, L, L, L, L});
    PresetStore first(path_);
    PresetStore second(path_);
    // Both load before there is a file, so neither has the other's presets in memory when it
    // saves. Were a change written from memory alone, the second store's save would drop A1.
    first.Load();
    second.Load();
    QVERIFY(first.Save(kUnit, a1).Ok());
    QVERIFY(second.Save(other, b1).Ok());
    QVERIFY(first.Save(kUnit, kShowA).Ok());
    QVERIFY(second.Rename(other, b1.name, QStringLiteral("B2")).Ok());
    PresetStore reread(path_);
    QCOMPARE(reread.Load(), QString());
    QCOMPARE(reread.Presets(kUnit), (QList<Preset>{a1, kShowA}));
    QCOMPARE(Names(reread, other), QStringList{QStringLiteral("B2")});
    // Each holds the file as it was after its own change.
    QCOMPARE(Names(second, kUnit), (QStringList{QStringLiteral("A1"), QStringLiteral("Show A")}));

    // An import merges into the file as it is too.
    const QString file = dir_->filePath(QStringLiteral("import.json"));
    WriteFileContents(file, presets_file::Serialize({{kUnit, {b1}}}));
    // Planned while A1 is in the file and applied after the other store has removed it. The merge
    // must start from the file at the time of applying, or A1 would come back.
    const ImportPlan plan = first.PlanImport(file);
    QVERIFY(second.Remove(kUnit, a1.name).Ok());
    QVERIFY(first.ApplyImport(plan, nullptr).Ok());
    QCOMPARE(reread.Load(), QString());
    QCOMPARE(reread.Presets(kUnit), (QList<Preset>{kShowA, b1}));
    QCOMPARE(Names(reread, other), QStringList{QStringLiteral("B2")});
}

// Each case gives two stores the same preset X, lets one of them change the file, then has the
// other make a change based on what it last read. The rule is that a change is refused if it would
// undo or hide something this store has not seen, and done if nothing of the other's is lost.
void PresetsTest::changesOfAPresetChangedElsewhereAreRefused()
{
    const Preset x = Make(QStringLiteral("X"), {0, 0, L, L, L, L, L, L});
    Preset changedX = x;
    changedX.routes[7] = 3;
    const Preset y = Make(QStringLiteral("Y"), {1, 1, L, L, L, L, L, L});
    const QString importFile = dir_->filePath(QStringLiteral("import.json"));
    WriteFileContents(importFile, presets_file::Serialize({{kUnit, {changedX}}}));
    // One case: the other instance's step, which must succeed, then this store's change and what
    // is expected of it. The list in after is checked against both the file and this store's
    // memory.
    struct Case {
        const char* what;
        std::function<bool(PresetStore& elsewhere)> before; // what the other instance does meanwhile
        std::function<PresetResult(PresetStore& here)> change;
        QString refusal; // part of the message; empty: done
        QList<Preset> after; // the file then
    };
    // The lambdas hold references to the presets above and run later, in the loop, so those must
    // stay alive and unchanged until it ends.
    const QList<Case> cases = {
        {"save a name saved elsewhere", [&](PresetStore& e) { return e.Save(kUnit, y).Ok(); },
            [&](PresetStore& h) { return h.Save(kUnit, Make(QStringLiteral("Y"), {})); }, QStringLiteral("saved"),
            {x, y}},
        {"replace one changed elsewhere", [&](PresetStore& e) { return e.Overwrite(kUnit, changedX).Ok(); },
            [&](PresetStore& h) { return h.Overwrite(kUnit, Make(x.name, {})); }, QStringLiteral("changed"),
            {changedX}},
        {"rename one changed elsewhere", [&](PresetStore& e) { return e.Overwrite(kUnit, changedX).Ok(); },
            [&](PresetStore& h) { return h.Rename(kUnit, x.name, QStringLiteral("Z")); }, QStringLiteral("changed"),
            {changedX}},
        {"rename one renamed elsewhere",
            [&](PresetStore& e) { return e.Rename(kUnit, x.name, QStringLiteral("W")).Ok(); },
            [&](PresetStore& h) { return h.Rename(kUnit, x.name, QStringLiteral("Z")); }, QStringLiteral("renamed"),
            {Make(QStringLiteral("W"), x.routes)}},
        {"rename to a name saved elsewhere",
            [&](PresetStore& e) { return e.Save(kUnit, Make(QStringLiteral("Z"), {})).Ok(); },
            [&](PresetStore& h) { return h.Rename(kUnit, x.name, QStringLiteral("Z")); }, QStringLiteral("saved"),
            {x, Make(QStringLiteral("Z"), {})}},
        {"delete one changed elsewhere", [&](PresetStore& e) { return e.Overwrite(kUnit, changedX).Ok(); },
            [&](PresetStore& h) { return h.Remove(kUnit, x.name); }, QStringLiteral("changed"), {changedX}},
        {"import over one changed elsewhere", [&](PresetStore& e) { return e.Overwrite(kUnit, changedX).Ok(); },
            [&](PresetStore& h) {
                // Plan and import both run after the other instance's change, and the callback
                // agrees to replace. It is refused all the same, because the X this store last
                // read is not the X now in the file.
                return h.ApplyImport(h.PlanImport(importFile), [](const QString&, const QString&) { return true; });
            },
            QStringLiteral("changed"), {changedX}},
        // Nothing of another's lost: done.
        {"delete one deleted elsewhere", [&](PresetStore& e) { return e.Remove(kUnit, x.name).Ok(); },
            [&](PresetStore& h) { return h.Remove(kUnit, x.name); }, QString(), {}},
        {"replace one deleted elsewhere", [&](PresetStore& e) { return e.Remove(kUnit, x.name).Ok(); },
            [&](PresetStore& h) { return h.Overwrite(kUnit, changedX); }, QString(), {changedX}},
    };
    // The order of the setup matters. This store saves X first and the other loads after that, so
    // both know it. Then the other changes the file, and this store is not told, which leaves it
    // with an old view when its own change runs.
    for (const Case& c : cases) {
        QFile::remove(path_);
        PresetStore here(path_);
        PresetStore elsewhere(path_);
        here.Load();
        QVERIFY(here.Save(kUnit, x).Ok());
        elsewhere.Load();
        QVERIFY2(c.before(elsewhere), c.what);
        // Taken after the other instance's step, so a refused change is compared with that state
        // and not with the one this store saved.
        const QByteArray file = FileContents(path_);
        // Created after the setup, so the signal from this store's own first save is not counted.
        QSignalSpy changed(&here, &PresetStore::changed);
        const PresetResult result = c.change(here);
        if (c.refusal.isEmpty()) {
            QVERIFY2(result.Ok(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), result.error)));
        } else {
            QVERIFY2(result.error.contains(c.refusal),
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), result.error)));
            QCOMPARE(FileContents(path_), file); // left as it was
        }
        // Either way this store now holds the file, and says so.
        PresetStore reread(path_);
        QCOMPARE(reread.Load(), QString());
        QVERIFY2(reread.Presets(kUnit) == c.after, c.what);
        QVERIFY2(here.Presets(kUnit) == c.after, c.what);
        // Even a refused change emits the signal, since the store has taken over the file's newer
        // content and whoever shows its presets has to draw them again.
        QVERIFY2(!changed.isEmpty(), c.what);
        // Done again over what it now holds, a refused change goes through.
        if (!c.refusal.isEmpty() && QByteArray(c.what).startsWith("replace"))
            QVERIFY2(here.Overwrite(kUnit, x).Ok(), c.what);
    }
}

// Three lock files in turn: held by this program, held by another living one for some time, and
// left by one that is gone. The first two refuse the change and leave the file as it was, the
// third is replaced.
void PresetsTest::lockHeldOrLeftBehind()
{
    PresetStore store(path_, kShortLockWait);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    const QByteArray before = FileContents(path_);
    const QString lockPath = path_ + QStringLiteral(".lock");
    {
        // Held by a living program (this one): refused with the reason.
        QLockFile held(lockPath);
        // Taken through a second lock object in the same process. The store's own lock is a
        // separate object, so it meets this one as it would meet another program's.
        QVERIFY(held.tryLock(0));
        const PresetResult result = store.Save(kUnit, Make(QStringLiteral("B"), {}));
        // The message has to name the lock file and the time waited, here 100 ms given as 0.1 s,
        // so that the user can tell what is in the way.
        QVERIFY2(result.error.startsWith(QStringLiteral("Could not write ")) && result.error.contains(lockPath)
                && result.error.contains(QStringLiteral("held its lock %1 for over 0.1 s").arg(lockPath)),
            qPrintable(result.error));
        QCOMPARE(FileContents(path_), before);
        QCOMPARE(Names(store, kUnit), QStringList{kShowA.name});
    }
    {
        // Held by a living program for 10 s: not yet stale (30 s), refused.
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        // The layout QLockFile writes: process id, program name, host name, one to a line. The id
        // has to be that of a running process on this host for the lock to count as held.
        WriteFileContents(lockPath,
            QByteArray::number(holder.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n');
        QFile lockFile(lockPath);
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        // A lock's age is taken from the time its file was last changed, so setting that back by
        // 10 s stands in for waiting. The file has to be open for its time to be set.
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
        lockFile.close();
        const PresetResult result = store.Save(kUnit, Make(QStringLiteral("B"), {}));
        // Ended before the checks, because a failed check leaves the function at once.
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(result.error.contains(QStringLiteral("held")), qPrintable(result.error));
        QCOMPARE(FileContents(path_), before);
    }
    // Left behind by a program that has ended: taken over.
    WriteFileContents(lockPath, "2147483646\ncorvane\n\n");
    QVERIFY(store.Save(kUnit, Make(QStringLiteral("B"), {})).Ok());
    // The store took the lock for itself and has to remove the file when it lets go, or the next
    // change would find it.
    QVERIFY(!QFile::exists(lockPath));
}

// Other instances take the lock in turn, each for a moment, for longer in
// all than the wait: a change waiting meanwhile is not refused, as no one
// holder kept the lock that long. (Each new holder's lock file replaces the
// last one's at once, so the waiter finds no moment between them.)
void PresetsTest::lockWaitCountsFromTheHolder()
{
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    const QString lockPath = path_ + QStringLiteral(".lock");
    QProcess holder; // a live program the lock files name
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    // All turns write these same bytes, with the same process id. That one holder has followed
    // another therefore cannot be told from what the lock file says, only from its being a
    // different file.
    const QByteArray contents
        = QByteArray::number(holder.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    WriteFileContents(lockPath, contents);
    // Fifty turns of 50 ms make at least 2.5 s in all, against a wait of 1 s below. A wait counted
    // from its start would give up long before the last turn; one counted from the current holder
    // never gets near its limit.
    std::thread others([&] {
        for (int turn = 0; turn < 50; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Written in full under another name and then renamed over the lock file, so the
            // waiter sees the old holder or the new one, not an empty or half-written file.
            const QString next = lockPath + QStringLiteral(".next");
            QFile file(next);
            if (file.open(QIODevice::WriteOnly))
                file.write(contents);
            file.close();
            ::rename(QFile::encodeName(next).constData(), QFile::encodeName(lockPath).constData());
        }
        QFile::remove(lockPath); // the last one lets go
    });
    // Uses the lock directly, without a store, so that nothing but the waiting is tested. Lock
    // returns an empty text once it has the lock, otherwise the reason.
    ConfigFileLock waiting(path_);
    const QString why = waiting.Lock(std::chrono::milliseconds(1000));
    // Joined before the check. A failed check returns from the function, and destroying a thread
    // that has not been joined ends the whole program.
    others.join();
    holder.kill();
    holder.waitForFinished();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void PresetsTest::notARegularFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString& kind : {QStringLiteral("FIFO"), QStringLiteral("folder"), QStringLiteral("device")})
        QTest::newRow(qPrintable(kind)) << kind;
}

// A FIFO, a folder or a device in place of the presets file (at start, or
// after the store read a good file): never waited on, never moved aside or
// written over; the store holds none and changes nothing until a regular
// file (or none) is there again. Import from one and export to one refused.
void PresetsTest::notARegularFileIsLeftAlone()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    const QString script = dir_->filePath(QStringLiteral("script.sh"));
    // The second turn begins with the object of the first still in place. It is cleared away and a
    // good preset saved, so that the store has something in memory that it must then give up.
    for (const bool atStart : {true, false}) {
        PresetStore store(path_);
        if (!atStart) {
            // Two calls because the object may be a folder, which QFile::remove does not delete.
            // The one that does not apply has no effect.
            QFile::remove(path_);
            QDir(path_).removeRecursively();
            store.Load();
            QVERIFY(store.Save(kUnit, kShowA).Ok());
        }
        QVERIFY(PutNotAConfigFile(kind, path_, script));
        // Opening a FIFO for reading waits until someone writes to it, so the store has to find
        // out what sort of file it is before it opens it. If it did not, this line would hang.
        const QString message = store.Load();
        QVERIFY2(message.contains(QStringLiteral("is left as it is: it is a ")), qPrintable(message));
        QVERIFY(store.Units().isEmpty());
        QVERIFY(store.KeptPath().isEmpty());
        const PresetResult saved = store.Save(kUnit, kShowA);
        // A change is refused with the very text that Load gave, so the user reads one explanation
        // and not two.
        QCOMPARE(saved.error, message);
        QCOMPARE(KindAt(path_), kind);
        // Import and export get the same treatment as the store's own file. The kind is compared
        // again after them, as an export that wrote a new file and renamed it would have replaced
        // the object.
        QVERIFY(!store.PlanImport(path_).error.isEmpty());
        QVERIFY(!store.Export(path_).Ok());
        QCOMPARE(KindAt(path_), kind);
    }
    // Gone again: the store goes on.
    QFile::remove(path_);
    QDir(path_).removeRecursively();
    PresetStore store(path_);
    QCOMPARE(store.Load(), QString());
    QVERIFY(store.Save(kUnit, kShowA).Ok());
}

// A presets file that is a link (a dotfile manager's): read and written as
// the file it points to, the link kept; a link to a file that is no presets
// file is moved aside, the file it points to untouched.
void PresetsTest::linkedFileIsReadAndWrittenThrough()
{
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    const QString target = dir_->filePath(QStringLiteral("dotfiles-presets.json"));
    {
        // Written through a store on the target itself, so the file is a valid one before there is
        // a link to it.
        PresetStore writer(target);
        writer.Load();
        QVERIFY(writer.Save(kUnit, kShowA).Ok());
    }
    QVERIFY(QFile::link(target, path_));
    PresetStore store(path_);
    QCOMPARE(store.Load(), QString());
    QCOMPARE(store.Presets(kUnit), QList<Preset>{kShowA});
    QVERIFY(store.Save(kUnit, Make(QStringLiteral("B"), {})).Ok());
    // A new file renamed over the link would replace the link and leave the target with the old
    // content. The store therefore has to find the target and replace that.
    QVERIFY(QFileInfo(path_).isSymLink());
    PresetStore reread(target);
    reread.Load();
    QCOMPARE(Names(reread, kUnit), (QStringList{kShowA.name, QStringLiteral("B")}));

    const QString script = dir_->filePath(QStringLiteral("script.sh"));
    // Puts a link to a script where the presets file was. The script's path is passed in so that
    // its content can be compared at the end.
    QVERIFY(PutNotAConfigFile(QStringLiteral("script"), path_, script));
    PresetStore linked(path_);
    const QString message = linked.Load();
    QVERIFY2(message.contains(linked.KeptPath()) && !linked.KeptPath().isEmpty(), qPrintable(message));
    // What was moved is the link. Moving the file it points to would take the script away from
    // whoever uses it.
    QVERIFY(QFileInfo(linked.KeptPath()).isSymLink());
    QCOMPARE(FileContents(script), kScript);
}

void PresetsTest::watchSeesAnotherInstancesChange()
{
    PresetStore watching(path_);
    watching.Load();
    // Called after Load, so the changes reported from here on are measured against what the store
    // has read.
    watching.Watch();
    QSignalSpy changed(&watching, &PresetStore::changed);
    PresetStore other(path_);
    other.Load();
    QVERIFY(other.Save(kUnit, kShowA).Ok());
    // Notice of a changed file arrives through the event loop, which this macro keeps running
    // while it checks again. The 10 s are an upper limit for slow machines; it goes on as soon as
    // the values agree.
    QTRY_COMPARE_WITH_TIMEOUT(watching.Presets(kUnit), QList<Preset>{kShowA}, 10000);
    QVERIFY(!changed.isEmpty());
    // Replaced by a rename again: still followed.
    QVERIFY(other.Rename(kUnit, kShowA.name, QStringLiteral("Show B")).Ok());
    QTRY_COMPARE_WITH_TIMEOUT(Names(watching, kUnit), QStringList{QStringLiteral("Show B")}, 10000);

    // A bad file written meanwhile: kept aside, and said.
    QSignalSpy problems(&watching, &PresetStore::fileProblem);
    WriteFileContents(path_, "garbage");
    QTRY_VERIFY_WITH_TIMEOUT(!problems.isEmpty(), 10000);
    QVERIFY(problems.first().first().toString().contains(watching.KeptPath()));
    QVERIFY(watching.Units().isEmpty());
}

void PresetsTest::badFileIsMovedAside_data()
{
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("not valid") << false;
    // A row for root would fail for the wrong reason: root could read the file despite its
    // permissions.
    if (::geteuid() != 0) // root reads any file
        QTest::newRow("unreadable") << true;
}

void PresetsTest::badFileIsMovedAside()
{
    QFETCH(bool, unreadable);
    const QString folder = QFileInfo(path_).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // Bad files found one after the other: each is kept, none replaced.
    const QList<QByteArray> corrupt
        = {R"({"version": 1, "units": {"A": [{"name": "X", "rou)", "second bad file", "third bad file"};
    QStringList kept;
    for (const QByteArray& bytes : corrupt) {
        WriteFileContents(path_, bytes);
        // Takes away the right to read but not the means to move: renaming depends on the folder's
        // permissions, not on the file's. The store must keep the file although it cannot tell
        // what is in it.
        if (unreadable)
            QVERIFY(QFile::setPermissions(path_, QFileDevice::WriteOwner));

        PresetStore store(path_);
        const QString message = store.Load();
        QVERIFY(store.KeptPath().startsWith(path_ + QStringLiteral(".bad-")));
        QVERIFY2(message.contains(store.KeptPath()), qPrintable(message));
        QVERIFY(!message.contains(QLatin1Char('\n')));
        // The three are found quickly one after the other, often within one second, so a name made
        // from the time alone would be taken already.
        QVERIFY(!kept.contains(store.KeptPath()));
        kept << store.KeptPath();
        QVERIFY(store.Units().isEmpty());
        QVERIFY(!QFile::exists(path_));
    }
    for (int i = 0; i < corrupt.size(); ++i) {
        // Makes the kept files readable again, since moving them kept the permissions set above.
        QFile::setPermissions(kept[i], QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(FileContents(kept[i]), corrupt[i]);
    }

    // The store goes on from empty; the kept files stay as they were.
    PresetStore store(path_);
    // The last Load moved the bad file away, so this one finds no file and has nothing to report.
    QCOMPARE(store.Load(), QString());
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    QCOMPARE(FileContents(kept.first()), corrupt.first());
    // Three kept files and the new presets file make four. A lock file or a kept copy too many
    // would raise the count.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), corrupt.size() + 1);
    PresetStore reread(path_);
    QCOMPARE(reread.Load(), QString());
    QCOMPARE(reread.Presets(kUnit), QList<Preset>{kShowA});
}

void PresetsTest::badFileFoundByAChangeIsKeptToo()
{
    // Another program leaves a bad file after this store read a good one.
    PresetStore store(path_);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    WriteFileContents(path_, "left by hand");
    // The save reads the file again under the lock before changing it, and it is there that the
    // bad content is found. The save is given up, because the presets it was to be added to are
    // gone from the file.
    const PresetResult result = store.Save(kUnit, Make(QStringLiteral("B"), {}));
    QVERIFY(!result.Ok());
    QVERIFY2(result.error.contains(QStringLiteral("nothing was changed")), qPrintable(result.error));
    QVERIFY2(!store.KeptPath().isEmpty() && result.error.contains(store.KeptPath()), qPrintable(result.error));
    QCOMPARE(FileContents(store.KeptPath()), QByteArray("left by hand"));
    // Show A is dropped from memory as well. If it stayed, the store would show a preset that the
    // file no longer has.
    QVERIFY(store.Units().isEmpty()); // as the file now is: none
    QVERIFY(store.Save(kUnit, kShowA).Ok()); // and changes go on
}

// A bad file read while another program holds the lock and writes a good
// one: read again under the lock, and the good one is neither moved aside
// nor lost.
void PresetsTest::goodFileWrittenWhileWaitingIsNotMoved()
{
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    const QByteArray good = presets_file::Serialize({{kUnit, {kShowA}}});
    WriteFileContents(path_, "half written");
    QLockFile held(path_ + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    // Plays the other program. It closes the file before it lets go of the lock, so that by the
    // time the store gets in, the good content is complete.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(good);
        file.close();
        held.unlock();
    });
    // Uses the normal lock wait, not the short one: it has to outlast the 300 ms the other thread
    // takes, or Load would give up and report the bad file.
    PresetStore store(path_);
    const QString message = store.Load();
    // Joined before the checks, which may return early. The thread uses the lock and the good
    // content of this function.
    writer.join();
    QCOMPARE(message, QString());
    QVERIFY(store.KeptPath().isEmpty());
    QCOMPARE(store.Presets(kUnit), QList<Preset>{kShowA});
    QCOMPARE(FileContents(path_), good);
}

// A name a kept file would take is a link (dangling, or to another file):
// the link stays, and the kept file takes the next name.
void PresetsTest::keptFileNeverReplacesALink()
{
    QVERIFY(QDir().mkpath(QFileInfo(path_).absolutePath()));
    const QString elsewhere = dir_->filePath(QStringLiteral("elsewhere"));
    QStringList links;
    const QDateTime now = QDateTime::currentDateTime();
    // The name of a kept file holds the time to the second. Links for now and the two seconds
    // after it mean that the name is taken in whichever of these seconds Load runs.
    for (int second = 0; second <= 2; ++second) {
        const QString stem
            = path_ + QStringLiteral(".bad-") + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY(QFile::link(elsewhere, stem)); // dangling
        links << stem;
    }
    WriteFileContents(path_, "bad");
    PresetStore store(path_);
    QVERIFY(!store.Load().isEmpty());
    // With the plain name taken, a number is added, starting at .1. A check that follows links
    // would call a dangling one absent and the name free.
    QVERIFY2(store.KeptPath().endsWith(QStringLiteral(".1")), qPrintable(store.KeptPath()));
    QCOMPARE(FileContents(store.KeptPath()), QByteArray("bad"));
    // A link that exists as a link but leads to nothing is still the dangling one made above.
    for (const QString& link : links)
        QVERIFY2(QFileInfo(link).isSymLink() && !QFileInfo::exists(link), qPrintable(link));
    // Writing to the link would have created the file it points to.
    QVERIFY(!QFileInfo::exists(elsewhere));
}

void PresetsTest::badFileThatCannotBeMovedIsKept_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("lock held") << false;
    if (::geteuid() != 0) // root writes in any folder
        QTest::newRow("read-only folder") << true;
}

void PresetsTest::badFileThatCannotBeMovedIsKept()
{
    // The file cannot be moved aside: its lock is held by a living program
    // (this one), or nothing can be created or renamed in its folder.
    QFETCH(bool, readOnlyFolder);
    const QString folder = QFileInfo(path_).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    WriteFileContents(path_, "not JSON");
    QLockFile held(path_ + QStringLiteral(".lock"));
    // One obstacle per row, so that each is shown to be enough by itself. In the other row the
    // lock is free.
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    else
        QVERIFY(held.tryLock(0));
    PresetStore store(path_, kShortLockWait);
    const QString message = store.Load();
    const PresetResult saved = store.Save(kUnit, kShowA);
    // Undone before the checks in both rows, as a failed check would otherwise leave a folder that
    // cannot be deleted. Unlocking a lock that was never taken does nothing.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    held.unlock();
    QVERIFY2(message.contains(path_) && message.contains(QStringLiteral("not JSON")), qPrintable(message));
    // While the bad file is still in place the store stays blocked, and both Blocked() and a
    // refused save give the message from Load.
    QCOMPARE(store.Blocked(), message);
    QVERIFY(store.KeptPath().isEmpty());
    QVERIFY(store.Units().isEmpty());
    QCOMPARE(saved.error, message); // the file is never overwritten
    QCOMPARE(FileContents(path_), QByteArray("not JSON"));
}

void PresetsTest::failedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    // A file size limit fails the write of the new file half way; as root too.
    QTest::newRow("write fails") << false;
    if (::geteuid() != 0) // root writes in any folder
        QTest::newRow("read-only folder") << true;
}

void PresetsTest::failedWriteLeavesTheOldFile()
{
    QFETCH(bool, readOnlyFolder);
    PresetStore store(path_);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    const QByteArray before = FileContents(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    const QString exportPath = dir_->filePath(QStringLiteral("export.json"));
    QList<PresetResult> results;
    {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // The limit as it was, needed to put it back. Only the soft value is lowered below, as a
        // process may raise that again without special rights.
        const rlimit unlimited = limit;
        // Going over the limit sends this signal, which by default ends the process. When it is
        // ignored the write fails with an error instead, which is what the store has to deal with.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (readOnlyFolder) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // Sixteen bytes are fewer than any presets file has, even one without units, so
            // neither the save nor the removal can write its new file in full.
            limit.rlim_cur = 16;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        results << store.Save(kUnit, Make(QStringLiteral("B"), {})) << store.Remove(kUnit, kShowA.name);
        // The export goes to the parent folder, which stays writable in the other row, so there it
        // would succeed.
        if (!readOnlyFolder)
            results << store.Export(exportPath);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        // Limit, signal and permissions are put back before the results are checked. The limit
        // holds for the whole process and would also cut off a test log written to a file.
        std::signal(SIGXFSZ, oldHandler);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    for (const PresetResult& result : results) {
        QVERIFY(!result.Ok());
        QVERIFY2(result.error.startsWith(QStringLiteral("Could not write ")), qPrintable(result.error));
    }
    QCOMPARE(FileContents(path_), before);
    QCOMPARE(store.Presets(kUnit), QList<Preset>{kShowA}); // memory agrees with the file
    QVERIFY(!QFile::exists(exportPath));
    // Hidden files are listed too, so a temporary file left by the failed write would show, as
    // would a lock file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("presets.json")});
}

void PresetsTest::invalidFilesAreRejected_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // part of the message

    // Wraps the text of one or more presets in an otherwise valid file under unit U1, so that the
    // one fault in a row is the one inside. Messages then give the place as units."U1"[0] and so
    // on.
    const auto preset
        = [](const QByteArray& inside) { return QByteArray(R"({"version": 1, "units": {"U1": [)") + inside + "]}}"; };
    const QByteArray routes = R"("routes": [1, 2, 3, 4, 5, 6, 7, 8])";
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1,") << "not JSON";
    QTest::newRow("a list") << QByteArray("[]") << "not a JSON object";
    QTest::newRow("version 2") << QByteArray(R"({"version": 2, "units": {}})") << "version: 2";
    QTest::newRow("version as text") << QByteArray(R"({"version": "1", "units": {}})") << "version: text";
    QTest::newRow("no version") << QByteArray(R"({"units": {}})") << "version: missing";
    QTest::newRow("unknown key") << QByteArray(R"({"version": 1, "units": {}, "x": 0})") << "unknown key \"x\"";
    QTest::newRow("units a list") << QByteArray(R"({"version": 1, "units": []})") << "units: a list";
    QTest::newRow("empty unit id") << QByteArray(R"({"version": 1, "units": {"": []}})") << "unit id";
    QTest::newRow("presets an object") << QByteArray(R"({"version": 1, "units": {"U1": {}}})")
                                       << "units.\"U1\": an object";
    QTest::newRow("preset a number") << preset("3") << "units.\"U1\"[0]: a number";
    QTest::newRow("no name") << preset("{" + routes + "}") << "[0].name: missing";
    QTest::newRow("name a number") << preset("{\"name\": 5, " + routes + "}") << "[0].name: a number";
    QTest::newRow("empty name") << preset("{\"name\": \"\", " + routes + "}") << "[0].name: the name is empty";
    QTest::newRow("65 characters") << preset("{\"name\": \"" + QByteArray(65, 'x') + "\", " + routes + "}")
                                   << "longer than 64";
    QTest::newRow("control character") << preset("{\"name\": \"a\\nb\", " + routes + "}") << "control character";
    // The double backslash hands the escape to the JSON parser, so the name is checked after it
    // has been decoded. The raw file holds plain ASCII and would show nothing.
    QTest::newRow("right-to-left override") << preset("{\"name\": \"a\\u202eb\", " + routes + "}")
                                            << "[0].name: the name holds a character that changes the text's direction";
    // An ideographic space followed by an ordinary one: white space other than the ASCII kind
    // counts too.
    QTest::newRow("only spaces") << preset("{\"name\": \"\\u3000 \", " + routes + "}")
                                 << "[0].name: the name is only white space";
    QTest::newRow("lone surrogate") << preset("{\"name\": \"\\ud800\", " + routes + "}") << "[0].name";
    // Names must differ within a unit. The second of the two is reported, hence index 1.
    QTest::newRow("same name twice") << preset("{\"name\": \"A\", " + routes + "}, {\"name\": \"A\", " + routes + "}")
                                     << "[1].name: \"A\" is the name of another";
    QTest::newRow("unknown preset key") << preset("{\"name\": \"A\", " + routes + ", \"take\": true}")
                                        << "[0]: unknown key \"take\"";
    QTest::newRow("no routes") << preset(R"({"name": "A"})") << "[0].routes: missing";
    QTest::newRow("routes an object") << preset(R"({"name": "A", "routes": {}})") << "[0].routes: an object";
    QTest::newRow("7 routes") << preset(R"({"name": "A", "routes": [1, 2, 3, 4, 5, 6, 7]})") << "7 entries";
    QTest::newRow("9 routes") << preset(R"({"name": "A", "routes": [1, 2, 3, 4, 5, 6, 7, 8, 0]})") << "9 entries";
    // The file allows 0 to 8, with 0 for disconnected, so 9 and -1 are the nearest values outside
    // on either side.
    QTest::newRow("input 9") << preset(R"({"name": "A", "routes": [1, 2, 3, 4, 5, 6, 7, 9]})") << "routes[7]: 9";
    QTest::newRow("input -1") << preset(R"({"name": "A", "routes": [-1, 2, 3, 4, 5, 6, 7, 8]})") << "routes[0]: -1";
    QTest::newRow("input 1.5") << preset(R"({"name": "A", "routes": [1.5, 2, 3, 4, 5, 6, 7, 8]})") << "routes[0]: 1.5";
    QTest::newRow("input as text") << preset(R"({"name": "A", "routes": ["1", 2, 3, 4, 5, 6, 7, 8]})")
                                   << "routes[0]: text";
    QTest::newRow("input true") << preset(R"({"name": "A", "routes": [true, 2, 3, 4, 5, 6, 7, 8]})")
                                << "routes[0]: true or false";
    // QJsonDocument keeps one of a repeated key: the other's presets would go.
    const QByteArray a = "[{\"name\": \"A\", " + routes + "}]";
    QTest::newRow("same unit twice") << QByteArray(
        R"({"version": 1, "units": {"U1": )" + a + R"(, "U1": [], "U2": []}})")
                                     << "units: the key \"U1\" is there twice";
    QTest::newRow("same unit, escaped") << QByteArray(R"({"version": 1, "units": {"U1": )" + a + R"(, "\u00551": )" + a
        + "}}") << "units: the key \"U1\" is there twice";
    QTest::newRow("version twice") << QByteArray(R"({"version": 1, "units": {}, "version": 1})")
                                   << "the key \"version\" is there twice";
    QTest::newRow("name twice in a preset") << preset("{\"name\": \"A\", \"name\": \"B\", " + routes + "}")
                                            << "units.\"U1\"[0]: the key \"name\" is there twice";
    // The padding makes the file a little over 5 MiB (5 << 20 = 5242880 spaces). It also has an
    // unknown key, but the message must be about the size.
    QTest::newRow("too big") << QByteArray(R"({"version": 1, "units": {}, "pad": ")") + QByteArray(5 << 20, ' ') + "\"}"
                             << "larger than";
}

// Takes each bad file through the three ways it can come in: the parser, an import and the store's
// own Load. The reason has to reach the user by all of them.
void PresetsTest::invalidFilesAreRejected()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);

    const presets_file::Parsed parsed = presets_file::Parse(file);
    QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
    // Nothing of a bad file is handed on, also where another unit or preset in it is fine.
    QVERIFY(parsed.units.isEmpty());

    // Imported: refused, nothing changes. Loaded: moved aside, the store empty.
    PresetStore store(path_);
    store.Load();
    QVERIFY(store.Save(kUnit, kShowA).Ok());
    const QString imported = dir_->filePath(QStringLiteral("import.json"));
    WriteFileContents(imported, file);
    const ImportPlan plan = store.PlanImport(imported);
    QVERIFY(plan.error.contains(reason));
    QVERIFY(!store.ApplyImport(plan, nullptr).Ok());
    QCOMPARE(store.Presets(kUnit), QList<Preset>{kShowA});
    // The same file now serves as a store's own. This comes last because Load moves it aside,
    // after which it could not be imported.
    PresetStore loaded(imported);
    QVERIFY(loaded.Load().contains(reason));
    QVERIFY(loaded.Units().isEmpty());
}

void PresetsTest::salvoSendsOnlyTheDifferences_data()
{
    QTest::addColumn<Routing>("current");
    QTest::addColumn<Preset>("preset");
    QTest::addColumn<QList<SalvoRoute>>("salvo");

    // Output n gets input n, so an entry equal to its own index means no change in the rows below.
    const Routing straight{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("the same routing") << straight << Make(QStringLiteral("p"), {0, 1, 2, 3, 4, 5, 6, 7})
                                      << QList<SalvoRoute>{};
    QTest::newRow("all leave") << straight << Make(QStringLiteral("p"), {}) << QList<SalvoRoute>{};
    // Each route is a pair of output and input. All eight differ here, and they come in ascending
    // order of output.
    QTest::newRow("every output, in order")
        << straight << Make(QStringLiteral("p"), {7, 6, 5, 4, 3, 2, 1, 0})
        << QList<SalvoRoute>{{0, 7}, {1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}, {7, 0}};
    // Output 1 goes from 1 to 0 and output 7 from 7 to 0, so both are sent. Output 3 is asked for
    // what it has and is skipped, as are the outputs left alone.
    QTest::newRow("leave skips a difference")
        << straight << Make(QStringLiteral("p"), {L, 0, L, 3, L, L, L, 0}) << QList<SalvoRoute>{{1, 0}, {7, 0}};
    // Outputs 0 and 2 are cut off, which is sent as a route from F. Output 1 keeps input 1.
    QTest::newRow("disconnects") << straight << Make(QStringLiteral("p"), {F, 1, F, L, L, L, L, L})
                                 << QList<SalvoRoute>{{0, F}, {2, F}};
    // Any value outside 0..7 is no source, as the routing model reads it.
    QTest::newRow("free already") << Routing{F, 0xFF, 8, -7, 0, 0, 0, 0}
                                  << Make(QStringLiteral("p"), {F, F, F, F, F, L, L, L}) << QList<SalvoRoute>{{4, F}};
    // Output 2 goes from no source to input 0. The two must not be taken for the same, though the
    // file writes no source as 0.
    QTest::newRow("free to routed") << Routing{F, F, F, F, F, F, F, F}
                                    << Make(QStringLiteral("p"), {L, L, 0, L, L, L, L, 7})
                                    << QList<SalvoRoute>{{2, 0}, {7, 7}};
}

void PresetsTest::salvoSendsOnlyTheDifferences()
{
    QFETCH(Routing, current);
    QFETCH(Preset, preset);
    QFETCH(QList<SalvoRoute>, salvo);
    QCOMPARE(SalvoFor(current, preset), salvo);
}

// DefaultPath has to follow XDG_CONFIG_HOME as it is when called, and add the folder and file name
// to it. No store is created, so nothing is written there.
void PresetsTest::defaultFileIsInTheConfigurationFolder()
{
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    QCOMPARE(PresetStore::DefaultPath(), dir_->filePath(QStringLiteral("corvane/presets.json")));
    qunsetenv("XDG_CONFIG_HOME");
}

// Runs the tests without a graphical application, so no display is needed. There is still an event
// loop, which the watch test depends on.
QTEST_GUILESS_MAIN(PresetsTest)
#include "test_presets.moc"
