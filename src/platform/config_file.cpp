/*
 * Brings a configuration file on disk to the content given and writes only when it differs.
 * config_file builds the path and, under one lock, looks it up in the set of paths already
 * checked. A path not found there goes to write_if_changed, which compares through holds and
 * otherwise fills a temporary file that takes the target's place.
 */
#include "platform/config_file.hpp"

#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/project_dirs.hpp"
#include "platform/regular_file.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

bool holds(const fs::path& file, std::string_view content) {
    // Anything but a regular file there (a FIFO would stall the read) is replaced like other content.
    auto fd = platform::open_regular_file(file);
    if (!fd) return false;
    auto text = platform::read_to_end(fd->get());
    // A failed read counts as different content, so the file is then written anew.
    return text && *text == content;
}

Status write_if_changed(const fs::path& file, std::string_view content, const std::string& write_failed) {
    if (holds(file, content)) return {};
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return fail(Error(error.message()).context(write_failed));
    // Created in the target's own folder, because a rename cannot cross file systems.
    auto temp = platform::TempFile::create_in(file.parent_path(), file.extension().native());
    if (!temp) return fail(temp.error().context(write_failed));
    if (auto written = temp->write_all(content); !written) return fail(written.error().context(write_failed));
    if (auto persisted = temp->persist(file); !persisted)
        return fail(persisted.error().context(write_failed));
    return {};
}

}  // namespace

Result<fs::path> config_file(const fs::path& relative, std::string_view content,
                             std::string_view write_failed) {
    const std::string context(write_failed);
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error().context(context));
    const fs::path file = dirs->config_dir / relative;

    static std::mutex lock;
    // The files known to hold our content: checked once per run, not at every program start.
    static std::set<fs::path> checked;
    // Held through the write as well, so a second thread asking for the same file waits until it
    // is complete.
    std::lock_guard guard(lock);
    // The path alone is the key: content passed for a path already checked is not compared again.
    if (checked.contains(file)) return file;
    if (auto written = write_if_changed(file, content, context); !written) return fail(written.error());
    checked.insert(file);
    return file;
}

}  // namespace lumo
