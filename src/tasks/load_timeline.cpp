#include "tasks/load_timeline.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "engine/held_file_read.hpp"
#include "engine/state.hpp"
#include "engine/val_hold.hpp"
#include "tasks/catalogue.hpp"

namespace lumo {

namespace {

// What a task of this type is, beyond the engine's shared operations. Its worker's timeline is handed over
// beside the engine's outcome, which carries no values: the engine writes every value it carries to its
// file, and this one came from there.
class LoadTimelineTask final : public WorkerTask<std::tuple<>> {
public:
    LoadTimelineTask() : WorkerTask(LOAD_TIMELINE_LABEL) {}
    std::string_view name() const override { return LOAD_TIMELINE_NAME; }
    bool is_background() const override { return true; }
    TaskList follow_ups() const override { return {}; }

    Status start(AppState& state) override {
        return start_task(
            core_, REFUSED_BUSY,
            [](TaskProgress& progress) {
                progress.set_total(2);
                progress.increment();
                progress.set_label(LOAD_TIMELINE_RUNNING);
            },
            [read = read_](TaskProgress progress) -> Result<std::tuple<>> {
                auto timeline = load_saved_timeline(std::chrono::system_clock::now());
                if (!timeline) return fail(std::move(timeline.error()));
                // Seen by finish only after the engine's outcome, which the worker stores last.
                *read = std::move(*timeline);
                progress.increment();
                return std::tuple<>{};
            },
            dropped(state.timeline));
    }

    Status finish(AppState& state) override {
        Status ended = core_.finish_worker();
        if (!ended || !core_.finished) return ended;
        return state.timeline.put_back_as_read(std::move(*read_));
    }

private:
    std::shared_ptr<Timeline> read_ = std::make_shared<Timeline>();
};

}  // namespace

Result<Timeline> load_saved_timeline(std::chrono::system_clock::time_point now) {
    // Without a per-user folder there is no file to lose; the first put-back tells of the folder.
    if (!held_value_file(KEY_TIMELINE)) return empty_timeline();
    auto text = read_held_file_text(KEY_TIMELINE);
    if (text && !*text) return empty_timeline();
    Result<Timeline> timeline =
        text ? parse_timeline_json(**text) : Result<Timeline>(fail(std::move(text.error())));
    if (timeline) return timeline;
    auto aside = set_aside_held_file(KEY_TIMELINE, now);
    if (!aside)
        return fail(aside.error().context(timeline.error().message()).context(TIMELINE_NOT_SET_ASIDE));
    return fail(
        timeline.error().context(TIMELINE_SET_ASIDE_START + aside->string() + TIMELINE_SET_ASIDE_END));
}

std::unique_ptr<Task> new_load_timeline_task() {
    return std::make_unique<LoadTimelineTask>();
}

}  // namespace lumo
