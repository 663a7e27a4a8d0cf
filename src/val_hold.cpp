/*
 * Turns paths into JSON and stores JSON values as one file per key in the config folder.
 * held_value_file names the file and write_held_json fills it; failures come back in the result.
 */
#include "val_hold.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "project_dirs.hpp"
#include "text.hpp"

namespace lumo {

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

Status write_held_json(const std::filesystem::path& file, const nlohmann::ordered_json& json) {
    // Serialised before the file is opened: dump throws on strings that are not valid UTF-8, and
    // opening with "w" would already have emptied the old file.
    const std::string text = json.dump(2);
    // A folder that could not be created shows up as the failure of fopen below.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);

    // Closes the stream on early returns; the final step releases it first, so it is not closed
    // twice.
    struct Closer {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };
    // "e": no child started meanwhile by another thread inherits the file.
    std::unique_ptr<std::FILE, Closer> stream(std::fopen(file.c_str(), "wbe"));
    if (!stream) return fail(errno_text(errno));
    if (std::fwrite(text.data(), 1, text.size(), stream.get()) != text.size()) return fail(errno_text(errno));
    // Closing flushes; its failure is the write's failure.
    if (std::fclose(stream.release()) != 0) return fail(errno_text(errno));
    return {};
}

}  // namespace lumo
