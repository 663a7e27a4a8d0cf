#include "ui/side_panel.hpp"

#include <imgui.h>

#include <optional>

#include "platform/open_path.hpp"
#include "state.hpp"
#include "text.hpp"
#include "ui/grid.hpp"
#include "ui/widgets.hpp"
#include "util.hpp"

namespace lumo::ui {
namespace {

constexpr const char* PROJECT_INFO_ID = "##project_info";
constexpr const char* POOL_MONITOR_ID = "##pool_monitor";
constexpr int PROJECT_INFO_COLUMNS = 3;
constexpr int POOL_MONITOR_COLUMNS = 4;

constexpr const char* VALUE_HEADER = "Value";
constexpr const char* STATE_HEADER = "State";
constexpr const char* HOLDER_HEADER = "Task ID";
constexpr const char* INPUT_FOLDER_TEXT = "input folder";
constexpr const char* UNSORTED_FOLDER_TEXT = "processing folder";
constexpr const char* OUTPUT_FOLDER_TEXT = "output folder";
constexpr const char* NEW_FILES_TEXT = "no. unprocessed files:";
constexpr const char* UNSORTED_FILES_TEXT = "no. processed, ready to be sorted files:";
constexpr const char* TIMELINE_TEXT = "timeline:";
constexpr const char* FILES_SUFFIX = " files";
constexpr const char* ENTRIES_SUFFIX = " timeline entries";

constexpr const char* COMMAND_HEADER = "Command";
constexpr const char* OWNER_HEADER = "Task Id";
constexpr const char* BUSY_HEADER = "busy";
constexpr const char* IDLE_HEADER = "idle";
constexpr const char* EXIFTOOL_TEXT = "exiftool";
constexpr const char* FFMPEG_TEXT = "ffmpeg";
constexpr const char* MAGICK_TEXT = "magick";

// The holder's short id while a task holds the value; empty while it is free.
template <class T>
std::string holder_cell(const ValHold<T>& value) {
    const std::optional<TaskId> holder = value.holder();
    return holder ? short_task_id(*holder) : std::string();
}

// One row: the name, a cell drawn by `draw_state`, and the holder's cell when `with_holder`.
template <class T, class DrawState>
void value_row(Grid& grid, const char* name, const ValHold<T>& value, bool with_holder, DrawState draw_state) {
    grid.next_cell();
    text(name);
    grid.next_cell();
    draw_state(value.view());
    if (with_holder) {
        grid.next_cell();
        text(holder_cell(value));
    }
    grid.end_row();
}

void folder_row(Grid& grid, const char* name, const ValHold<std::filesystem::path>& folder, bool with_holder) {
    // Two folders can shorten to the same text: their links stay apart by the row.
    ImGui::PushID(name);
    value_row(grid, name, folder, with_holder, [](const std::filesystem::path& path) { folder_link(path); });
    ImGui::PopID();
}

void count_row(Grid& grid, const char* name, const ValHold<std::vector<std::filesystem::path>>& files,
               bool with_holder) {
    value_row(grid, name, files, with_holder, [](const std::vector<std::filesystem::path>& list) {
        text(std::to_string(list.size()) + FILES_SUFFIX);
    });
}

void usage_rows(Grid& grid, const char* command, const PoolUsageMap& usage) {
    for (const auto& [owner, counts] : usage) {
        for (const std::string& cell : {std::string(command), short_task_id(owner), std::to_string(counts.busy),
                                        std::to_string(counts.idle)}) {
            grid.next_cell();
            text(cell);
        }
        grid.end_row();
    }
}

}  // namespace

void folder_link(const std::filesystem::path& folder) {
    if (link(shorten_for_display(path_text_lossy(folder)))) {
        // The path's own bytes, not its display text: a name that is not UTF-8 must still open.
        platform::open_path(folder.native());
    }
}

void draw_project_info(const AppState& state) {
    const bool detailed = state.show_detailed_info;
    Grid grid(PROJECT_INFO_ID, PROJECT_INFO_COLUMNS);
    grid.next_cell();
    strong(VALUE_HEADER);
    grid.next_cell();
    strong(STATE_HEADER);
    if (detailed) {
        grid.next_cell();
        strong(HOLDER_HEADER);
    }
    grid.end_row();
    if (detailed) {
        folder_row(grid, INPUT_FOLDER_TEXT, state.input_folder, true);
        folder_row(grid, UNSORTED_FOLDER_TEXT, state.unsorted_folder, true);
    }
    // The output folder's holder shows always: changing it or sorting into it is what the user waits for.
    folder_row(grid, OUTPUT_FOLDER_TEXT, state.output_folder, true);
    count_row(grid, NEW_FILES_TEXT, state.new_files, detailed);
    count_row(grid, UNSORTED_FILES_TEXT, state.unsorted_files, detailed);
    value_row(grid, TIMELINE_TEXT, state.timeline, detailed, [](const Timeline& timeline) {
        text(std::to_string(timeline.entries.size()) + ENTRIES_SUFFIX);
    });
}

bool refresh_pool_monitor(PoolMonitor& monitor, std::chrono::steady_clock::time_point now) {
    if (now - monitor.last_refresh <= POOL_REFRESH_INTERVAL) return false;
    monitor.last_refresh = now;
    count_pool_usage(monitor);
    return true;
}

void draw_pool_monitor(const PoolMonitor& monitor) {
    Grid grid(POOL_MONITOR_ID, POOL_MONITOR_COLUMNS);
    for (const char* header : {COMMAND_HEADER, OWNER_HEADER, BUSY_HEADER, IDLE_HEADER}) {
        grid.next_cell();
        text(header);
    }
    grid.end_row();
    usage_rows(grid, EXIFTOOL_TEXT, monitor.exiftool);
    usage_rows(grid, FFMPEG_TEXT, monitor.ffmpeg);
    usage_rows(grid, MAGICK_TEXT, monitor.magick);
}

void draw_side_panel(AppState& state) {
    draw_side_panel(state, std::chrono::steady_clock::now());
}

void draw_side_panel(AppState& state, std::chrono::steady_clock::time_point now) {
    draw_project_info(state);
    if (!state.show_detailed_info) return;
    ImGui::Separator();
    refresh_pool_monitor(state.pool_monitor, now);
    draw_pool_monitor(state.pool_monitor);
}

}  // namespace lumo::ui
