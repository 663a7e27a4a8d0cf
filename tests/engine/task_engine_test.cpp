#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/state.hpp"
#include "support/fake_task.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo::test {
namespace {

// One line per listed task: "name | label | state", the state being queued, running, done, error(error
// text), cancelled(message) or refused(message).
std::vector<std::string> rows(const AppState& state) {
    std::vector<std::string> out;
    for (const auto& task : state.tasks) {
        const TaskProgress progress = task->progress();
        std::string status = "queued";
        if (task->is_finished()) {
            const auto failure = progress.failure();
            if (!failure) {
                status = progress.error_text() ? "error without a failure" : "done";
            } else if (failure->cancelled_by_user) {
                status = "cancelled(" + failure->message + ")";
            } else if (progress.error_text()) {
                status = "error(" + *progress.error_text() + ")";
            } else {
                status = "refused(" + failure->message + ")";
            }
        } else if (task->is_running()) {
            status = "running";
        }
        out.push_back(std::string(task->name()) + " | " + progress.label() + " | " + status);
    }
    return out;
}

template <class T>
std::string slot_text(const ValHold<T>& slot) {
    std::ostringstream text;
    text << (slot.is_available() ? "Free(" : "Held(");
    if constexpr (std::is_same_v<T, std::filesystem::path>) {
        text << slot.view().string();
    } else {
        for (const auto& path : slot.view()) text << path.string();
    }
    text << ")";
    return text.str();
}

std::string slots(const AppState& state) {
    return slot_text(state.input_folder) + " " + slot_text(state.output_folder) + " " +
           slot_text(state.new_files);
}

struct Pass {
    // Offered with add_task before the pass, and what add_task answers: "" for success.
    std::optional<FakeSpec> add = std::nullopt;
    std::string add_answer = "";
    bool open_gate = false;  // before the pass
    std::vector<std::string> rows;
    std::string slots;
    // The texts of the failure reports told during the pass.
    std::vector<std::string> told = {};
};

struct EngineCase {
    std::string name;
    std::vector<FakeSpec> tasks;
    std::vector<Pass> passes;
    // Keys whose file is a folder, so that writing them fails.
    std::vector<std::string> unwritable_keys = {};
    bool crashes = false;
};

void PrintTo(const EngineCase& c, std::ostream* out) {
    *out << c.name;
}

const char* const START = "Free(/in) Free(/out) Free(/new)";
const char* const TAKEN = "Held(/in) Held(/out) Held(/new)";

std::string put_back_by(const std::string& name) {
    return "Free(/in/" + name + ") Free(/out/" + name + ") Free(" + name + ")";
}

const std::string LABEL_STARTING = STARTING_THREAD_LABEL;
const std::string LABEL_WORKING = WORKER_LABEL;
const std::string BROKE_REPORT = "worker broke\n\nCaused by:\n    the cause";

std::string told_failed(const std::string& task, const std::string& report) {
    return TASK_FAILED_START + task + TASK_FAILED_END + report;
}

std::vector<EngineCase> engine_cases() {
    const FakeSpec follower{"follower"};
    const FakeSpec orphan{"orphan"};
    return {
        {"follow_ups_queued_only_without_an_error_text",
         {{"P", true, Work::values, {follower}}, {"Q", false, Work::error, {orphan}}},
         {
             {.rows = {"P | worker at work | running", "Q | worker at work | running"}, .slots = TAKEN},
             // Finished in this pass, still listed; the error keeps the worker's last label, and its full
             // report is recorded and told.
             {.rows = {"P | finished | done", "Q | worker at work | error(" + BROKE_REPORT + ")"},
              .slots = put_back_by("P"),
              .told = {told_failed("Q", BROKE_REPORT)}},
             // Retired in the next pass, where P's follow-up starts at once; Q queues none.
             {.rows = {"follower | worker at work | running"}, .slots = put_back_by("P")},
             {.rows = {"follower | finished | done"}, .slots = put_back_by("P")},
             {.rows = {}, .slots = put_back_by("P")},
         }},
        // A task that failed after changing the project's files still has them listed by its follow-ups.
        {"a_failure_after_changing_files_still_queues_the_follow_ups",
         {{.name = "I", .work = Work::error, .follow_ups = {follower}, .follows_up_after_failure = true}},
         {
             {.rows = {"I | worker at work | running"}, .slots = START},
             {.rows = {"I | worker at work | error(" + BROKE_REPORT + ")"},
              .slots = START,
              .told = {told_failed("I", BROKE_REPORT)}},
             {.rows = {"follower | worker at work | running"}, .slots = START},
             {.rows = {"follower | finished | done"}, .slots = START},
         }},
        // Held up by a task the user started: refused and told.
        {"refused_start_is_cancelled_told_and_still_queues_its_follow_ups",
         {{"A", true, Work::gated}, {"B", true, Work::values, {follower}}},
         {
             {.rows =
                  {"A | starting thread | running",
                   "B | not all of the values are available | refused(not all of the values are available)"},
              .slots = TAKEN,
              .told = {TASK_FAILED_START + std::string("B") + TASK_REFUSED_END + FAKE_REFUSAL}},
             {.rows = {"A | starting thread | running", "follower | worker at work | running"},
              .slots = TAKEN},
             {.open_gate = true,
              .rows = {"A | finished | done", "follower | finished | done"},
              .slots = put_back_by("A")},
             {.rows = {}, .slots = put_back_by("A")},
         }},
        {"a_finished_task_still_listed_blocks_its_name_until_retired",
         {{"R"}},
         {
             {.rows = {"R | worker at work | running"}, .slots = START},
             {.rows = {"R | finished | done"}, .slots = START},
             {.add = FakeSpec{"R"}, .add_answer = TASK_EXISTS_ERROR, .rows = {}, .slots = START},
             {.add = FakeSpec{"R"}, .rows = {"R | worker at work | running"}, .slots = START},
         }},
        {"fatal_worker_ends_with_the_generic_error_and_no_follow_ups",
         {{"F", true, Work::fatal, {follower}}},
         {
             {.rows = {"F | worker at work | running"}, .slots = TAKEN},
             {.rows = {"F | worker at work | error(" + std::string(WORKER_FATAL_TEXT) + ")"},
              .slots = TAKEN,
              .told = {told_failed("F", WORKER_FATAL_TEXT)}},
             // Freed by the poll once F has left the list, not by the engine.
             {.rows = {}, .slots = TAKEN},
         },
         {},
         true},
        {"empty_list_does_nothing", {}, {{.rows = {}, .slots = START}, {.rows = {}, .slots = START}}},
        // The second value's file cannot be written: every value still goes back, the error is reported
        // after all of them, and the task queues no follow-ups.
        {"failed_second_put_back_still_puts_every_value_back",
         {{"W", true, Work::values, {follower}}},
         {
             {.rows = {"W | worker at work | running"}, .slots = TAKEN},
             {.rows = {"W | worker at work | error(" + errno_text(EISDIR) + ")"},
              .slots = put_back_by("W"),
              .told = {told_failed("W", errno_text(EISDIR))}},
             {.rows = {}, .slots = put_back_by("W")},
         },
         {KEY_OUTPUT_FOLDER}},
        // A click is not lost to a rescan: the user's task waits while only a background task holds its
        // values, and starts in the pass that gives them back.
        {"user_task_held_up_by_a_background_task_waits_and_starts_once_free",
         {{"scan", true, Work::gated, {}, true}, {"import", true}},
         {
             {.rows = {"scan | starting thread | running", "import | label of import | queued"},
              .slots = TAKEN},
             {.rows = {"scan | starting thread | running", "import | label of import | queued"},
              .slots = TAKEN},
             {.open_gate = true,
              .rows = {"scan | finished | done", "import | worker at work | running"},
              .slots = "Held(/in/scan) Held(/out/scan) Held(scan)"},
             {.rows = {"import | finished | done"},
              .slots = "Free(/in/scan/import) Free(/out/scan/import) Free(import)"},
         }},
        // A background task refused at its start is tried again at its next turn: nothing to tell.
        {"background_task_refused_is_not_told",
         {{"A", true, Work::gated}, {"scan", true, Work::values, {}, true}},
         {
             {.rows = {"A | starting thread | running",
                       "scan | not all of the values are available | refused(not all of the values are "
                       "available)"},
              .slots = TAKEN},
             {.open_gate = true, .rows = {"A | finished | done"}, .slots = put_back_by("A")},
         }},
        // A background failure that comes back the same at every rescan is told once, and again only after
        // the task has once succeeded.
        {"background_failure_told_once_until_it_succeeds",
         {{"scan", false, Work::error, {}, true}},
         {
             {.rows = {"scan | worker at work | running"}, .slots = START},
             {.rows = {"scan | worker at work | error(" + BROKE_REPORT + ")"},
              .slots = START,
              .told = {told_failed("scan", BROKE_REPORT)}},
             {.rows = {}, .slots = START},
             {.add = FakeSpec{"scan", false, Work::error, {}, true},
              .rows = {"scan | worker at work | running"},
              .slots = START},
             {.rows = {"scan | worker at work | error(" + BROKE_REPORT + ")"}, .slots = START},
             {.rows = {}, .slots = START},
             {.add = FakeSpec{"scan", false, Work::values, {}, true},
              .rows = {"scan | worker at work | running"},
              .slots = START},
             {.rows = {"scan | finished | done"}, .slots = START},
             {.rows = {}, .slots = START},
             {.add = FakeSpec{"scan", false, Work::error, {}, true},
              .rows = {"scan | worker at work | running"},
              .slots = START},
             {.rows = {"scan | worker at work | error(" + BROKE_REPORT + ")"},
              .slots = START,
              .told = {told_failed("scan", BROKE_REPORT)}},
         }},
        // The user's own cancel ends the task without a failure to tell, and reads as cancelled.
        {"user_cancel_is_not_told",
         {{"import", false, Work::cancel, {follower}}},
         {
             {.rows = {"import | worker at work | running"}, .slots = START},
             {.rows = {"import | worker at work | cancelled(" + std::string(WORKER_CANCEL) + ")"},
              .slots = START},
             {.rows = {}, .slots = START},
         }},
    };
}

class TaskEngine : public testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        set_fatal_handler([this](const std::string& description) {
            std::lock_guard lock(crash_mutex_);
            crashes_.push_back(description);
        });
    }
    void TearDown() override {
        gate_->open();
        set_fatal_handler(nullptr);
    }

    std::vector<std::string> crashes() {
        std::lock_guard lock(crash_mutex_);
        return crashes_;
    }

    TempUserDirs dirs_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::mutex crash_mutex_;
    std::vector<std::string> crashes_;
};

