// The real program started as a user starts it, under an Xvfb of its own: the
// time from exec to the first frame with content on the screen (the first
// large damage the X server reports, so the window's pixels are really there)
// and the program's memory a second after that frame, for a first start on an
// empty database and for the account of bench_startup with 1,000,000 messages
// and 10,000 contacts. Each figure is printed beside its target; whether the
// OpenGL libraries were mapped is printed too (they are most of the memory a
// window can cost for nothing).
//
// The large database is bench_startup's, built by it on first use.
// ORV_BENCH_PROGRAM names another build of the program to start instead.

#include <benchmark/benchmark.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Damage smaller than this is not yet a frame with content (a cursor, a border).
constexpr int kFrameMinSide = 100;

std::string benchRoot()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/orv-bench-startup";
}

// fork(), with the variables set in the child.
pid_t forkWith(const std::map<std::string, std::string>& env)
{
    const pid_t pid = fork();
    if (pid == 0)
        for (const auto& [key, value] : env)
            setenv(key.c_str(), value.c_str(), 1);
    return pid;
}

bool run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    const pid_t pid = forkWith(env);
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void removeTree(const std::string& path)
{
    run({"/bin/rm", "-rf", path});
}

// One Xvfb, reported damage of everything drawn on its screen.
class Display {
public:
    Display()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        mName = ":" + number;
        mpConnection = xcb_connect(mName.c_str(), nullptr);
        if (xcb_connection_has_error(mpConnection))
            return;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(mpConnection, &xcb_damage_id);
        if (!ext || !ext->present)
            return;
        mDamageEvent = ext->first_event;
        xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
            mpConnection, xcb_damage_query_version(mpConnection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr);
        free(version);
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mpConnection)).data->root;
        xcb_damage_damage_t damage = xcb_generate_id(mpConnection);
        xcb_damage_create(mpConnection, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(mpConnection);
        mReady = true;
    }
    ~Display()
    {
        if (mpConnection)
            xcb_disconnect(mpConnection);
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }

    bool ready() const { return mReady; }
    const std::string& name() const { return mName; }

    void drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(mpConnection))
            free(e);
    }

    // Waits until damage of at least kFrameMinSide by kFrameMinSide arrives;
    // false at the deadline.
    bool waitForFrame(Clock::time_point deadline, Clock::time_point* at, int* width, int* height)
    {
        pollfd p{xcb_get_file_descriptor(mpConnection), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(mpConnection)) {
                const bool damage = (e->response_type & 0x7f) == mDamageEvent + XCB_DAMAGE_NOTIFY;
                if (damage) {
                    auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    if (d->area.width >= kFrameMinSide && d->area.height >= kFrameMinSide) {
                        *at = Clock::now();
                        *width = d->area.width;
                        *height = d->area.height;
                        free(e);
                        return true;
                    }
                }
                free(e);
            }
            if (xcb_connection_has_error(mpConnection))
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            poll(&p, 1, int(left));
        }
    }

private:
    pid_t mPid = -1;
    std::string mName;
    xcb_connection_t* mpConnection = nullptr;
    uint8_t mDamageEvent = 0;
    bool mReady = false;
};

Display* gDisplay = nullptr;

// Resident and peak memory of a process in KiB, and whether OpenGL is mapped.
struct Memory {
    long rssKb = -1;
    long peakKb = -1;
    bool gl = false;
};

Memory memoryOf(pid_t pid)
{
    Memory m;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            m.peakKb = std::atol(line.c_str() + 6);
    }
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        // The implementation, not the small dispatch libraries the toolkit links.
        const std::string file = line.substr(slash + 1);
        for (const char* lib : {"libqxcb-glx-integration", "libGLX_", "libEGL_", "libglapi", "libLLVM"})
            m.gl |= file.rfind(lib, 0) == 0;
        m.gl |= file.find("_dri.so") != std::string::npos;
    }
    return m;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

bool prepareHome(const std::string& home)
{
    run({"/bin/mkdir", "-p", home + "/run"});
    chmod((home + "/run").c_str(), 0700);
    // A service that is not there: the start-up job's connection attempts stay on this machine.
    writeFile(home + "/service.conf",
              "service.host1=127.0.0.1\nservice.host2=127.0.0.1\nservice.port=1\nfilestore.host=127.0.0.1\n");
    return true;
}

struct Start {
    double frameMs = -1;
    Memory memory;
    int width = 0;
    int height = 0;
};

