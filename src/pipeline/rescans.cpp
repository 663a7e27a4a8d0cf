#include "pipeline/rescans.hpp"

#include <optional>

#include "engine/util.hpp"
#include "platform/dialogs.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// The input and output choices differ in title and starting folder, and in that an output folder is
// refused when it overlaps the project's folders: the refused choice leaves the record as a cancel does.
Result<fs::path> choose_folder(const char* title, const fs::path& start_folder, TaskProgress& progress,
                               const ProjectFolders* output_apart_from = nullptr) {
    progress.set_label(OPENING_FILE_DIALOGUE_LABEL);
    std::optional<fs::path> picked = platform::pick_folder(title, start_folder);
    if (!picked) return fail(NO_FOLDER_PICKED_ERROR);
    if (output_apart_from) {
        if (Status apart = check_output_folder(*picked, *output_apart_from); !apart)
            return fail(std::move(apart.error()));
    }
    progress.increment();
    progress.set_label(SETTING_VALUE_LABEL);
    return std::move(*picked);
}

}  // namespace

Result<RescanValues> rescan_folder(fs::path folder, TaskProgress& progress) {
    Result<std::vector<fs::path>> files = list_files(folder, progress);
    if (!files) return fail(files.error());
    // A copy still being written, or left half-made by a run that ended, is no file of the project.
    std::erase_if(*files, platform::is_partial_copy_name);
    progress.increment();
    return RescanValues{std::move(folder), std::move(*files)};
}

Result<fs::path> pick_input_folder(fs::path current_folder, TaskProgress& progress) {
    return choose_folder(NEW_INPUT_FOLDER_TITLE, current_folder, progress);
}

Result<fs::path> pick_output_folder(TaskProgress& progress, const ProjectFolders& project) {
    return choose_folder(NEW_OUTPUT_FOLDER_TITLE, fs::path(), progress, &project);
}

}  // namespace lumo
