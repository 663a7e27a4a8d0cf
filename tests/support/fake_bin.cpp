/*
 * Sets up a folder of named links to one fake executable and reads back what those links logged
 * when they were run. add() writes a script beside the link, the started program appends to a log
 * in the same folder, and invocations() reads and parses that log for calls() and
 * wait_for_calls(). Each query reads the log afresh, so a later one can see calls made since the
 * last.
 */
#include "support/fake_bin.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"

namespace lumo::test {

namespace fs = std::filesystem;

FakeBin::FakeBin() : dir_("lumo-fake-bin-") {
    if (fake_program().empty() || !fs::exists(fake_program()))
        throw std::runtime_error("the fake program was not built");
}

fs::path FakeBin::add(const std::string& name, std::string_view script) {
    fs::path link = dir() / name;
    // create_symlink fails on a name already taken, so an existing link is kept and only its
    // script is written again.
    if (!fs::is_symlink(link)) fs::create_symlink(fake_program(), link);
    dir_.write_file(name + ".script", script);
    return link;
}

// Fields are cut by length and not by separator, so they may hold colons and line breaks: "3:a:b"
// and its line break give the field "a:b" and drop 6 bytes.
std::vector<Invocation> parse_call_log(std::string_view log) {
    std::vector<Invocation> calls;
    auto take_line = [&]() -> std::string_view {
        std::size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        return line;
    };
    while (log.starts_with("R ")) {
        std::size_t count = std::stoul(std::string(take_line().substr(2)));
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t colon = log.find(':');
            if (colon == std::string_view::npos) throw std::runtime_error("broken call log");
            std::size_t length = std::stoul(std::string(log.substr(0, colon)));
            fields.emplace_back(log.substr(colon + 1, length));
            // remove_prefix must not pass the end, so the step is capped where the last line break
            // is missing.
            log.remove_prefix(std::min(log.size(), colon + 1 + length + 1));
        }
        if (fields.size() < 4) throw std::runtime_error("broken call log record");
        Invocation call;
        call.name = fields[0];
        call.pid = std::stoi(fields[1]);
        call.cwd = fields[2];
        std::size_t env_count = std::stoul(fields[3]);
        for (std::size_t i = 0; i < env_count; ++i) {
            // at() throws when the variable count claims more fields than the record has.
            const std::string& entry = fields.at(4 + i);
            if (entry.starts_with("!")) {
                call.env[entry.substr(1)] = std::nullopt;
            } else {
                // Searching from 1 skips the leading marker: "=A=b=c" gives the name "A" and the
                // value "b=c".
                std::size_t equals = entry.find('=', 1);
                call.env[entry.substr(1, equals - 1)] = entry.substr(equals + 1);
            }
        }
        call.args.assign(fields.begin() + 4 + static_cast<std::ptrdiff_t>(env_count), fields.end());
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<Invocation> FakeBin::invocations(const std::string& name) const {
    // Shared lock: a stand-in appends its record under an exclusive one, so no record is read half written.
    int fd = ::open((dir() / (name + ".calls")).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    std::string log;
    char buffer[16384];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return parse_call_log(log);
}

std::vector<std::vector<std::string>> FakeBin::calls(const std::string& name) const {
    std::vector<std::vector<std::string>> out;
    for (Invocation& call : invocations(name)) out.push_back(std::move(call.args));
    return out;
}

bool FakeBin::wait_for_calls(const std::string& name, std::size_t count,
                             std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (invocations(name).size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool wait_until_gone(int pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Signal 0 only probes. A failure other than ESRCH, such as EPERM, still means that the
    // process exists.
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ScopedEnv FakeBin::prepend_to_path() const {
    const char* old = std::getenv("PATH");
    std::string value = dir().string();
    // No colon is added for an unset or empty PATH, since an empty entry would mean the current
    // folder.
    if (old && *old) value += std::string(":") + old;
    return ScopedEnv("PATH", value);
}

ScopedEnv FakeBin::only_on_path() const {
    return ScopedEnv("PATH", dir().string());
}

}  // namespace lumo::test
