// A stand-in for the program, for tests of what happens to its children when it ends. It starts, through
// the platform layer and each from a worker thread that ends at once, a real stay-open ExifTool and a
// plain long-running child, prints their process ids on one line, then ends as its argument says:
//   wait   waits for ever (the test kills it);
//   exit   waits for a line on its input, then leaves the way the program leaves when its window closes;
//   crash  waits for a line on its input, then crashes.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "exiftool/exiftool_process.hpp"
#include "platform/exit.hpp"
#include "platform/process.hpp"

namespace {

constexpr const char* LONG_RUNNING = "sleep";
constexpr const char* LONG_RUNNING_SECONDS = "600";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string_view ending = argv[1];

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
