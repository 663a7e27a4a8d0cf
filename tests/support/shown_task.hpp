#pragma once
// A task for drawing tests: every answer it gives is a field the test sets; it never runs anything.
#include <string>
#include <string_view>

#include "engine/task.hpp"

namespace lumo::test {

// A task whose every answer the test sets.
struct ShownTask final : Task {
    std::string task_name = "job";
    bool background = false;
    bool running = false;
    bool finished = false;
    TaskId task_id = 5;
    TaskProgress record{"copying a.mov", 0};

    TaskProgress progress() const override { return record; }
    bool is_running() const override { return running; }
    Status start(AppState&) override { return {}; }
    std::string_view name() const override { return task_name; }
    bool is_background() const override { return background; }
    void cancel(AppState&) override {}
    Status finish(AppState&) override { return {}; }
    bool is_finished() const override { return finished; }
    TaskId id() const override { return task_id; }
    TaskList follow_ups() const override { return {}; }
};

}  // namespace lumo::test
