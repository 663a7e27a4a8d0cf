#include "ui/side_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "engine/state.hpp"
#include "engine/util.hpp"
#include "platform/open_path.hpp"
#include "ui/fonts.hpp"
#include "ui/grid.hpp"
#include "ui/widgets.hpp"

namespace lumo::ui {
namespace {

constexpr const char* PROJECT_INFO_ID = "##project_info";
constexpr const char* POOL_MONITOR_ID = "##pool_monitor";
constexpr std::size_t POOL_MONITOR_COLUMNS = 4;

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

// One row of the project information: its name, its value (a folder link or a text) and, when the row
// has one, its holder cell.
struct InfoRow {
    const char* name;
    const std::filesystem::path* folder = nullptr;  // drawn as a link when set, else `value`
    std::string value;
    std::optional<std::string> holder;
};

template <class T>
std::optional<std::string> holder_if(bool shown, const ValHold<T>& value) {
    return shown ? std::optional<std::string>(holder_cell(value)) : std::nullopt;
}

InfoRow folder_info(const char* name, const ValHold<std::filesystem::path>& folder) {
    return {name, &folder.view(), {}, holder_cell(folder)};
}

InfoRow count_info(const char* name, const ValHold<std::vector<std::filesystem::path>>& files,
                   bool detailed) {
    return {name, nullptr, std::to_string(files.view().size()) + FILES_SUFFIX, holder_if(detailed, files)};
}

float text_width(std::string_view s) {
    return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

float strong_width(std::string_view s) {
    ImGui::PushFont(strong_font());
    const float width = text_width(s);
    ImGui::PopFont();
    return width;
}

// The widest word of the text: where a label can wrap no narrower without breaking a word.
float widest_word(std::string_view s) {
    float widest = 0.0f;
    for (std::size_t start = 0; start < s.size();) {
        const std::size_t end = std::min(s.find(' ', start), s.size());
        widest = std::max(widest, text_width(s.substr(start, end - start)));
        start = end + 1;
    }
    return widest;
}

// Puts the next item beside the last one where it fits, else on a line of its own.
void same_line_if_room(float next_width) {
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + next_width;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x) ImGui::SameLine();
}

void wrapped_text(std::string_view s) {
    ImGui::PushTextWrapPos(0.0f);
    text(s);
    ImGui::PopTextWrapPos();
}

void draw_value(const InfoRow& row, float width) {
    if (row.folder) {
        folder_link(*row.folder, width);
    } else {
        // Only where even the whole panel is narrower than the value: wrapped at its blanks, never cut.
        wrapped_text(row.value);
    }
}

// The rows as a grid: the values and holders in columns of the given widths, the names wrapped in what
// is left.
void info_grid(const std::vector<InfoRow>& rows, bool detailed, float value_width, float holder_width) {
    Grid grid(PROJECT_INFO_ID, {GridColumn::stretch_over_rest(), GridColumn::fixed(value_width),
                                GridColumn::fixed(holder_width)});
    grid.next_cell();
    strong(VALUE_HEADER);
    grid.next_cell();
    strong(STATE_HEADER);
    if (detailed) {
        grid.next_cell();
        strong(HOLDER_HEADER);
    }
    grid.end_row();
    for (const InfoRow& row : rows) {
        // Two folders can show the same text: their links stay apart by the row.
        ImGui::PushID(row.name);
        grid.next_cell();
        wrapped_text(row.name);
        grid.next_cell();
        draw_value(row, value_width);
        if (row.holder) {
            grid.next_cell();
            text(*row.holder);
        }
        ImGui::PopID();
        grid.end_row();
    }
}

// The rows one under the other, for a panel too narrow for the grid: each name on its own lines, its value
// and holder indented below it, each as wide as the panel allows.
void info_stack(const std::vector<InfoRow>& rows, bool detailed) {
    strong(VALUE_HEADER);
    same_line_if_room(strong_width(STATE_HEADER));
    strong(STATE_HEADER);
    if (detailed) {
        same_line_if_room(strong_width(HOLDER_HEADER));
        strong(HOLDER_HEADER);
    }
    for (const InfoRow& row : rows) {
        ImGui::PushID(row.name);
        wrapped_text(row.name);
        // A small indent: the panel's least width must still hold "20000 files" on one line.
        const float indent = ImGui::GetStyle().ItemSpacing.x;
        ImGui::Indent(indent);
        draw_value(row, ImGui::GetContentRegionAvail().x);
        if (row.holder && !row.holder->empty()) {
            same_line_if_room(text_width(*row.holder));
            text(*row.holder);
        }
        ImGui::Unindent(indent);
        ImGui::PopID();
    }
}

using PoolRow = std::array<std::string, POOL_MONITOR_COLUMNS>;

void add_usage_rows(std::vector<PoolRow>& rows, const char* command, const PoolUsageMap& usage) {
    for (const auto& [owner, counts] : usage) {
        rows.push_back(
            {command, short_task_id(owner), std::to_string(counts.busy), std::to_string(counts.idle)});
    }
}

}  // namespace

void folder_link(const std::filesystem::path& folder, float width) {
    if (link(fit_tail(shorten_for_display(path_text_lossy(folder)), width))) {
        // The path's own bytes, not its display text: a name that is not UTF-8 must still open.
        platform::open_path(folder.native());
    }
}

std::string fit_tail(std::string_view text, float width) {
    if (text_width(text) <= width) return std::string(text);
    // Keep the end, where a path names its folder, and as much before it as fits beside the ellipsis;
    // the last character stays whatever the width.
    constexpr std::string_view ELLIPSIS = "...";
    const float room = width - text_width(ELLIPSIS);
    std::size_t start = text.size();
    for (std::size_t at = text.size(); at > 0;) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
        if (start != text.size() && text_width(text.substr(at)) > room) break;
        start = at;
    }
    return std::string(ELLIPSIS) + std::string(text.substr(start));
}

