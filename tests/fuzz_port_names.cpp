// libFuzzer target: the port-names file (~/.config/corvane/port-names.ini) as
// a person or another program may leave it.
//
// Input: the file's bytes. The store loads the names of unit "FUZZ" from it
// (group [unit-FUZZ]) into a routing model.
//
// Checks that every name the model then holds passes the name rules (a
// stored name that breaks them is replaced by the default), that loading
// leaves the file as it was, and that saving a name then puts it in the
// file where it reads back, leaving another unit's names as they were (or,
// for a file that does not read as names, leaves it as it was).

#include "routing/ini_text.h"
#include "routing/label_store.h"
#include "routing/routing_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace corvane::routing;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_port_names: %s\n", what);
    std::abort();
}

// The store's warnings about bad names are expected here, thousands a second.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_port_names";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;
    static int round = 0;
    static const bool quiet = (qInstallMessageHandler(Quiet), true);
    (void)quiet;

    // A fresh file each time, so that no input meets what another left.
    const QString path = folder.filePath(QStringLiteral("names-%1.ini").arg(round++));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            Fail("cannot write the file");
    }
    RoutingModel model;
    model.SetDevicePresent(true, QStringLiteral("FUZZ"));
    LabelStore store(model, path);
    for (PortKind kind : {PortKind::Input, PortKind::Output}) {
        for (const QString& label : model.CurrentLabels(kind)) {
            if (!RoutingModel::IsValidLabel(label))
                Fail("a name from the file that breaks the name rules");
        }
    }
    const auto readAll = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    if (readAll() != bytes)
        Fail("loading the names changed the file");

    const QString saveName = QStringLiteral("@Fuzz, \"named\" ;=");
    if (!model.SetLabel(PortKind::Input, 0, saveName))
        Fail("the model refused a name");
    store.Flush();
    const QByteArray saved = readAll();
    // A file that does not read as names (a script, say) is never written into.
    if (!ini_text::Problem(bytes).isEmpty() || bytes.size() > LabelStore::kMaxFileBytes) {
        if (saved != bytes)
            Fail("a file that does not read as names was written into");
        QFile::remove(path);
        return 0;
    }
    const QString other = QStringLiteral("unit-OTHER");
    if (ini_text::ReadGroup(saved, QStringLiteral("unit-FUZZ")).value(QStringLiteral("input1")) != saveName)
        Fail("a saved name does not read back");
    if (ini_text::ReadGroup(saved, other) != ini_text::ReadGroup(bytes, other))
        Fail("saving a name changed another unit's names");
    QFile::remove(path);
    return 0;
}
