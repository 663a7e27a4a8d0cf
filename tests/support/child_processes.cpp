#include "support/child_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/child_group.hpp"

namespace lumo::test {

namespace {

// The state letter of a process ('Z' once it has ended but is not reaped); none when it is gone.
char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

}  // namespace

void kill_and_wait_until_ended(int pid) {
    ::kill(pid, SIGKILL);
    for (char state = process_state(pid); state != 0 && state != 'Z'; state = process_state(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool wait_until_ended(int pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (char state = process_state(pid); state != 0 && state != 'Z'; state = process_state(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int> child_pids() {
    std::vector<int> children;
    const pid_t self = ::getpid();
    // The guard that ends our children when we end is no program a test started.
    const int guard = platform::child_guard_pid().value_or(-1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (command) state ppid ...": the command may hold blanks and parentheses, so read after the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        if (rest >> state >> parent && parent == self && std::stoi(name) != guard)
            children.push_back(std::stoi(name));
    }
    return children;
}

}  // namespace lumo::test
