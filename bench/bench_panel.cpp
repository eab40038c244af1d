// bench_panel: start-up time and memory of corvane-demo and of corvane next
// to a bare Qt window of the same size, at the usual scale and at twice it
// (QT_SCALE_FACTOR=2, as on a 4K screen at 200 %), and what one tick of the
// status display repaints.
//
//   startup_ms, bare_startup_ms
//       Process start to the first painted frame on a real X server, median of
//       kRuns launches each, or BENCH_PANEL_RUNS (1 to 99) when set (after one
//       unmeasured warm-up launch each). The
//       clock starts just before the spawn; the frame counts as painted once a
//       top-level window of the program (by title and _NET_WM_PID) is viewable
//       and its pixels differ from what the screen showed there before the
//       launch. Qt's windows have no background of their own, so until the
//       first flush they show the screen beneath. Polled every kPollInterval
//       through Xlib, from this process.
//   peak_rss_mb, bare_peak_rss_mb
//       VmHWM (MiB) kSettleAfterPaint after the first painted frame, median.
//   corvane_startup_ms, corvane_peak_rss_mb
//       The same for corvane on a port named with --port: a pseudo-terminal
//       with the simulated unit at its far end (bench_pty_unit, a process of
//       its own started once), as a unit behind a USB serial adapter.
//   startup_ms_2x, bare_startup_ms_2x, peak_rss_mb_2x, bare_peak_rss_mb_2x,
//   corvane_startup_ms_2x, corvane_peak_rss_mb_2x
//       The same with QT_SCALE_FACTOR=2 for all three programs.
//   tick_repaint_px
//       From bench_tick_repaint (offscreen, in a process of its own).
//
// All three programs are launched the same way, unmodified, under the X server of
// $DISPLAY; without one, a private Xvfb is started and stopped again.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 5;
constexpr int kMaxRuns = 99;
constexpr auto kPollInterval = 2ms;
constexpr auto kFirstFrameTimeout = 15s;
constexpr auto kSettleAfterPaint = 1s;
constexpr auto kExitGrace = 3s;
constexpr int kSampleStep = 4; // every 4th pixel, both ways
constexpr double kChangedFraction = 0.01; // of the samples, for "painted"

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

[[noreturn]] void Die(const std::string& why)
{
    std::fprintf(stderr, "bench_panel: %s\n", why.c_str());
    std::exit(1);
}

// --- Processes ----------------------------------------------------------------

// The environment of the launched programs: ours, with `overrides` (NAME=value)
// replacing any variable of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
            [&](const std::string& o) { return o.compare(0, name.size() + 1, name + "=") == 0; });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// Starts `argv[0]` with stdin from /dev/null and stdout/stderr to the given
// descriptors (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd, int errFd)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        Die("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Starts `args` with its standard output on a pipe and its standard error in
// the file `logPath`; returns its pid and the pipe's reading end.
std::pair<pid_t, int> SpawnReading(
    const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logPath)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        Die("pipe failed");
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(args, env, pipeFds[1], log);
    close(pipeFds[1]);
    if (log >= 0)
        close(log);
    return {pid, pipeFds[0]};
}

// What `fd` gives up to its end, or up to its first line break when
// `firstLine`; closes it.
std::string ReadPipe(int fd, bool firstLine)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
        if (firstLine && out.find('\n') != std::string::npos)
            break;
    }
    close(fd);
    return out;
}

bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM, then SIGKILL if it lingers; always reaped.
void Stop(pid_t pid)
{
    if (Exited(pid))
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kExitGrace;
    while (Clock::now() < deadline) {
        if (Exited(pid))
            return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// VmHWM of a running process, in MiB; negative when unreadable.
double PeakRssMb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            double kb = -1;
            fields >> kb;
            return kb / 1024.0;
        }
    }
    return -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- The X server -----------------------------------------------------------------

int XErrors = 0;

// Windows come and go under our feet; a request about one that is gone is not an error here.
int IgnoreXError(Display*, XErrorEvent*)
{
    ++XErrors;
    return 0;
}

struct ImageDeleter {
    void operator()(XImage* image) const
    {
        if (image)
            XDestroyImage(image);
    }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

class XScreen {
public:
    explicit XScreen(Display* display)
        : dpy_(display)
        , root_(DefaultRootWindow(display))
        , width_(DisplayWidth(display, DefaultScreen(display)))
        , height_(DisplayHeight(display, DefaultScreen(display)))
        , netWmPid_(XInternAtom(display, "_NET_WM_PID", False))
        , netWmName_(XInternAtom(display, "_NET_WM_NAME", False))
        , utf8String_(XInternAtom(display, "UTF8_STRING", False))
    {
        // Launched programs must not inherit the connection.
        fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    }

