/*
 * Adds a folder to the stored user PATH through PowerShell, and remembers it so that a process
 * PATH value can be extended with it too. add_to_user_path checks the folder and then calls
 * append_to_user_path, which reads the stored value, looks for the folder and writes the longer
 * value back. Folders that were written or found present go into a list guarded by a mutex.
 * path_with_added_folders reads that list and builds a new string, leaving the environment itself
 * alone.
 */
#include "update/user_path.hpp"

#include <algorithm>
#include <mutex>

#include "base/text.hpp"
#include "platform/installer_run.hpp"
#include "platform/powershell.hpp"
#include "platform/process.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* POWERSHELL = "powershell";
constexpr const char* NO_PROFILE = "-NoProfile";
constexpr const char* COMMAND = "-Command";
constexpr const char* READ_COMMAND = "[Environment]::GetEnvironmentVariable('PATH', 'User')";
constexpr const char* WRITE_COMMAND_HEAD = "[Environment]::SetEnvironmentVariable('PATH', '";
constexpr const char* WRITE_COMMAND_TAIL = "', 'User')";
// The stored user PATH and the process PATH use different separators, so has_entry is told which
// one to split on.
constexpr char USER_PATH_SEPARATOR = ';';
constexpr char PROCESS_PATH_SEPARATOR = ':';
const char* const FFMPEG_PROGRAMS[] = {"ffmpeg", "ffplay", "ffprobe"};

// Guards the list below. added_folders does not lock by itself, so its callers must hold this
// while they use the reference.
std::mutex added_mutex;
std::vector<std::string>& added_folders() {
    static std::vector<std::string> folders;
    return folders;
}

// Compares whole entries, so "/opt/ff" is not found inside "/opt/ffmpeg". Blanks around an entry
// are ignored, but case and a trailing slash count.
bool has_entry(std::string_view value, char separator, std::string_view wanted) {
    std::size_t start = 0;
    // With <= the empty entry after a final separator is visited as well; start may equal the
    // size, which substr allows. For "a;b" the starts are 0 and 2, and 4 ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find(separator, start);
        if (end == std::string_view::npos) end = value.size();
        if (trim_whitespace(value.substr(start, end - start)) == wanted) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<std::string> read_user_path() {
    platform::ProcessRequest request;
    request.program = POWERSHELL;
    request.args = {NO_PROFILE, COMMAND, READ_COMMAND};
    request.stdout_mode = platform::StreamMode::Piped;
    auto run = platform::run_and_wait(request);
    if (!run) return fail(run.error().context(USER_PATH_READ_FAILED));
    if (!run->status.success()) return fail(USER_PATH_READ_FAILED);
    // A value read with its invalid bytes replaced and then written back would lose those entries for
    // good: such a value is never taken as the current user PATH.
    if (!is_valid_utf8(run->out)) return fail(Error(USER_PATH_NOT_UTF8).context(USER_PATH_READ_FAILED));
    // Trimming drops the line end PowerShell prints after the value. An unset PATH gives an empty
    // string, which is a success.
    return std::string(trim_whitespace(run->out));
}

Result<UserPathChange> append_to_user_path(const std::string& folder) {
    auto current = read_user_path();
    if (!current) return fail(current.error());
    // Nothing is written for a folder already stored, but it is still recorded, so that
    // path_with_added_folders supplies it.
    if (has_entry(*current, USER_PATH_SEPARATOR, folder)) {
        record_added_path_folder(folder);
        return UserPathChange::already_present;
    }
    // An empty PATH becomes just the folder, without a leading separator that would add an empty
    // entry.
    const std::string value = current->empty() ? folder : *current + USER_PATH_SEPARATOR + folder;

    platform::ProcessRequest request;
    request.program = POWERSHELL;
    // The value stands inside a single-quoted PowerShell string, where an unescaped apostrophe in
    // a folder name would end the string early.
    request.args = {
        NO_PROFILE, COMMAND,
        WRITE_COMMAND_HEAD + platform::escape_powershell_single_quoted(value) + WRITE_COMMAND_TAIL};
    // Part of an install, and like the rest of it left to finish if we end.
    auto run = platform::run_installer(request);
    if (!run) return fail(run.error().context(USER_PATH_WRITE_FAILED));
    if (!run->success()) return fail(USER_PATH_WRITE_NONZERO);
    // Recorded only after the write succeeded, so a failed attempt leaves the list unchanged.
    record_added_path_folder(folder);
    return UserPathChange::written;
}

// Makes all its checks before touching PATH: one missing program is enough to refuse the folder.
Status add_to_user_path(const fs::path& folder) {
    for (const char* name : FFMPEG_PROGRAMS) {
        const fs::path program = folder / (std::string(name) + EXECUTABLE_SUFFIX);
        std::error_code error;
        // The error_code overload does not throw; a file whose state cannot be queried is reported
        // as missing too.
        if (!fs::exists(program, error)) return fail(BINARY_MISSING + path_text_lossy(program));
    }
    if (!is_valid_utf8(folder.native())) return fail(INSTALL_PATH_NOT_UTF8);
    auto change = append_to_user_path(folder.native());
    if (!change) return fail(change.error());
    return {};
}

// Returns a copy made under the lock, so callers can loop over it while another thread records a
// folder.
std::vector<std::string> added_path_folders() {
    std::lock_guard lock(added_mutex);
    return added_folders();
}

// Keeps each folder once, in the order first recorded. It takes the mutex itself and must not be
// called with it held.
void record_added_path_folder(const std::string& folder) {
    std::lock_guard lock(added_mutex);
    auto& folders = added_folders();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// With "/opt/ff" recorded, "/usr/bin" becomes "/usr/bin:/opt/ff" and an empty value becomes
// "/opt/ff". Added folders go last, so entries already in the value are searched first.
std::string path_with_added_folders(std::string_view path_value) {
    std::string extended(path_value);
    for (const std::string& folder : added_path_folders()) {
        // An entry holding the separator cannot be written into this kind of PATH.
        if (folder.find(PROCESS_PATH_SEPARATOR) != std::string::npos) continue;
        // Looks in the growing result rather than in path_value, so folders appended in earlier
        // rounds count as well.
        if (has_entry(extended, PROCESS_PATH_SEPARATOR, folder)) continue;
        if (!extended.empty()) extended += PROCESS_PATH_SEPARATOR;
        extended += folder;
    }
    return extended;
}

}  // namespace lumo
