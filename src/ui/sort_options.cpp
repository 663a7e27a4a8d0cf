#include "ui/sort_options.hpp"

#include <algorithm>

#include "state.hpp"
#include "tasks/catalogue.hpp"
#include "text.hpp"
#include "ui/modal.hpp"
#include "ui/widgets.hpp"

namespace lumo::ui {
namespace {

constexpr const char* DIALOG_ID = "##sort_options";
constexpr const char* HEADING_TEXT = "Sorting Options";
constexpr const char* MEDIA_TYPE_TEXT = "Media Type";
constexpr const char* DATE_TEXT = "Date";
constexpr const char* SCENE_TEXT = "Scene";
constexpr const char* TAKE_TEXT = "Take No.";
constexpr const char* DEVICE_TEXT = "Recording Device Name";
constexpr const char* SAVED_TO_TEXT = "Files will be saved to:";
constexpr const char* START_TEXT = "Start Sorting Processed Files";
constexpr const char* CANCEL_TEXT = "Cancel";

constexpr const char* MEDIA_TYPE_PLACEHOLDER = "/MEDIA_TYPE";
constexpr const char* DATE_PLACEHOLDER = "/DD-MM-YYYY";
constexpr const char* SCENE_PLACEHOLDER = "/SCENE_NAME";
constexpr const char* TAKE_PLACEHOLDER = "/TAKE_NUMBER";
constexpr const char* DEVICE_PLACEHOLDER = "/DEVICE_NAME";
constexpr const char* FILE_PLACEHOLDER = "/OG_FILE_NAME.file";

}  // namespace

std::string save_path_preview(std::string_view output_folder, const SaveLocationOptions& options) {
    std::string preview(output_folder);
    std::replace(preview.begin(), preview.end(), '\\', '/');
    // The tree nests the date above the media type, whatever order the checkboxes are listed in.
    if (options.date) preview += DATE_PLACEHOLDER;
    if (options.file_type) preview += MEDIA_TYPE_PLACEHOLDER;
    if (options.scene) preview += SCENE_PLACEHOLDER;
    if (options.take) preview += TAKE_PLACEHOLDER;
    if (options.device) preview += DEVICE_PLACEHOLDER;
    preview += FILE_PLACEHOLDER;
    return preview;
}

void show_sort_options(AppState& state) {
    if (SaveLocationOptions* options = state.save_location_options.edit_if_free()) options->popup_open = true;
}

void draw_sort_options(AppState& state) {
    // While a task holds the options there is nothing to edit: the dialog waits for them to come back.
    SaveLocationOptions* options = state.save_location_options.edit_if_free();
    if (!options || !options->popup_open) return;

    begin_modal(DIALOG_ID);
    heading(HEADING_TEXT);
    checkbox(MEDIA_TYPE_TEXT, options->file_type);
    checkbox(DATE_TEXT, options->date);
    checkbox(SCENE_TEXT, options->scene);
    checkbox(TAKE_TEXT, options->take);
    checkbox(DEVICE_TEXT, options->device);
    // Built after the checkboxes, so a click shows in the preview in the same frame.
    text(SAVED_TO_TEXT);
    text(save_path_preview(path_text_lossy(state.output_folder.view()), *options));
    const bool start = button(START_TEXT);
    const bool cancel = button(CANCEL_TEXT);
    const bool dismissed = end_modal();

    if (dismissed || cancel) {
        options->popup_open = false;
    } else if (start) {
        options->popup_open = false;
        state.push_task(new_sort_processed_files_task());
    }
}

}  // namespace lumo::ui