    // The whole screen as it is now.
    Image Snapshot() const
    {
        return Image(XGetImage(
            dpy_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes, ZPixmap));
    }

    // A top-level window with this title (and, when pid > 0, this _NET_WM_PID),
    // looked for among the root's children and their children (window manager frames).
    Window Find(const std::string& title, pid_t pid) const { return FindUnder(root_, title, pid, 2); }

    bool Viewable(Window w) const
    {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(dpy_, w, &attrs) != 0 && attrs.map_state == IsViewable;
    }

    // True when enough of the window's pixels differ from `before` (the
    // screen ahead of the launch) at the same place.
    bool Painted(Window w, const XImage& before) const
    {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(dpy_, w, &attrs) == 0 || attrs.map_state != IsViewable)
            return false;
        int ax = 0, ay = 0;
        Window child = 0;
        if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &ax, &ay, &child))
            return false;
        // The part of the window on the screen, in window coordinates.
        const int x0 = std::max(0, -ax), y0 = std::max(0, -ay);
        const int x1 = std::min(attrs.width, before.width - ax), y1 = std::min(attrs.height, before.height - ay);
        if (x1 <= x0 || y1 <= y0)
            return false;
        const Image now(XGetImage(
            dpy_, w, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap));
        if (!now)
            return false;
        long samples = 0, changed = 0;
        for (int y = y0; y < y1; y += kSampleStep) {
            for (int x = x0; x < x1; x += kSampleStep) {
                const unsigned long was = XGetPixel(const_cast<XImage*>(&before), ax + x, ay + y) & 0xFFFFFFul;
                const unsigned long is = XGetPixel(now.get(), x - x0, y - y0) & 0xFFFFFFul;
                ++samples;
                changed += was != is ? 1 : 0;
            }
        }
        return static_cast<double>(changed) >= kChangedFraction * static_cast<double>(samples) && changed > 0;
    }

private:
    Window FindUnder(Window parent, const std::string& title, pid_t pid, int depth) const
    {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy_, parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            if (Title(children[i]) == title && (pid <= 0 || Pid(children[i]) == pid))
                found = children[i];
        }
        for (unsigned i = 0; i < count && !found && depth > 1; ++i)
            found = FindUnder(children[i], title, pid, depth - 1);
        if (children)
            XFree(children);
        return found;
    }

    std::optional<std::string> Property(Window w, Atom property, Atom type) const
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, w, property, 0, 256, False, type, &actualType, &format, &items, &after, &data)
            != Success)
            return std::nullopt;
        std::optional<std::string> value;
        if (data && actualType != None && format == 8)
            value = std::string(reinterpret_cast<const char*>(data), items);
        if (data)
            XFree(data);
        return value;
    }

    std::string Title(Window w) const
    {
        if (auto name = Property(w, netWmName_, utf8String_))
            return *name;
        return Property(w, XA_WM_NAME, AnyPropertyType).value_or(std::string());
    }

    long Pid(Window w) const
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(
                dpy_, w, netWmPid_, 0, 1, False, XA_CARDINAL, &actualType, &format, &items, &after, &data)
                == Success
            && data && format == 32 && items == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display* dpy_;
    Window root_;
    int width_;
    int height_;
    Atom netWmPid_;
    Atom netWmName_;
    Atom utf8String_;
};

// A private Xvfb on the first free display number from :90 up.
struct PrivateXServer {
    pid_t pid = -1;
    std::string display;

    void Start()
    {
        for (int n = 90; n < 190; ++n) {
            const std::string num = std::to_string(n);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + num) || std::filesystem::exists("/tmp/.X" + num + "-lock"))
                continue;
            display = ":" + num;
            pid = Spawn(
                {"Xvfb", display, "-screen", "0", "3840x2160x24", "-nolisten", "tcp"}, ChildEnvironment({}), -1, -1);
            const auto deadline = Clock::now() + 10s;
            while (Clock::now() < deadline) {
                if (Exited(pid)) {
                    pid = -1;
                    break; // taken after all: try the next number
                }
                if (Display* probe = XOpenDisplay(display.c_str())) {
                    XCloseDisplay(probe);
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            if (pid > 0) {
                Stop(pid);
                pid = -1;
            }
        }
        Die("could not start Xvfb");
    }

    ~PrivateXServer()
    {
        if (pid > 0)
            Stop(pid);
    }
};

// Global so that they are cleaned up on every way out, Die() included.
PrivateXServer Xvfb;
struct RuntimeDir {
    std::string path;
    ~RuntimeDir()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
} Runtime;

