#include "tasks/setup.hpp"

#include <string>
#include <system_error>

#include "engine/util.hpp"
#include "platform/project_dirs.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SETTING_DEFAULT_LABEL = "Setting default for ";

}  // namespace

Status set_default_folder(TaskProgress& progress, const fs::path& data_dir, fs::path& folder,
                          std::string_view name) {
    if (folder.empty()) {
        progress.set_label(std::string(SETTING_DEFAULT_LABEL) + std::string(name));
        folder = data_dir / name;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
    progress.increment();
    return {};
}

Result<SetupFolders> setup_folders(fs::path input_folder, fs::path output_folder, fs::path unsorted_folder,
                                   TaskProgress& progress) {
    const Result<ProjectDirs> dirs = project_dirs();
    if (!dirs) return fail(dirs.error());
    // Input first, output last: the order the folders are offered in, not the order they are taken in.
    if (Status made = set_default_folder(progress, dirs->data_dir, input_folder, INPUT_FOLDER_NAME); !made)
        return fail(made.error());
    if (Status made = set_default_folder(progress, dirs->data_dir, unsorted_folder, UNSORTED_FOLDER_NAME);
        !made)
        return fail(made.error());
    if (Status made = set_default_folder(progress, dirs->data_dir, output_folder, OUTPUT_FOLDER_NAME); !made)
        return fail(made.error());
    // A run that ended during a copy into one of them may have left its partial copy behind.
    for (const fs::path& folder : {input_folder, unsorted_folder, output_folder})
        platform::remove_left_over_partial_copies(folder);
    // And a run killed while it wrote one of its own files (a held value, a configuration file, the
    // update package) left that file's temporary behind.
    for (const fs::path& folder : {dirs->config_dir, dirs->cache_dir})
        platform::remove_left_over_temp_files(folder);
    return SetupFolders{std::move(input_folder), std::move(output_folder), std::move(unsorted_folder)};
}

Timeline reset_timeline(TaskProgress& progress) {
    progress.set_label(SETTING_VALUE_LABEL);
    progress.increment();
    return empty_timeline();
}

}  // namespace lumo
