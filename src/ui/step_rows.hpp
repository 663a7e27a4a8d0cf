#pragma once
// The top panel: the Tasks menu row (while detailed information is shown) and the four step rows that
// lead through a project, each a button and, when the project's counts suggest that step, a hint.
#include <imgui.h>

#include <cstddef>
#include <string>

#include "engine/task.hpp"
#include "engine/task_id.hpp"

namespace lumo {
struct AppState;
namespace ui {

// The program's own colours in the step rows: the hints' light yellow, and the dark text that reads on it
// in either look (the dark look's own text colour is near white).
inline constexpr ImU32 HINT_BACKGROUND = IM_COL32(255, 255, 224, 255);
inline constexpr ImU32 HINT_TEXT = IM_COL32(0, 0, 0, 255);

inline constexpr const char* CLEAR_DATA_TEXT = "Clear Data";
inline constexpr const char* IMPORT_MEDIA_TEXT = "Import Media";
inline constexpr const char* CLEAR_DATA_HINT = "<- step 0: clear data from previous project";
inline constexpr const char* IMPORT_MEDIA_HINT = "<- step 1: import new files from sd cards";
inline constexpr const char* PROCESS_HINT = "<- step 2: start processing imported files";
inline constexpr const char* SORT_HINT =
    "<- step 3: after all project files have been imported and processed, sort them";
inline constexpr const char* TASKS_MENU_TEXT = "\xE2\x96\xBC Tasks";  // ▼ Tasks
inline constexpr const char* TASK_DESCRIPTION_TEXT = "task description";

// The counts the rows show and test, from the values as displayed (the copy kept while a task holds one).
struct StepCounts {
    std::size_t new_files = 0;         // N
    std::size_t unsorted_files = 0;    // U
    std::size_t timeline_entries = 0;  // T: the timeline's entries only
};
StepCounts step_counts(const AppState& state);

// The texts of the step-2 and step-3 buttons: "Process 3 files from input", "Sort 3 files processed files".
std::string process_button_text(std::size_t new_files);
std::string sort_button_text(std::size_t unsorted_files);

// The whole top panel, once per frame inside it. Its effects: tasks queued, the Tasks menu rebuilt after
// a pick, the look, and the sort options dialog opened.
void draw_top_panel(AppState& state);

// The Tasks menu row: the look toggle and the "▼ Tasks" drop-down. A click on an entry sets `picked` to
// its id.
void draw_task_menu(const TaskList& menu, TaskId& picked);

void draw_step_clear_data(AppState& state);
void draw_step_import_media(AppState& state);
void draw_step_process(AppState& state);
void draw_step_sort(AppState& state);

}  // namespace ui
}  // namespace lumo