TEST_P(TaskEngine, PassByPass) {
    const EngineCase& c = GetParam();
    for (const auto& key : c.unwritable_keys)
        std::filesystem::create_directories(dirs_.config_dir() / (key + ".json"));

    AppState state;
    state.input_folder = ValHold<std::filesystem::path>("/in");
    state.output_folder = ValHold<std::filesystem::path>("/out");
    state.new_files = ValHold<std::vector<std::filesystem::path>>({"/new"});
    std::vector<std::string> told;
    state.failure_reports.set_teller([&told](const FailureReport& report) {
        EXPECT_EQ(report.title, TASK_FAILED_TITLE);
        told.push_back(report.text);
    });
    for (const auto& recipe : c.tasks) state.push_task(make_fake(recipe, gate_));

    int number = 0;
    for (const auto& pass : c.passes) {
        SCOPED_TRACE("pass " + std::to_string(++number));
        if (pass.open_gate) gate_->open();
        ASSERT_TRUE(settle(state));
        if (pass.add) {
            Status added = state.add_task(make_fake(*pass.add, gate_));
            EXPECT_EQ(added ? std::string() : added.error().message(), pass.add_answer);
        }
        state.update_tasks();
        // Workers that can end have ended: what a row shows no longer depends on timing.
        ASSERT_TRUE(settle(state));
        EXPECT_EQ(rows(state), pass.rows);
        EXPECT_EQ(slots(state), pass.slots);
        EXPECT_EQ(told, pass.told);
        told.clear();
    }

    const auto crashed = crashes();
    if (c.crashes) {
        ASSERT_EQ(crashed.size(), 1u);
        // The place where the worker failed, then its message.
        const std::string place = "fake_task.hpp:" + std::to_string(FAKE_FATAL_LINE) + ":";
        EXPECT_NE(crashed[0].find(place), std::string::npos) << crashed[0];
        EXPECT_NE(crashed[0].find("\nworker hit a wall"), std::string::npos) << crashed[0];
    } else {
        EXPECT_TRUE(crashed.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskEngine, testing::ValuesIn(engine_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(TaskEngineFiles, PutBackWritesEachValueUnderItsKey) {
    TempUserDirs dirs;
    auto gate = std::make_shared<Gate>();
    AppState state;
    state.input_folder = ValHold<std::filesystem::path>("/in");
    state.push_task(make_fake({"P", true}, gate));
    state.update_tasks();
    ASSERT_TRUE(settle(state));
    state.update_tasks();
    auto read = [&](const std::string& key) { return read_file(dirs.config_dir() / (key + ".json")); };
    EXPECT_EQ(read(KEY_INPUT_FOLDER), "\"/in/P\"");
    EXPECT_EQ(read(KEY_OUTPUT_FOLDER), "\"P\"");
    EXPECT_EQ(read(KEY_NEW_FILES), "[\n  \"P\"\n]");
}

TEST(TaskIds, StayBelowTheLargestValue) {
    // Not a test of uniformity: only that ids differ and never take the reserved largest value.
    TaskIds seen;
    for (int i = 0; i < 1000; ++i) {
        const TaskId id = new_task_id();
        EXPECT_NE(id, std::numeric_limits<TaskId>::max());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace lumo::test
