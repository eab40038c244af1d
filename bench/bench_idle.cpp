// bench_idle: what an idle panel with its unit attached costs the machine,
// for three programs in the same run, one after the other:
//
//   idle_wakeups_per_s, idle_cpu_pct, idle_threads
//       corvane over the serial transport, on a port named with --port: a
//       pseudo-terminal with the simulated unit at its far end (PtyUnit, in
//       this process, which is not measured).
//   ftdi_idle_wakeups_per_s, ftdi_idle_cpu_pct
//       The same program over the libftdi1 transport, its chip emulated the way
//       a real one behaves at the 1 ms latency timer: every read is answered
//       after 1 ms with a packet of status bytes only (bench_idle_ftdi_corvane).
//   demo_idle_wakeups_per_s, demo_idle_cpu_pct
//       corvane-demo, the simulated unit inside the program.
//
// Wake-ups: context switches, voluntary and not, of all the process's
// threads (/proc/PID/task/*/status), a second. CPU: the threads' time on a
// CPU (/proc/PID/task/*/schedstat) as a share of one core. Each program runs
// on Qt's offscreen platform, gets kSettle to open its unit and exchange the
// status, and is measured over kWindow with nothing happening; then it is
// ended with SIGTERM. The trace is on, so that the run can tell the unit was
// opened (idle, it writes nothing).

#include "sim/pty_unit.h"
#include "sim/simulated_unit.h"
#include "smoke.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

const std::chrono::seconds kSettle{bench::Rounds(3, 1)};
const std::chrono::seconds kWindow{bench::Rounds(10, 1)};

struct ThreadCounts {
    long long switches = 0;
    long long cpuNs = 0;
};

// Every thread of `pid` now, by thread id.
std::map<int, ThreadCounts> Sample(qint64 pid)
{
    std::map<int, ThreadCounts> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadCounts counts;
        std::ifstream status((tasks + QLatin1Char('/') + tid + QStringLiteral("/status")).toStdString());
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                counts.switches += std::stoll(line.substr(line.find(':') + 1));
        }
        std::ifstream schedstat((tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat")).toStdString());
        schedstat >> counts.cpuNs;
        threads[tid.toInt()] = counts;
    }
    return threads;
}

struct Idle {
    double wakeupsPerS = 0;
    double cpuPct = 0;
    std::size_t threads = 0;
};

// Runs this process's event loop for `d`.
void Wait(Clock::duration d)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(d), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `program`, lets it settle, measures it idle; false on failure.
bool Measure(const char* name, const QString& program, const QStringList& arguments, Idle* idle,
    const std::function<bool()>& unitReached = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.link=true"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_idle: %s did not start\n", name);
        return false;
    }
    // The event loop runs meanwhile: the simulated unit at the far end of the
    // pseudo-terminal answers on its timers in this thread.
    Wait(kSettle);

    const auto before = Sample(process.processId());
    const auto from = Clock::now();
    Wait(kWindow);
    const auto after = Sample(process.processId());
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();

    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString trace = QString::fromLocal8Bit(process.readAllStandardError());
    if (!trace.contains(QStringLiteral("device opened:")) || (unitReached && !unitReached())) {
        std::fprintf(stderr, "bench_idle: %s did not reach its unit:\n%s\n", name, qPrintable(trace));
        return false;
    }

    long long switches = 0;
    long long cpuNs = 0;
    for (const auto& [tid, counts] : after) {
        const auto it = before.find(tid);
        const ThreadCounts start = it == before.end() ? ThreadCounts{} : it->second;
        switches += counts.switches - start.switches;
        cpuNs += counts.cpuNs - start.cpuNs;
    }
    idle->wakeupsPerS = static_cast<double>(switches) / seconds;
    idle->cpuPct = static_cast<double>(cpuNs) / (seconds * 1e9) * 100.0;
    idle->threads = after.size();
    return true;
}

void Print(const char* prefix, const Idle& idle)
{
    std::printf("%sidle_wakeups_per_s %.1f\n", prefix, idle.wakeupsPerS);
    std::printf("%sidle_cpu_pct %.3f\n", prefix, idle.cpuPct);
    std::printf("%sidle_threads %zu\n", prefix, idle.threads);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());

    Idle demo, serial, ftdi;
    if (!Measure("corvane-demo", QStringLiteral(CORVANE_DEMO_PATH), {}, &demo))
        return 1;

    SimulatedUnit unit;
    unit.SetReplyDelay(std::chrono::milliseconds(3));
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    PtyUnit line(unit, folder.path().toStdString() + "/corvane-bench-unit-" + std::to_string(::getpid()));
    if (!line.Attach()) {
        std::fprintf(stderr, "bench_idle: no pseudo-terminal\n");
        return 1;
    }
    if (!Measure("corvane (serial)", QStringLiteral(CORVANE_PATH),
            {QStringLiteral("--port"), QString::fromStdString(line.Path())}, &serial,
            [&] { return unit.ReceivedCount(kAck) > 0; }))
        return 1;

    if (!Measure("corvane (libftdi1)", QStringLiteral(BENCH_IDLE_FTDI_CORVANE_PATH), {}, &ftdi))
        return 1;

    std::printf(
        "# bench_idle: %lld s idle after %lld s to settle, offscreen; threads: serial %zu, libftdi1 %zu, demo %zu\n",
        static_cast<long long>(kWindow.count()), static_cast<long long>(kSettle.count()), serial.threads, ftdi.threads,
        demo.threads);
    Print("", serial);
    Print("ftdi_", ftdi);
    Print("demo_", demo);
    return 0;
}
