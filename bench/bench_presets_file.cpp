// bench_presets_file: reading a presets file at the size limit.
//
//   presets_file_bytes, presets_file_presets
//       The file: valid, just under the 4 MiB limit, one unit holding every
//       preset (names "Preset 1" on, all eight routes each), as the store
//       writes it.
//   presets_4mib_json_ms, presets_4mib_parse_ms
//       Qt's JSON parser alone on its bytes (QJsonDocument::fromJson), and
//       the whole parse (presets_file::Parse: that, every check, the
//       presets), median of 5 each.
//   presets_4mib_load_ms
//       PresetStore::Load from the file: read, parsed and held, as an
//       instance does at start and whenever another instance changes the
//       file (the servers wait meanwhile), median of 5.
//   presets_4mib_import_ms
//       Importing the file into a store that holds all of it already
//       (PlanImport, then ApplyImport keeping every stored preset): each
//       name clashes, so every name is looked up; one run.

#include "routing/preset_store.h"
#include "stats.h"
#include "timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using corvane::bench::Clock;
using corvane::bench::Median;
using corvane::bench::Ms;

namespace {

constexpr int kRuns = 5;
constexpr qint64 kLimit = 4 * 1024 * 1024;

int Fail(const char* why)
{
    std::fprintf(stderr, "bench_presets_file: %s\n", why);
    return 1;
}

// The store's own layout of `count` presets of one unit.
QByteArray File(int count)
{
    QMap<QString, QList<routing::Preset>> units;
    QList<routing::Preset>& presets = units[QStringLiteral("A50285BI")];
    for (int i = 0; i < count; ++i) {
        routing::Preset preset;
        preset.name = QStringLiteral("Preset %1").arg(i + 1);
        for (int o = 0; o < routing::kPorts; ++o)
            preset.routes[static_cast<std::size_t>(o)] = (o + i) % routing::kPorts;
        presets.append(preset);
    }
    return routing::presets_file::Serialize(units);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // As many presets as fit under the limit, found from the size of a few.
    const qsizetype perPreset = File(1000).size() / 1000;
    int count = static_cast<int>(kLimit / perPreset);
    QByteArray bytes = File(count);
    while (bytes.size() > kLimit)
        bytes = File(count -= 100);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("presets.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return Fail("could not write the file");
    file.close();
    std::printf("presets_file_bytes %lld\npresets_file_presets %d\n", static_cast<long long>(bytes.size()), count);

    std::vector<double> json, parse, load;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        if (QJsonDocument::fromJson(bytes).isNull())
            return Fail("Qt did not read the file");
        json.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        const routing::presets_file::Parsed parsed = routing::presets_file::Parse(bytes);
        parse.push_back(Ms(Clock::now() - start));
        if (!parsed.error.isEmpty() || parsed.units.first().size() != count)
            return Fail("the file did not parse whole");
        routing::PresetStore store(path);
        start = Clock::now();
        if (!store.Load().isEmpty())
            return Fail("the file did not load");
        load.push_back(Ms(Clock::now() - start));
    }
    std::sort(json.begin(), json.end());
    std::sort(parse.begin(), parse.end());
    std::sort(load.begin(), load.end());
    std::printf("presets_4mib_json_ms %.1f\npresets_4mib_parse_ms %.1f\npresets_4mib_load_ms %.1f\n", Median(json),
        Median(parse), Median(load));

    routing::PresetStore store(path);
    store.Load();
    const auto start = Clock::now();
    const routing::ImportPlan plan = store.PlanImport(path);
    const routing::PresetResult result = store.ApplyImport(plan, [](const QString&, const QString&) { return false; });
    const double import = Ms(Clock::now() - start);
    if (!result.Ok() || plan.clashes.first().size() != count)
        return Fail("the import did not find every clash");
    std::printf("presets_4mib_import_ms %.1f\n", import);
    return 0;
}