void draw_project_info(const AppState& state) {
    const bool detailed = state.show_detailed_info;
    std::vector<InfoRow> rows;
    if (detailed) {
        rows.push_back(folder_info(INPUT_FOLDER_TEXT, state.input_folder));
        rows.push_back(folder_info(UNSORTED_FOLDER_TEXT, state.unsorted_folder));
    }
    // The output folder's holder shows always: changing it or sorting into it is what the user waits for.
    rows.push_back(folder_info(OUTPUT_FOLDER_TEXT, state.output_folder));
    rows.push_back(count_info(NEW_FILES_TEXT, state.new_files, detailed));
    rows.push_back(count_info(UNSORTED_FILES_TEXT, state.unsorted_files, detailed));
    rows.push_back({TIMELINE_TEXT, nullptr,
                    std::to_string(state.timeline.view().entries.size()) + ENTRIES_SUFFIX,
                    holder_if(detailed, state.timeline)});

    // Values and headers are shown whole; the names take what is left and wrap. Only a folder's text
    // gives way, to the end of its path.
    float least_name = strong_width(VALUE_HEADER);
    float value_width = strong_width(STATE_HEADER);
    float holder_width = detailed ? strong_width(HOLDER_HEADER) : 0.0f;
    float folder_width = 0.0f;
    for (const InfoRow& row : rows) {
        least_name = std::max(least_name, widest_word(row.name));
        if (row.folder) {
            folder_width =
                std::max(folder_width, text_width(shorten_for_display(path_text_lossy(*row.folder))));
        } else {
            value_width = std::max(value_width, text_width(row.value));
        }
        if (row.holder) holder_width = std::max(holder_width, text_width(*row.holder));
    }
    const float gaps = ImGui::GetStyle().CellPadding.x * 2.0f * 2.0f;
    const float room = ImGui::GetContentRegionAvail().x - gaps - holder_width;
    if (room - value_width < least_name) {
        info_stack(rows, detailed);
        return;
    }
    // A folder link may take the value column's width and whatever the names can spare beyond their least.
    value_width = std::max(value_width, std::min(folder_width, room - least_name));
    info_grid(rows, detailed, value_width, holder_width);
}

bool refresh_pool_monitor(PoolMonitor& monitor, std::chrono::steady_clock::time_point now) {
    if (now - monitor.last_refresh <= POOL_REFRESH_INTERVAL) return false;
    monitor.last_refresh = now;
    count_pool_usage(monitor);
    return true;
}

void draw_pool_monitor(const PoolMonitor& monitor) {
    std::vector<PoolRow> rows{{COMMAND_HEADER, OWNER_HEADER, BUSY_HEADER, IDLE_HEADER}};
    add_usage_rows(rows, EXIFTOOL_TEXT, monitor.exiftool);
    add_usage_rows(rows, FFMPEG_TEXT, monitor.ffmpeg);
    add_usage_rows(rows, MAGICK_TEXT, monitor.magick);

    std::array<float, POOL_MONITOR_COLUMNS> widths{};
    for (const PoolRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], text_width(row[i]));
    }
    float needed = ImGui::GetStyle().CellPadding.x * 2.0f * (POOL_MONITOR_COLUMNS - 1);
    for (const float width : widths) needed += width;
    if (needed > ImGui::GetContentRegionAvail().x) {
        // Too narrow for the grid: each row's cells flow over as many lines as they need, never cut.
        for (const PoolRow& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) same_line_if_room(text_width(row[i]));
                text(row[i]);
            }
        }
        return;
    }
    Grid grid(POOL_MONITOR_ID, static_cast<int>(POOL_MONITOR_COLUMNS));
    for (const PoolRow& row : rows) {
        for (const std::string& cell : row) {
            grid.next_cell();
            text(cell);
        }
        grid.end_row();
    }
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
