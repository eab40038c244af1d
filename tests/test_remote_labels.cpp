// Port names kept per unit in the settings file: defaults, saving every
// change, loading a unit's names when it comes, and stored names that are
// not usable.

#include "remote/label_store.h"
#include "remote/routing_model.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane::remote;

namespace {

QStringList Names(const RoutingModel& model, PortKind kind)
{
    const auto& labels = model.CurrentLabels(kind);
    return QStringList(labels.begin(), labels.end());
}

QStringList Defaults(PortKind kind)
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << RoutingModel::DefaultLabel(kind, i);
    return names;
}

} // namespace

class RemoteLabelsTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void namesKeptPerUnit();
    void unusableStoredNamesFallBack();
    void changesReachTheFileWhileRunning();
    void changesBeforeAnyUnitAreNotStored();
    void defaultFileIsInTheConfigurationFolder();

private:
    std::unique_ptr<QTemporaryDir> dir_;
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
    const QString unitB = QStringLiteral("FT");
    const QString film = QStringLiteral("Kamera Süd 🎥");
    {
        RoutingModel model;
        LabelStore store(model, path_);
        model.SetDevicePresent(true, unitA);
        QCOMPARE(Names(model, PortKind::Input), Defaults(PortKind::Input));
        QVERIFY(model.SetLabels(PortKind::Input, {{0, film}, {7, QStringLiteral("Player, left")}}));
        QVERIFY(model.SetLabel(PortKind::Output, 2, QStringLiteral("Recorder")));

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
    QCOMPARE(labels.at(0).at(1).value<QList<int>>(), (QList<int>{0, 7}));

    model.SetDevicePresent(true, unitB);
    QCOMPARE(model.Label(PortKind::Input, 0), QStringLiteral("B camera"));
    QCOMPARE(model.Label(PortKind::Output, 2), QStringLiteral("Output 3"));
}

void RemoteLabelsTest::unusableStoredNamesFallBack()
{
    {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[unit-X7]\n"
                   "input1=Good name\n"
                   "input2="
            + QByteArray(65, 'x')
            + "\n"
              "input3=\"tab\\there\"\n"
              "input4=\n"
              "input5=one, two\n"
              "output8=@ByteArray(raw)\n");
    }
    RoutingModel model;
    LabelStore store(model, path_);
    const auto warns
        = [](const char* what) { QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromLatin1(what))); };
    warns(R"(\[unit-X7\] input2 is longer than 64 characters; using "Input 2")");
    warns(R"(\[unit-X7\] input3 holds a control character; using "Input 3")");
    warns(R"(\[unit-X7\] input4 is empty; using "Input 4")");
    warns(R"(\[unit-X7\] input5 is not a name; using "Input 5")");
    warns(R"(\[unit-X7\] output8 is not a name; using "Output 8")");
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QStringList inputs = Defaults(PortKind::Input);
    inputs[0] = QStringLiteral("Good name");
    QCOMPARE(Names(model, PortKind::Input), inputs);
    QCOMPARE(Names(model, PortKind::Output), Defaults(PortKind::Output));

    // Names that are not usable never reach the model or the file.
    QVERIFY(!model.SetLabels(PortKind::Input, {{1, QStringLiteral("fine")}, {2, QStringLiteral("a\nb")}}));
    QVERIFY(!model.SetLabel(PortKind::Input, 8, QStringLiteral("fine")));
    QCOMPARE(Names(model, PortKind::Input), inputs);
}

void RemoteLabelsTest::changesReachTheFileWhileRunning()
{
    RoutingModel model;
    LabelStore store(model, path_);
    model.SetDevicePresent(true, QStringLiteral("X7"));
    QVERIFY(model.SetLabel(PortKind::Output, 3, QStringLiteral("Recorder")));
    QVERIFY(model.SetLabel(PortKind::Output, 4, QStringLiteral("Monitor")));
    const auto stored
        = [&](const char* key) { return QSettings(path_, QSettings::IniFormat).value(QLatin1String(key)); };
    QTRY_COMPARE_WITH_TIMEOUT(stored("unit-X7/output4"), QVariant(QStringLiteral("Recorder")), 10000);
    QCOMPARE(stored("unit-X7/output5"), QVariant(QStringLiteral("Monitor")));
}

void RemoteLabelsTest::changesBeforeAnyUnitAreNotStored()
{
    {
        RoutingModel model;
        LabelStore store(model, path_);
        QVERIFY(model.SetLabel(PortKind::Input, 0, QStringLiteral("Nobody's")));
    }
    RoutingModel model;
    LabelStore store(model, path_);
    model.SetDevicePresent(true, QString());
    QCOMPARE(model.Label(PortKind::Input, 0), QStringLiteral("Input 1"));
}

void RemoteLabelsTest::defaultFileIsInTheConfigurationFolder()
{
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    const QString path = LabelStore::DefaultSettingsPath();
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(path, dir_->filePath(QStringLiteral("corvane/port-names.ini")));
}

QTEST_GUILESS_MAIN(RemoteLabelsTest)
#include "test_remote_labels.moc"
