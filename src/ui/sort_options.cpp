#include "ui/sort_options.hpp"

#include <imgui.h>

#include <algorithm>

#include "base/text.hpp"
#include "engine/state.hpp"
#include "tasks/catalogue.hpp"
#include "timeline/output_levels.hpp"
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

constexpr const char* PRODUCTION_PLACEHOLDER = "/PRODUCTION_NAME";
constexpr const char* MEDIA_TYPE_PLACEHOLDER = "/MEDIA_TYPE";
constexpr const char* DATE_PLACEHOLDER = "/DD-MM-YYYY";
constexpr const char* SCENE_PLACEHOLDER = "/SCENE_NAME";
constexpr const char* TAKE_PLACEHOLDER = "/TAKE_NUMBER";
constexpr const char* DEVICE_PLACEHOLDER = "/DEVICE_NAME";
constexpr const char* FILE_PLACEHOLDER = "/OG_FILE_NAME.file";

// The dialog never takes more of the window's width than this.
constexpr float MAX_DIALOG_SHARE = 0.9f;

const char* level_placeholder(OutputLevel level) {
    switch (level) {
        case OutputLevel::production:
            return PRODUCTION_PLACEHOLDER;
        case OutputLevel::date:
            return DATE_PLACEHOLDER;
        case OutputLevel::media_type:
            return MEDIA_TYPE_PLACEHOLDER;
        case OutputLevel::scene:
            return SCENE_PLACEHOLDER;
        case OutputLevel::take:
            return TAKE_PLACEHOLDER;
        case OutputLevel::device:
            return DEVICE_PLACEHOLDER;
    }
    return "";
}

// As wide as the longest preview the options can give, so ticking a box never resizes the dialog, but no
// wider than most of the window.
float dialog_width(std::string_view folder) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const SaveLocationOptions every_level{};
    const std::string longest = save_path_preview(folder, every_level);
    const float contents = std::max(ImGui::CalcTextSize(longest.c_str()).x,
                                    ImGui::CalcTextSize(START_TEXT).x + style.FramePadding.x * 2.0f);
    const float room = ImGui::GetMainViewport()->Size.x * MAX_DIALOG_SHARE;
    return std::min(contents + style.WindowPadding.x * 2.0f, room);
}

// The path in lines no wider than `width`, broken only before a '/', so that no name is cut in two; a
// single name wider than that has a line of its own.
std::string wrapped_between_components(std::string_view path, float width) {
    std::string wrapped;
    std::string line;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t next = std::min(path.find('/', start + 1), path.size());
        std::string longer = line;
        longer.append(path.substr(start, next - start));
        if (!line.empty() && ImGui::CalcTextSize(longer.c_str()).x > width) {
            wrapped += line + '\n';
            line.assign(path.substr(start, next - start));
        } else {
            line = std::move(longer);
        }
        start = next;
    }
    return wrapped + line;
}

}  // namespace

std::string save_path_preview(std::string_view output_folder, const SaveLocationOptions& options) {
    std::string preview(output_folder);
    std::replace(preview.begin(), preview.end(), '\\', '/');
    // The sort's own list of levels: the tree nests the date above the media type, whatever order the
    // checkboxes are listed in, and the production level is always there.
    for (const OutputLevel level : output_levels(options)) preview += level_placeholder(level);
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

    const std::string folder = path_text_lossy(state.output_folder.view());
    begin_modal(DIALOG_ID, dialog_width(folder));
    heading(HEADING_TEXT);
    checkbox(MEDIA_TYPE_TEXT, options->file_type);
    checkbox(DATE_TEXT, options->date);
    checkbox(SCENE_TEXT, options->scene);
    checkbox(TAKE_TEXT, options->take);
    checkbox(DEVICE_TEXT, options->device);
    // Built after the checkboxes, so a click shows in the preview in the same frame.
    text(SAVED_TO_TEXT);
    // Wrapped at the dialog's edge between folder names: an output folder wider than the window still
    // shows whole. The toolkit's own wrapping, which would break a name at a '.' or '-', is left only for
    // a name wider than the dialog.
    ImGui::PushTextWrapPos(0.0f);
    text(wrapped_between_components(save_path_preview(folder, *options), ImGui::GetContentRegionAvail().x));
    ImGui::PopTextWrapPos();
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