// One start of the program; it is ended once measured.
bool startOnce(const std::string& home, Start* out)
{
    gDisplay->drain();
    std::map<std::string, std::string> env = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"ORV_CONFIG", home + "/service.conf"},
        {"DISPLAY", gDisplay->name()},
    };
    const auto start = Clock::now();
    const pid_t pid = forkWith(env);
    if (pid < 0)
        return false;
    if (pid == 0) {
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("QT_QUICK_BACKEND");
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Another build of the program can be compared with this one.
        const char* other = std::getenv("ORV_BENCH_PROGRAM");
        const char* program = other && *other ? other : ORV_PROGRAM;
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Clock::time_point frame;
    const bool shown = gDisplay->waitForFrame(start + std::chrono::seconds(60), &frame, &out->width, &out->height);
    if (shown) {
        out->frameMs = std::chrono::duration<double, std::milli>(frame - start).count();
        // The memory once the start has settled.
        usleep(1000 * 1000);
        out->memory = memoryOf(pid);
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return shown;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return shown;
}

struct Target {
    double frameMs;
    double rssMiB;
};

void runStarts(benchmark::State& state, const std::string& home, bool fresh, const Target& target, const char* label)
{
    if (!gDisplay || !gDisplay->ready())
        return state.SkipWithError("no Xvfb with the DAMAGE extension");
    std::vector<double> frames;
    double rssMax = 0, peakMax = 0;
    bool gl = false;
    int width = 0, height = 0;
    for (auto _ : state) {
        if (fresh) {
            removeTree(home + "/Orv");
            removeTree(home + "/.config");
            removeTree(home + "/.local");
        }
        Start s;
        if (!startOnce(home, &s))
            return state.SkipWithError("the program showed no frame");
        state.SetIterationTime(s.frameMs / 1000.0);
        frames.push_back(s.frameMs);
        rssMax = std::max(rssMax, double(s.memory.rssKb) / 1024.0);
        peakMax = std::max(peakMax, double(s.memory.peakKb) / 1024.0);
        gl |= s.memory.gl;
        width = s.width;
        height = s.height;
    }
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    const double median = frames[frames.size() / 2];
    state.counters["first_frame_ms"] = median;
    state.counters["rss_MiB"] = rssMax;
    state.counters["peak_MiB"] = peakMax;
    char frameTarget[64] = "";
    if (target.frameMs > 0)
        std::snprintf(frameTarget, sizeof(frameTarget), "; target < %.0f: %s", target.frameMs,
                      median < target.frameMs ? "met" : "MISSED");
    std::printf("%s: exec to first frame %.0f ms (median of %zu%s), RSS %.1f MiB (target < %.0f: %s), peak %.1f "
                "MiB, OpenGL %s, first frame %dx%d\n",
                label, median, frames.size(), frameTarget, rssMax, target.rssMiB,
                rssMax < target.rssMiB ? "met" : "MISSED", peakMax, gl ? "loaded" : "not loaded", width, height);
}

void BM_ProgramEmptyDatabase(benchmark::State& state)
{
    const std::string home = benchRoot() + "/program-empty";
    prepareHome(home);
    runStarts(state, home, true, {0, 70}, "empty database");
}

// bench_startup's account: 10,000 contacts, 1,000 conversations of 1,000 messages.
void BM_ProgramLargeDatabase(benchmark::State& state)
{
    const std::string home = benchRoot() + "/large";
    prepareHome(home);
    const std::string db = home + "/Orv/Data/Orv.db";
    const std::string built = home + "/built-10000-1000x1000";
    if (access(built.c_str(), F_OK) != 0) {
        run({"/bin/mkdir", "-p", home + "/Orv/Data"});
        const auto t = Clock::now();
        if (!run({ORV_BENCH_STARTUP, "--build", db, "1000"},
                 {{"HOME", home}, {"ORV_CONFIG", home + "/service.conf"}, {"QT_QPA_PLATFORM", "offscreen"}}))
            return state.SkipWithError("building the database failed");
        std::fprintf(stderr, "built %s in %.1f s\n", db.c_str(),
                     std::chrono::duration<double>(Clock::now() - t).count());
        writeFile(built, "");
    }
    runStarts(state, home, false, {180, 90}, "1M messages, 10,000 contacts");
}

BENCHMARK(BM_ProgramEmptyDatabase)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramLargeDatabase)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    Display display;
    gDisplay = &display;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gDisplay = nullptr;
    return 0;
}
