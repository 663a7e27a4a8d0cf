/*
 * Turns a program name into the path of an executable file, or into an error that carries the
 * system's reason. A name with a slash is checked where it points, while a bare name goes through
 * the lookup places until one fits. The one-argument form collects those places anew on each call,
 * so a changed PATH counts from the next lookup. The result holds for the moment of the check: the
 * file can still change before it is started.
 */
#include "platform/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& candidate) {
    struct stat info {};
    // stat follows symbolic links, so a link to an executable regular file is accepted.
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(candidate.c_str(), X_OK) == 0;
}

// Why the system would not run the path: its own reason for a missing or unreadable file, else the one
// it gives for a file that is no program (a folder, a file without the execute right).
int not_executable_reason(const fs::path& candidate) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) return errno;
    if (::access(candidate.c_str(), X_OK) != 0) return errno;
    // Reached, for example, by a folder with the execute right: stat and access both succeed on
    // it, so errno holds no reason.
    return EACCES;
}

}  // namespace

fs::path own_folder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path();
}

LookupPlaces current_lookup_places() {
    const char* path_value = std::getenv("PATH");
    return LookupPlaces{own_folder(), path_value ? path_value : ""};
}

Result<fs::path> find_program(std::string_view name, const LookupPlaces& places) {
    if (name.empty())
        return fail(Error(errno_text(ENOENT)).context("no program named: the program name is empty"));
    if (name.find('/') != std::string_view::npos) {
        std::error_code error;
        fs::path given = fs::absolute(fs::path(name), error);
        const std::string not_executable =
            "the program \"" + std::string(name) + "\" is not an executable file";
        if (error) return fail(Error(error.message()).context(not_executable));
        if (!is_executable_file(given))
            return fail(Error(errno_text(not_executable_reason(given))).context(not_executable));
        return given;
    }
    // A name such as "." or ".." would join to a folder, which is_executable_file rejects.
    auto try_folder = [&](const fs::path& folder) -> fs::path {
        // An empty folder also stands for an own folder that could not be read; the search then
        // goes on with PATH.
        if (folder.empty() || !folder.is_absolute()) return {};
        fs::path candidate = folder / name;
        return is_executable_file(candidate) ? candidate : fs::path{};
    };
    if (fs::path found = try_folder(places.own_folder); !found.empty()) return found;
    std::string_view rest = places.path_value;
    while (true) {
        // "/usr/bin::/bin" gives "/usr/bin", then an empty entry that is skipped, then "/bin".
        // Without a colon, substr takes all that is left.
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (fs::path found = try_folder(fs::path(entry)); !found.empty()) return found;
        // Must come before the prefix is removed: npos + 1 wraps to 0, so the last entry would be
        // tried forever.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return fail(Error(errno_text(ENOENT))
                    .context("the program \"" + std::string(name) +
                             "\" was not found in the program's own folder or in any folder of PATH"));
}

Result<fs::path> find_program(std::string_view name) {
    return find_program(name, current_lookup_places());
}

}  // namespace lumo::platform