// --- One launch ------------------------------------------------------------------

struct Launch {
    double startupMs = 0;
    double mappedMs = 0; // first viewable, painted or not
    double peakRssMb = 0;
};

class Launcher {
public:
    Launcher(Display* display, std::vector<std::string> env, std::string logPath)
        : display_(display)
        , screen_(display)
        , env_(std::move(env))
        , logPath_(std::move(logPath))
    {
    }

    Launch Run(const std::vector<std::string>& args, const std::string& title)
    {
        const std::string& program = args.front();
        WaitUntilGone(title);
        const Image before = screen_.Snapshot();
        if (!before)
            Die("cannot read the screen");

        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto start = Clock::now();
        const pid_t pid = Spawn(args, env_, log, log);
        if (log >= 0)
            close(log);

        Launch result;
        Window window = 0;
        bool mapped = false;
        for (;;) {
            const auto now = Clock::now();
            if (now - start > kFirstFrameTimeout) {
                Stop(pid);
                Die(program + ": no painted window titled \"" + title + "\" in time; its output:\n"
                    + ReadFile(logPath_));
            }
            if (Exited(pid))
                Die(program + " ended before painting; its output:\n" + ReadFile(logPath_));
            if (!window)
                window = screen_.Find(title, pid);
            if (window) {
                if (!mapped && screen_.Viewable(window)) {
                    mapped = true;
                    result.mappedMs = Ms(Clock::now() - start);
                }
                if (mapped && screen_.Painted(window, *before)) {
                    result.startupMs = Ms(Clock::now() - start);
                    break;
                }
            }
            std::this_thread::sleep_until(now + kPollInterval);
        }

        std::this_thread::sleep_for(kSettleAfterPaint);
        result.peakRssMb = PeakRssMb(pid);
        Stop(pid);
        if (result.peakRssMb < 0)
            Die("cannot read VmHWM of " + program);
        return result;
    }

private:
    // The screen must show no window of an earlier launch when the "before"
    // picture is taken.
    void WaitUntilGone(const std::string& title)
    {
        const auto deadline = Clock::now() + 5s;
        while (screen_.Find(title, 0)) {
            if (Clock::now() > deadline) {
                // Most likely another program's window on a shared display: if
                // it lies where the new window appears, the new one never
                // looks painted.
                std::fprintf(stderr, "bench_panel: a window titled \"%s\" is still on the screen\n", title.c_str());
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        XSync(display_, False);
        std::this_thread::sleep_for(50ms);
    }

    Display* display_;
    XScreen screen_;
    std::vector<std::string> env_;
    std::string logPath_;
};

// --- The unit corvane is started on -------------------------------------------------

// bench_pty_unit, started once for all of corvane's launches.
struct PtyUnitProcess {
    pid_t pid = -1;
    std::string path;

    void Start(const std::string& linkPath, const std::vector<std::string>& env, const std::string& logPath)
    {
        path = linkPath;
        const auto [started, output] = SpawnReading({BENCH_PTY_UNIT_PATH, path}, env, logPath);
        pid = started;
        if (ReadPipe(output, true).rfind("ready", 0) != 0)
            Die("bench_pty_unit did not start; its output:\n" + ReadFile(logPath));
    }

    ~PtyUnitProcess()
    {
        if (pid > 0)
            Stop(pid);
    }
};

// Global, as Xvfb above, so that it is ended on every way out, Die() included
// (destroyed before Runtime, which holds its symlink).
PtyUnitProcess Unit;

// --- The repaint figure ------------------------------------------------------------

// Runs bench_tick_repaint offscreen; passes its comment lines on and returns its figure.
std::string TickRepaint(const std::vector<std::string>& env, const std::string& logPath)
{
    const auto [pid, output] = SpawnReading({BENCH_TICK_REPAINT_PATH}, env, logPath);
    const std::string out = ReadPipe(output, false);
    int status = 0;
    waitpid(pid, &status, 0);

    std::istringstream lines(out);
    std::string line, figure;
    while (std::getline(lines, line)) {
        if (line.rfind("#", 0) == 0)
            std::printf("%s\n", line.c_str());
        else if (line.rfind("tick_repaint_px ", 0) == 0)
            figure = line.substr(16);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figure.empty())
        Die(std::string("bench_tick_repaint failed; its output:\n") + out + ReadFile(logPath));
    return figure;
}

} // namespace

int main()
{
    // A private runtime directory (0700) keeps Qt from complaining about a
    // missing or shared one.
    std::string runtimeDir = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (!mkdtemp(runtimeDir.data()))
        Die("mkdtemp failed");
    Runtime.path = runtimeDir;
    const std::string logPath = runtimeDir + "/child.log";

    int runs = kRuns;
    if (const char* asked = std::getenv("BENCH_PANEL_RUNS")) {
        char* end = nullptr;
        const long value = std::strtol(asked, &end, 10);
        if (end == asked || *end != '\0' || value < 1 || value > kMaxRuns)
            Die("BENCH_PANEL_RUNS must be a number from 1 to 99, not \"" + std::string(asked) + "\"");
        runs = static_cast<int>(value);
    }
    std::printf(
        "# bench_panel: median of %d launches each after a warm-up; start-up = spawn to first painted frame\n", runs);

    const std::string tick
        = TickRepaint(ChildEnvironment({"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtimeDir}), logPath);

    const char* envDisplay = std::getenv("DISPLAY");
    std::string display = envDisplay ? envDisplay : "";
    if (display.empty()) {
        Xvfb.Start();
        display = Xvfb.display;
    }
    XSetErrorHandler(IgnoreXError);
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        Die("cannot open display " + display);

    // Its name is unique on the machine: Qt keeps a lock file per port name.
    Unit.Start(runtimeDir + "/corvane-bench-unit-" + std::to_string(getpid()),
        ChildEnvironment({"XDG_RUNTIME_DIR=" + runtimeDir}), logPath);
    const std::vector<std::string> demoArgs = {CORVANE_DEMO_PATH};
    const std::vector<std::string> corvaneArgs = {CORVANE_PATH, "--port", Unit.path};
    const std::vector<std::string> bareArgs = {BENCH_BARE_WINDOW_PATH};

    auto list = [](const std::vector<double>& v) {
        std::string s;
        char item[32];
        for (double x : v) {
            std::snprintf(item, sizeof item, " %.1f", x);
            s += item;
        }
        return s;
    };
    // Both scales in the same run, each launch of the demo beside one of
    // corvane and one of the bare window. The settings (port names) are read
    // from a folder of the run's own.
    struct Series {
        std::vector<double> start, mapped, rss;
        void Add(const Launch& l)
        {
            start.push_back(l.startupMs);
            mapped.push_back(l.mappedMs);
            rss.push_back(l.peakRssMb);
        }
    };
    for (const std::string scale : {"1", "2"}) {
        const std::string suffix = scale == "1" ? "" : "_" + scale + "x";
        const std::vector<std::string> env = ChildEnvironment({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
            "XDG_RUNTIME_DIR=" + runtimeDir, "XDG_CONFIG_HOME=" + runtimeDir, "QT_SCALE_FACTOR=" + scale});
        Series demo, corvane, bare;
        {
            Launcher launcher(dpy, env, logPath);
            launcher.Run(demoArgs, "Corvane");
            launcher.Run(corvaneArgs, "Corvane");
            launcher.Run(bareArgs, "Bare");
            for (int i = 0; i < runs; ++i) {
                demo.Add(launcher.Run(demoArgs, "Corvane"));
                corvane.Add(launcher.Run(corvaneArgs, "Corvane"));
                bare.Add(launcher.Run(bareArgs, "Bare"));
            }
        }
        std::printf("# display %s, QT_SCALE_FACTOR=%s; demo start-up ms:%s (mapped:%s)\n", display.c_str(),
            scale.c_str(), list(demo.start).c_str(), list(demo.mapped).c_str());
        std::printf("# corvane on a pty start-up ms:%s (mapped:%s)\n", list(corvane.start).c_str(),
            list(corvane.mapped).c_str());
        std::printf("# bare start-up ms:%s (mapped:%s)\n", list(bare.start).c_str(), list(bare.mapped).c_str());
        std::printf("# VmHWM MiB, demo:%s; corvane:%s; bare:%s\n", list(demo.rss).c_str(), list(corvane.rss).c_str(),
            list(bare.rss).c_str());
        std::printf("startup_ms%s %.1f\n", suffix.c_str(), Median(demo.start));
        std::printf("corvane_startup_ms%s %.1f\n", suffix.c_str(), Median(corvane.start));
        std::printf("bare_startup_ms%s %.1f\n", suffix.c_str(), Median(bare.start));
        std::printf("peak_rss_mb%s %.1f\n", suffix.c_str(), Median(demo.rss));
        std::printf("corvane_peak_rss_mb%s %.1f\n", suffix.c_str(), Median(corvane.rss));
        std::printf("bare_peak_rss_mb%s %.1f\n", suffix.c_str(), Median(bare.rss));
        std::fflush(stdout);
    }
    XCloseDisplay(dpy);

    std::printf("tick_repaint_px %s\n", tick.c_str());
    return 0;
}
