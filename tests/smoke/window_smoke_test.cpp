// Starts the real program under a private X server and looks at its window from outside, as a person
// would: its title, its size and a screenshot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_conf.hpp"
#include "base/program_title.hpp"
#include "smoke/x11_close.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"
#include "update/dependency_probe.hpp"

extern char** environ;

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 30s;

// A child in a process group of its own; the whole group is ended when the owner goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts `argv` with `env`; `out_fd` (or /dev/null) receives its standard output and error.
    // `keep_fd`, when not -1, is passed on to the child under the same number.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd = -1,
               int keep_fd = -1) {
        exited_ = false;
        status_ = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
            posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (keep_fd >= 0) {
            // dup2 onto itself clears close-on-exec for that descriptor.
            posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return !exited_;
    }

    int status() const { return status_; }

    // Kills the child alone (SIGKILL), not its group, and reaps it.
    void kill_alone() {
        if (!running()) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        status_ = status;
    }

    // Ends the whole group: politely, then firmly after a bounded wait.
    void stop() {
        if (pid_ <= 0) return;
        if (running()) {
            kill(-pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + 3s;
            while (running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
        kill(-pid_, SIGKILL);  // also ends anything the child started in its group
        if (!exited_) {
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "lumo-smoke-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::vector<std::string> base_env(const fs::path& home, const std::string& display) {
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "DISPLAY=" + display,
        "LIBGL_ALWAYS_SOFTWARE=1",
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
}

// Runs a short command to its end (bounded) and returns its standard output, or nothing on failure.
std::optional<std::string> run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    Child child;
    const bool started = child.start(argv, env, fds[1]);
    close(fds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char buffer[4096];
    while (started && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    const auto wait_deadline = std::chrono::steady_clock::now() + 5s;
    while (child.running() && std::chrono::steady_clock::now() < wait_deadline)
        std::this_thread::sleep_for(10ms);
    if (!started || child.running() || !WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
        return std::nullopt;
    }
    return out;
}

// A private X server on a display number it picks itself; returns ":N".
std::optional<std::string> start_x_server(Child& server, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const bool started = server.start(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        env, -1, fds[1]);
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (started && std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    std::string display = ":";
    display.append(number, 0, number.find('\n'));
    return display;
}

struct Picture {
    int width = 0;
    int height = 0;
    double mean = 0.0;  // brightness from 0 (black) to 1 (white)
    int colours = 0;
    bool has_hint_colour = false;  // the step rows' light-yellow hint background, (255, 255, 224)
};

Picture measure(const fs::path& png, const std::vector<std::string>& env) {
    Picture picture;
    if (const auto stats = run({"convert", png.string(), "-format", "%w %h %[fx:mean] %k", "info:"}, env)) {
        std::istringstream numbers(*stats);
        numbers >> picture.width >> picture.height >> picture.mean >> picture.colours;
    }
    if (const auto histogram = run({"convert", png.string(), "-format", "%c", "histogram:info:-"}, env)) {
        picture.has_hint_colour = histogram->find("#FFFFE0") != std::string::npos;
    }
    return picture;
}

int field(const std::string& xwininfo, const std::string& name) {
    const auto at = xwininfo.find(name + ":");
    return at == std::string::npos ? -1 : std::atoi(xwininfo.c_str() + at + name.size() + 1);
}

// A private X server and the real program on it, under a home of its own.
struct Session {
    TempDir home;
    Child server;
    Child program;
    std::string display;
    std::vector<std::string> env;
    fs::path log;
    std::string window_id;

    std::string program_log() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Makes the folders of the home.
void make_home(const Session& session) {
    for (const char* sub : {"config", "data", "cache", "runtime"})
        fs::create_directories(session.home.path / sub);
    fs::permissions(session.home.path / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

// Starts the program (again, once an earlier start has ended) and finds its window.
void start_program(Session& session) {
    session.window_id.clear();
    session.log = session.home.path / "program.log";
    const int log_fd = open(session.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log_fd, 0);
    ASSERT_TRUE(session.program.start({test::exe_path().string()}, session.env, log_fd));
    close(log_fd);

    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (session.window_id.empty() && std::chrono::steady_clock::now() < deadline &&
           session.program.running()) {
        if (const auto found = run({"xdotool", "search", "--name", "^Lumo File Sorter$"}, session.env)) {
            session.window_id = found->substr(0, found->find('\n'));
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_FALSE(session.window_id.empty()) << "no window \"Lumo File Sorter\"; program said:\n"
                                            << session.program_log();
}

// Starts the server and the program and finds the program's window. `changed_env` ("NAME=value") replaces
// or adds to the program's environment.
void start_session(Session& session, const std::vector<std::string>& changed_env = {}) {
    const auto display = start_x_server(session.server, base_env(session.home.path, ""));
    ASSERT_TRUE(display) << "Xvfb did not start";
    session.display = *display;
    session.env = base_env(session.home.path, *display);
    for (const std::string& variable : changed_env) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        std::erase_if(session.env, [&](const std::string& old) { return old.starts_with(name); });
        session.env.push_back(variable);
    }
    ASSERT_NO_FATAL_FAILURE(start_program(session));
}

// Closes the window as a window manager's close button does and waits for the program to end.
void close_window(Session& session) {
    ASSERT_TRUE(test::close_x11_window(session.display, session.window_id));
    const auto exit_deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (session.program.running() && std::chrono::steady_clock::now() < exit_deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(session.program.running()) << "still running after its window was closed";
}

TEST(WindowSmoke, OpensTheTitledWindowPaintsItAndEndsWhenItIsClosed) {
    Session session;
    make_home(session);
    ASSERT_NO_FATAL_FAILURE(start_session(session));
    const auto& env = session.env;
    const std::string& window_id = session.window_id;
    Child& program = session.program;

    const auto info = run({"xwininfo", "-id", window_id}, env);
    ASSERT_TRUE(info);
    EXPECT_EQ(field(*info, "Width"), 1000) << *info;
    EXPECT_EQ(field(*info, "Height"), 600) << *info;
    EXPECT_NE(info->find("\"Lumo File Sorter\""), std::string::npos) << *info;
    // The least size is asked of the window manager, at the display's scale of 1 here: below it the step
    // rows' hints and the task table's headers would no longer read whole.
    // The window is named before the program gets to set its least size: ask until it has.
    const WindowConf conf = window_conf();
    const std::string least =
        "minimum size: " + std::to_string(conf.min_width) + " by " + std::to_string(conf.min_height);
    std::string hints;
    const auto hints_deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (hints.find(least) == std::string::npos && std::chrono::steady_clock::now() < hints_deadline) {
        hints = run({"xprop", "-id", window_id, "WM_NORMAL_HINTS"}, env).value_or("");
        if (hints.find(least) == std::string::npos) std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(hints.find(least), std::string::npos) << hints;

    // Look at the window as the screen shows it until the loop has presented a frame: an X window nobody
    // paints stays black, the frame loop clears to white and draws over it.
    const fs::path shot = session.home.path / "window.png";
    Picture picture;
    const auto paint_deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    do {
        std::this_thread::sleep_for(200ms);
        // Until the window is mapped there is nothing to take.
        if (run({"import", "-window", window_id, shot.string()}, env)) {
            picture = measure(shot, env);
        }
        // The loading frame is painted too: wait on until the main window shows its hints.
    } while ((picture.mean <= 0.5 || !picture.has_hint_colour) &&
             std::chrono::steady_clock::now() < paint_deadline && program.running());
    EXPECT_EQ(picture.width, 1000);
    EXPECT_EQ(picture.height, 600);
    EXPECT_GT(picture.mean, 0.5) << "the window looks unpainted";
    // Drawn, not just cleared: the main window's panels and texts, and the hints of a new project.
    EXPECT_GT(picture.colours, 1) << "the window shows a single colour";
    EXPECT_TRUE(picture.has_hint_colour) << "no hint of the step rows on screen";

    if (const char* keep = std::getenv("LUMO_SMOKE_SCREENSHOT")) {
        std::error_code ignored;
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing, ignored);
    }
    ASSERT_TRUE(program.running()) << "the program ended by itself:\n" << session.program_log();

    // Closing the window ends the program, with success.
    ASSERT_NO_FATAL_FAILURE(close_window(session));
    EXPECT_TRUE(WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == 0)
        << "status " << program.status() << "; program said:\n"
        << session.program_log();
    session.server.stop();
}

// The command line of a process, its arguments parted by blanks; empty once it has gone.
std::string command_line(const fs::path& process) {
    std::ifstream command(process / "cmdline");
    std::string line{std::istreambuf_iterator<char>(command), {}};
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

// Whether the process is the X server or one it started (it runs the keymap compiler now and then).
bool of_x_server(const fs::path& process) {
    for (fs::path at = process; at.filename() != "1" && at.filename() != "0";) {
        if (command_line(at).starts_with("Xvfb")) return true;
        std::ifstream stat(at / "stat");
        std::string fields{std::istreambuf_iterator<char>(stat), {}};
        // The parent's id is the second field after the name, which closes with the last ')'.
        std::istringstream after_name(fields.substr(std::min(fields.size(), fields.rfind(')') + 1)));
        std::string state;
        int parent = 0;
        if (!(after_name >> state >> parent) || parent <= 0) return false;
        at = fs::path("/proc") / std::to_string(parent);
    }
    return false;
}

// The processes that run with `home` as their HOME, but for the X server and what it started: the program
// and what it started.
std::vector<std::string> processes_of(const fs::path& home) {
    const std::string marker = "HOME=" + home.string();
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::ifstream environment(entry.path() / "environ");
        std::string variable;
        bool ours = false;
        while (!ours && std::getline(environment, variable, '\0')) ours = variable == marker;
        if (!ours || of_x_server(entry.path())) continue;
        found.push_back(entry.path().filename().string() + " " + command_line(entry.path()));
    }
    return found;
}

std::size_t stay_open_exiftools(const std::vector<std::string>& processes) {
    return std::count_if(processes.begin(), processes.end(), [](const std::string& process) {
        return process.find("-stay_open") != std::string::npos;
    });
}

// A window closed in the middle of processing ends the program at once, and every ExifTool it was using
// ends with it: a stay-open ExifTool would otherwise read on for ever.
TEST(WindowSmoke, ClosingTheWindowMidProcessingLeavesNoExifToolRunning) {
    constexpr int STILLS = 300;
    Session session;
    make_home(session);
    const fs::path input = session.home.path / "data" / "Quorvell" / "Lumo" / "data" / "INPUT";
    fs::create_directories(input);
    const fs::path still = session.home.path / "still.jpg";
    test::run_tool("convert", {"-size", "64x64", "xc:gray", still.string()});
    test::write_tags(still, {"-Make=Lumo", "-Model=Cam1", "-DateTimeOriginal=2023:05:01 12:00:00"});
    for (int i = 0; i < STILLS; ++i) fs::copy_file(still, input / ("still" + std::to_string(i) + ".jpg"));
    ASSERT_NO_FATAL_FAILURE(start_session(session));

    // The step-2 button ("Process N files from input"), clicked until its ExifTools run: a click before
    // the first rescan has counted the files has nothing to process.
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    std::size_t running = 0;
    while (running == 0 && std::chrono::steady_clock::now() < deadline && session.program.running()) {
        run({"xdotool", "mousemove", "--window", session.window_id, "85", "63"}, session.env);
        run({"xdotool", "mousedown", "1"}, session.env);
        std::this_thread::sleep_for(200ms);
        run({"xdotool", "mouseup", "1"}, session.env);
        const auto seen_deadline = std::chrono::steady_clock::now() + 2s;
        while (running == 0 && std::chrono::steady_clock::now() < seen_deadline) {
            running = stay_open_exiftools(processes_of(session.home.path));
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_GT(running, 0u) << "processing never started; program said:\n" << session.program_log();

    ASSERT_NO_FATAL_FAILURE(close_window(session));
    EXPECT_TRUE(WIFEXITED(session.program.status()) && WEXITSTATUS(session.program.status()) == 0);
    std::vector<std::string> left = processes_of(session.home.path);
    const auto gone_deadline = std::chrono::steady_clock::now() + 10s;
    while (!left.empty() && std::chrono::steady_clock::now() < gone_deadline) {
        std::this_thread::sleep_for(50ms);
        left = processes_of(session.home.path);
    }
    for (const std::string& process : left) {
        ADD_FAILURE() << "still running after the window closed: " << process;
        kill(std::stoi(process), SIGKILL);
    }
    session.server.stop();
}

// Writes an executable shell script.
void write_script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

// Waits (bounded) until `done` holds.
template <typename Condition>
bool becomes_true(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What the package manager is asked for ExifTool's install, as it logs it.
constexpr const char* EXIFTOOL_PACKAGE_INSTALL = "install -y libimage-exiftool-perl\n";

// A machine without ExifTool, in a session's home: every question is answered Yes (and logged), and the
// package manager, which lets one install run at a time, takes until the test opens its gate. However the
// test ends, the package manager is let go and nothing of the session's is left running.
class HeldInstallMachine {
public:
    explicit HeldInstallMachine(Session& session)
        : session_(session),
          bin_(session.home.path / "bin"),
          tmp_(session.home.path / "tmp"),
          marks_(session.home.path / "marks") {
        for (const fs::path& folder : {bin_, tmp_, marks_}) fs::create_directories(folder);
        // No ExifTool on the search path; what the installer and the program need besides is linked in.
        for (const char* tool : {"sh", "id", "env", "sleep", "flock", "rm", "ffmpeg", "convert"}) {
            std::error_code missing;
            for (const char* folder : {"/usr/bin/", "/bin/"}) {
                fs::create_symlink(std::string(folder) + tool, bin_ / tool, missing);
                if (!missing && fs::exists(bin_ / tool)) break;
                fs::remove(bin_ / tool, missing);
            }
        }
        write_script(bin_ / "zenity", "for arg; do printf '%s\\n' \"$arg\"; done >> '" +
                                          dialogs_log().string() + "'\necho >> '" + dialogs_log().string() +
                                          "'\nexit 0\n");
        write_script(bin_ / "pkexec", "exec \"$@\"\n");
        write_script(bin_ / "apt-get",
                     "[ \"$1\" = install ] || exit 0\n"
                     "echo \"$@\" >> '" +
                         (marks_ / "started").string() +
                         "'\n"
                         // Like apt-get, it holds a lock while it installs, and a second run meanwhile fails.
                         "exec 9>> '" +
                         (marks_ / "lock").string() +
                         "'\n"
                         "flock --nonblock 9 || exit 100\n"
                         // Bounded, so that a test that fails before it opens the gate leaves nothing
                         // running for long.
                         "n=0; while [ ! -e '" +
                         (marks_ / "gate").string() +
                         "' ] && [ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); done\n"
                         "echo \"$@\" >> '" +
                         (marks_ / "installed").string() + "'\n");
    }
    HeldInstallMachine(const HeldInstallMachine&) = delete;
    HeldInstallMachine& operator=(const HeldInstallMachine&) = delete;
    ~HeldInstallMachine() {
        open_gate();
        for (const std::string& process : processes_of(session_.home.path)) kill(std::stoi(process), SIGKILL);
    }

    // Starts the program on a server of its own, and waits until its install has reached the package
    // manager.
    void start_until_installing() {
        ASSERT_NO_FATAL_FAILURE(
            start_session(session_, {"PATH=" + bin_.string(), "TMPDIR=" + tmp_.string()}));
        ASSERT_TRUE(becomes_true([&] { return !started().empty(); }))
            << "the install never reached the package manager; program said:\n"
            << session_.program_log();
        ASSERT_FALSE(fs::is_empty(tmp_));
    }

    // Lets the package manager finish: ExifTool is installed, once, and then nothing is left behind: neither
    // the installer's folder nor anything running.
    void expect_install_ends() {
        open_gate();
        EXPECT_TRUE(becomes_true([&] { return installed() == EXIFTOOL_PACKAGE_INSTALL; })) << installed();
        EXPECT_TRUE(becomes_true([&] { return fs::is_empty(tmp_); }))
            << "the installer's folder was left behind";
        EXPECT_TRUE(becomes_true([&] { return processes_of(session_.home.path).empty(); }));
        for (const std::string& process : processes_of(session_.home.path)) {
            ADD_FAILURE() << "still running after the install: " << process;
            kill(std::stoi(process), SIGKILL);
        }
    }

    void open_gate() const { std::ofstream(marks_ / "gate") << ""; }
    // The package-manager installs started, and those that have finished, one line each.
    std::string started() const { return test::read_file(marks_ / "started"); }
    std::string installed() const { return test::read_file(marks_ / "installed"); }
    // The dialogs shown so far, each as its arguments, one a line, and an empty line after it.
    std::string dialogs() const { return test::read_file(dialogs_log()); }

private:
    fs::path dialogs_log() const { return marks_ / "dialogs"; }

    Session& session_;
    fs::path bin_, tmp_, marks_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// ExifTool missing and its install accepted: the window closed, or the program killed, while the package
// manager works does not cut it short. It runs to its end after the program has gone, and then the
// installer's temporary folder goes too; nothing else of the program's is left running.
TEST(WindowSmoke, AnInstallRunsToItsEndAfterTheProgramHasGone) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "program killed" : "window closed");
        Session session;
        make_home(session);
        HeldInstallMachine machine(session);
        ASSERT_NO_FATAL_FAILURE(machine.start_until_installing());

        if (killed) {
            session.program.kill_alone();
        } else {
            ASSERT_NO_FATAL_FAILURE(close_window(session));
        }
        ASSERT_FALSE(session.program.running());
        EXPECT_FALSE(processes_of(session.home.path).empty()) << "the install ended with the program";

        machine.expect_install_ends();
        session.server.stop();
    }
}

// The window closed while the package manager installs ExifTool, and the program started again: the new
// start tells that an install started earlier still runs, and neither asks again nor starts a second
// install, nor calls one failed. The first install then runs to its end as before.
TEST(WindowSmoke, AStartWhileAnEarlierInstallRunsTellsSoAndStartsNoOther) {
    Session session;
    make_home(session);
    HeldInstallMachine machine(session);
    ASSERT_NO_FATAL_FAILURE(machine.start_until_installing());
    ASSERT_NO_FATAL_FAILURE(close_window(session));
    const std::string first_dialogs = machine.dialogs();
    ASSERT_EQ(count_of(first_dialogs, "--question\n"), 1u) << first_dialogs;

    ASSERT_NO_FATAL_FAILURE(start_program(session));
    const std::string notice = std::string("--info\n--no-markup\n--title=") + PROGRAM_TITLE +
                               "\n--text=" + INSTALL_RUNS_TEXT + "\n";
    EXPECT_TRUE(becomes_true([&] { return machine.dialogs().find(notice) != std::string::npos; }))
        << "dialogs:\n"
        << machine.dialogs() << "program said:\n"
        << session.program_log();
    ASSERT_TRUE(session.program.running()) << "program said:\n" << session.program_log();
    ASSERT_NO_FATAL_FAILURE(close_window(session));
    const std::string dialogs = machine.dialogs();
    EXPECT_EQ(count_of(dialogs, "--question\n"), 1u) << "asked again:\n" << dialogs;
    EXPECT_EQ(count_of(dialogs, "--error\n"), 0u) << dialogs;
    EXPECT_EQ(machine.started(), EXIFTOOL_PACKAGE_INSTALL) << "a second install was started";

    machine.expect_install_ends();
    session.server.stop();
}

}  // namespace
}  // namespace lumo
