#include "engine/val_hold.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/text.hpp"
#include "platform/project_dirs.hpp"
#include "platform/regular_file.hpp"

namespace lumo {

namespace {

constexpr const char* HELD_FILE_SUFFIX = ".json";
constexpr off_t LARGE_FILE_BYTES = 1 << 20;

}  // namespace

Result<nlohmann::ordered_json> to_held_json(const std::filesystem::path& path) {
    return nlohmann::ordered_json(path_text_lossy(path));
}

Result<nlohmann::ordered_json> to_held_json(const std::vector<std::filesystem::path>& paths) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& path : paths) array.push_back(path_text_lossy(path));
    return array;
}

Result<std::filesystem::path> held_value_file(std::string_view key) {
    auto dirs = project_dirs();
    if (!dirs) return fail(std::move(dirs.error()));
    return dirs->config_dir / (std::string(key) + ".json");
}

HeldFile write_held_file(const nlohmann::ordered_json& json) {
    const std::string text = json.dump(2);
    auto dirs = project_dirs();
    if (!dirs) return fail(std::move(dirs.error()));
    std::error_code ignored;
    std::filesystem::create_directories(dirs->config_dir, ignored);
    // In the key's own folder: the rename that places it cannot cross file systems.
    auto file = platform::TempFile::create_in(dirs->config_dir, HELD_FILE_SUFFIX);
    if (!file) return file;
    if (Status written = file->write_all(text); !written) return fail(std::move(written.error()));
    // Kept open, and so locked, until it is placed: a start clearing left-overs meanwhile leaves it alone.
    if (Status synced = file->sync(); !synced) return fail(std::move(synced.error()));
    return file;
}

Status place_held_file(HeldFile file, std::string_view key) {
    if (!file) return fail(std::move(file.error()));
    auto target = held_value_file(key);
    if (!target) return fail(std::move(target.error()));
    // The rename frees the replaced file's blocks unless it is still open somewhere: for a large file that
    // takes milliseconds, so the last handle on it is closed off the frame-loop thread. Only a regular file
    // is held so: the open must never wait on a FIFO at the name, which the rename replaces like any file.
    auto replaced = platform::open_regular_file(*target);
    struct stat facts{};
    const bool large = replaced && ::fstat(replaced->get(), &facts) == 0 && facts.st_size >= LARGE_FILE_BYTES;
    Status placed = file->persist(*target);
    if (large) free_off_thread(std::move(*replaced));
    return placed;
}

}  // namespace lumo
