/*
 * Runs a shell script through run_installer on its own thread and steers it by two files in one
 * temporary folder: the script creates the first as it starts, then looks for the second until
 * let_go() writes it.
 */
#include "support/held_installer.hpp"

#include <chrono>
#include <string>

#include "platform/installer_run.hpp"

namespace lumo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* STARTED = "started";
constexpr const char* GATE = "gate";

}  // namespace

HeldInstaller::HeldInstaller() {
    const std::string started = (marks_ / STARTED).string();
    const std::string gate = (marks_ / GATE).string();
    // Bounded, so that a test that fails before it lets go leaves nothing running for long.
    const fs::path script =
        marks_.write_file("installer", "#!/bin/sh\n: > '" + started + "'\nn=0; while [ ! -e '" + gate +
                                           "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n");
    fs::permissions(script, fs::perms::owner_all);
    // The script path is captured by value, since this thread outlives the constructor.
    runner_ = std::thread([script] {
        platform::ProcessRequest request;
        request.program = script.native();
        (void)platform::run_installer(request, [](std::string) {});
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!runs() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

HeldInstaller::~HeldInstaller() {
    let_go();
}

bool HeldInstaller::runs() const {
    return fs::exists(marks_ / STARTED) && !fs::exists(marks_ / GATE);
}

void HeldInstaller::let_go() {
    // The destructor calls this again after a test did, so each step checks first: joining a
    // thread twice would throw.
    if (!fs::exists(marks_ / GATE)) marks_.write_file(GATE);
    if (runner_.joinable()) runner_.join();
}

}  // namespace lumo::test
