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

// The command name and the parent of a process, as its stat line gives them.
std::optional<std::pair<std::string, int>> name_and_parent(const std::filesystem::path& proc_entry) {
    std::ifstream stat(proc_entry / "stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // "pid (command) state ppid ...": the command may hold blanks and parentheses, so read after the last
    // ')'.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    int parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return std::pair{line.substr(open + 1, close - open - 1), parent};
}

// Process ids of the running processes, as /proc lists them.
std::vector<std::filesystem::path> process_entries() {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            entries.push_back(entry.path());
    }
    return entries;
}

}  // namespace

std::optional<int> guard_of(int program) {
    for (const auto& entry : process_entries()) {
        const auto found = name_and_parent(entry);
        if (found && found->second == program && found->first == "lumo-guard" &&
            process_state(std::stoi(entry.filename().string())) != 'Z')
            return std::stoi(entry.filename().string());
    }
    return std::nullopt;
}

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
    for (const auto& entry : process_entries()) {
        const auto found = name_and_parent(entry);
        const int pid = std::stoi(entry.filename().string());
        if (found && found->second == self && pid != guard) children.push_back(pid);
    }
    return children;
}

}  // namespace lumo::test
