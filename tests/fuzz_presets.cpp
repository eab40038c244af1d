// libFuzzer target: the presets file (~/.config/corvane/presets.json) as a
// person or another program may leave it, or as a file to import.
//
// Input: the file's bytes.
//
// Checks that what the parser accepts obeys the rules the store keeps
// (names valid by the port-name rules, CheckLabel, and unique within a
// unit, entries in range), that writing it and reading it again gives the
// same presets, and that the store loads
// exactly that, or, for a file the parser refuses, moves it aside unchanged
// and starts empty.
// (A kept copy is removed after each input, so the folder stays small.)

#include "routing/preset_store.h"
#include "routing/text_rules.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace corvane::routing;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_presets: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const presets_file::Parsed parsed = presets_file::Parse(bytes);
    if (parsed.error.isEmpty()) {
        for (auto it = parsed.units.cbegin(); it != parsed.units.cend(); ++it) {
            if (it.key().isEmpty())
                Fail("an empty unit id accepted");
            QStringList names;
            for (const Preset& preset : it.value()) {
                if (!presets_file::CheckPreset(preset).isEmpty())
                    Fail("a preset accepted that the store would refuse");
                if (!preset.name.isValidUtf16() || CheckLabel(preset.name.toStdString()) != LabelProblem::None)
                    Fail("a preset name accepted that the name rules refuse");
                if (names.contains(preset.name))
                    Fail("a name accepted twice in one unit");
                names << preset.name;
            }
        }
        const presets_file::Parsed again = presets_file::Parse(presets_file::Serialize(parsed.units));
        if (!again.error.isEmpty() || again.units != parsed.units)
            Fail("written and read again, the presets differ");
    } else if (parsed.error.contains(QLatin1Char('\n'))) {
        Fail("a message of more than one line");
    }

    const QString path = folder.filePath(QStringLiteral("presets.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            Fail("cannot write the file");
    }
    PresetStore store(path);
    const QString message = store.Load();
    QMap<QString, QList<Preset>> loaded;
    for (const QString& unit : store.Units())
        loaded.insert(unit, store.Presets(unit));
    if (loaded != parsed.units)
        Fail("the store holds other presets than the parser read");
    if (parsed.error.isEmpty() == !message.isEmpty())
        Fail("a message for a good file, or none for a bad one");
    if (parsed.error.isEmpty() != store.KeptPath().isEmpty())
        Fail("a good file moved aside, or a bad one left in place");
    QFile kept(parsed.error.isEmpty() ? path : store.KeptPath());
    if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != bytes)
        Fail("loading changed the file");
    kept.close();
    if (!parsed.error.isEmpty())
        kept.remove(); // the next bad input is kept under the same name again
    return 0;
}
