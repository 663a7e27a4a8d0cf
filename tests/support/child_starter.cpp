// A stand-in for the program, for tests of what happens to its children when it ends. It starts, through
// the platform layer and each from a worker thread that ends at once, a real stay-open ExifTool and a
// plain long-running child, prints their process ids on one line, then ends as its argument says:
//   wait   waits for ever (the test kills it);
//   exit   waits for a line on its input, then leaves the way the program leaves when its window closes;
//   crash  waits for a line on its input, then crashes.
// With the arguments "install" and a program, it runs that program as an installer from a worker thread,
// printing each line the installer prints, and ends as "exit" does (or is killed meanwhile).
// A second argument "no-own-group" makes the system refuse it (and all it starts) any new process group,
// as a system that refuses the guard a group of its own would.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "exiftool/exiftool_process.hpp"
#include "platform/exit.hpp"
#include "platform/installer_run.hpp"
#include "platform/process.hpp"
#include "support/refused_call.hpp"

namespace {

constexpr const char* LONG_RUNNING = "sleep";
constexpr const char* LONG_RUNNING_SECONDS = "600";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const std::string_view ending = argv[1];
    if (ending == "install" && argc == 3) {
        std::thread([installer = std::string(argv[2])] {
            lumo::platform::ProcessRequest request;
            request.program = installer;
            (void)lumo::platform::run_installer(request,
                                                [](std::string line) { std::cout << line << std::endl; });
        }).detach();
        std::string line;
        std::getline(std::cin, line);
        lumo::platform::exit_process(0);
    }
    // setpgid fails with EPERM from now on, here and in every process started from here.
    if (argc == 3 &&
        (std::string_view(argv[2]) != "no-own-group" || !lumo::test::refuse_system_call(SYS_setpgid, EPERM)))
        return 5;

    std::optional<lumo::ExifToolProcess> exiftool;
    std::optional<lumo::platform::Child> plain;
    std::thread([&] {
        auto started = lumo::open_exiftool();
        if (started) exiftool.emplace(std::move(*started));
    }).join();
    std::thread([&] {
        lumo::platform::ProcessRequest request;
        request.program = LONG_RUNNING;
        request.args = {LONG_RUNNING_SECONDS};
        auto started = lumo::platform::start_process(request);
        if (started) plain.emplace(std::move(*started));
    }).join();
    if (!exiftool || !plain) return 3;
    // An answer shows that the ExifTool is running, not only started.
    if (!lumo::run_request(*exiftool, {"-ver"})) return 4;

    std::cout << exiftool->pid() << ' ' << plain->pid() << std::endl;
    if (ending == "wait") {
        for (;;) ::pause();
    }
    std::string line;
    std::getline(std::cin, line);
    if (ending == "crash") std::raise(SIGSEGV);
    lumo::platform::exit_process(0);
}
