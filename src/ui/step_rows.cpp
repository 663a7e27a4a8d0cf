#include "ui/step_rows.hpp"

#include <utility>

#include "engine/state.hpp"
#include "tasks/catalogue.hpp"
#include "ui/sort_options.hpp"
#include "ui/widgets.hpp"

namespace lumo::ui {
namespace {

// The hints' conditions over the counts; rows 0 and 1 are complements, rows 2 and 3 exclude each other.
bool only_timeline_left(const StepCounts& c) {
    return c.new_files == 0 && c.unsorted_files == 0 && c.timeline_entries > 0;
}
bool suggests_process(const StepCounts& c) {
    return c.new_files > 0 && (c.unsorted_files > 0 || c.timeline_entries == 0);
}
bool suggests_sort(const StepCounts& c) {
    return c.new_files == 0 && c.unsorted_files > 0 && c.timeline_entries > 0;
}

void hint_if(bool shown, const char* hint) {
    if (!shown) return;
    ImGui::SameLine();
    label(hint, HINT_BACKGROUND, HINT_TEXT);
}

// Takes the picked entry out of the menu, gives the menu eleven fresh tasks, and queues the very instance
// the menu showed. The other entries were never started and are dropped.
void queue_picked(AppState& state, TaskId picked) {
    std::unique_ptr<Task> chosen;
    TaskList old_menu = std::exchange(state.task_menu, build_task_menu());
    for (auto& entry : old_menu) {
        if (!chosen && entry && entry->id() == picked) chosen = std::move(entry);
    }
    if (chosen) state.push_task(std::move(chosen));
}

}  // namespace

StepCounts step_counts(const AppState& state) {
    return {state.new_files.view().size(), state.unsorted_files.view().size(),
            state.timeline.view().entries.size()};
}

std::string process_button_text(std::size_t new_files) {
    return "Process " + std::to_string(new_files) + " files" + " from input";
}

std::string sort_button_text(std::size_t unsorted_files) {
    return "Sort " + std::to_string(unsorted_files) + " files" + " processed files";
}

void draw_task_menu(const TaskList& menu, TaskId& picked) {
    look_toggle();
    ImGui::SameLine();
    if (!begin_menu_button(TASKS_MENU_TEXT)) return;
    for (std::size_t i = 0; i < menu.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (menu_entry(menu[i]->name())) picked = menu[i]->id();
        hover_text(TASK_DESCRIPTION_TEXT);
        ImGui::PopID();
    }
    end_menu_button();
}

void draw_step_clear_data(AppState& state) {
    // A refusal (the same task already listed) is meant to have no visible effect.
    if (button(CLEAR_DATA_TEXT)) (void)state.add_task(new_reset_data_task());
    hint_if(only_timeline_left(step_counts(state)), CLEAR_DATA_HINT);
}

void draw_step_import_media(AppState& state) {
    if (button(IMPORT_MEDIA_TEXT)) (void)state.add_task(new_import_media_task(false));
    hint_if(!only_timeline_left(step_counts(state)), IMPORT_MEDIA_HINT);
}

void draw_step_process(AppState& state) {
    const StepCounts counts = step_counts(state);
    if (button(process_button_text(counts.new_files))) state.push_task(new_process_input_files_task());
    hint_if(suggests_process(counts), PROCESS_HINT);
}

void draw_step_sort(AppState& state) {
    const StepCounts counts = step_counts(state);
    // Decided at the start of the row: while a task has borrowed the options there is no dialog to show,
    // and the sort is queued to run with the options as that task puts them back.
    const bool options_free = state.save_location_options.is_available();
    if (button(sort_button_text(counts.unsorted_files))) {
        if (options_free) {
            show_sort_options(state);
        } else {
            state.push_task(new_sort_processed_files_task());
        }
    }
    hint_if(suggests_sort(counts), SORT_HINT);
}

void draw_top_panel(AppState& state) {
    TaskId picked = 0;
    if (state.show_detailed_info) draw_task_menu(state.task_menu, picked);
    draw_step_clear_data(state);
    draw_step_import_media(state);
    draw_step_process(state);
    draw_step_sort(state);
    if (picked != 0) queue_picked(state, picked);
}

}  // namespace lumo::ui
