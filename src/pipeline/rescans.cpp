#include "pipeline/rescans.hpp"

#include <optional>

#include "engine/util.hpp"
#include "platform/dialogs.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// The input and output choices differ in title and starting folder, and in the project's folders each
// must lie apart from: a refused choice leaves the record as a cancel does.
Result<fs::path> choose_folder(const char* title, const fs::path& start_folder, TaskProgress& progress,
                               ProjectFolderKind kind, const ProjectFolders& project) {
    progress.set_label(OPENING_FILE_DIALOGUE_LABEL);
    std::optional<fs::path> picked = platform::pick_folder(title, start_folder);
    if (!picked) return fail(NO_FOLDER_PICKED_ERROR);
    if (Status apart = check_folder_apart(kind, *picked, project); !apart)
        return fail(std::move(apart.error()));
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

Result<fs::path> pick_input_folder(fs::path current_folder, TaskProgress& progress,
                                   const ProjectFolders& project) {
    return choose_folder(NEW_INPUT_FOLDER_TITLE, current_folder, progress, ProjectFolderKind::input, project);
}

Result<fs::path> pick_output_folder(TaskProgress& progress, const ProjectFolders& project) {
    return choose_folder(NEW_OUTPUT_FOLDER_TITLE, fs::path(), progress, ProjectFolderKind::output, project);
}

}  // namespace lumo
