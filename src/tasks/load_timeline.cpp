#include "tasks/load_timeline.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/file_failures.hpp"
#include "engine/held_file_read.hpp"
#include "engine/state.hpp"
#include "engine/val_hold.hpp"
#include "tasks/catalogue.hpp"

namespace lumo {

namespace {

// After the facts of the journal were put back into the timeline slot (`folds`; `put` says whether
// timeline.json took them), or found to be none: the journal goes where timeline.json holds its facts, and
// stays at its name where it does not, which the error then tells with the reason.
Status settle_fact_journal(AppState& state, const std::optional<UnreadJournal>& unread, bool folds,
                           Status put) {
    if (unread) state.unread_journal = unread;
    Status journal = forget_folded_config_facts(state);
    if (!folds || put) return told_beside(std::move(put), std::move(journal));
    // timeline.json did not take the facts: the journal keeps them, at its name, for the next start.
    auto timeline_file = held_value_file(KEY_TIMELINE);
    const std::string kept = timeline_file ? fact_journal_file(*timeline_file).string() : std::string();
    Error told = put.error().context(JOURNAL_FACTS_KEPT_START + kept + JOURNAL_FACTS_KEPT_END);
    if (state.unread_journal)
        told = told.followed_by(unreadable_records(*state.unread_journal, kept).message());
    return told_beside(fail(std::move(told)), std::move(journal));
}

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
                Status loaded = load_with_journal(*read);
                progress.increment();
                if (!loaded) return fail(std::move(loaded.error()));
                return std::tuple<>{};
            },
            dropped(state.timeline));
    }

    Status finish(AppState& state) override {
        Status ended = core_.finish_worker();
        if (!core_.finished) return ended;
        // Seen only after the engine's outcome, which the worker stores last.
        const bool folds = read_->file.has_value();
        Status put =
            folds ? state.timeline.put_back(std::move(read_->timeline), KEY_TIMELINE, std::move(*read_->file))
                  : state.timeline.put_back_as_read(std::move(read_->timeline));
        return told_beside(std::move(ended),
                           settle_fact_journal(state, read_->unread, folds, std::move(put)));
    }

private:
    // What the worker read, and, when the journal added facts to it, its file to be placed.
    struct Read {
        Timeline timeline = empty_timeline();
        std::optional<HeldFile> file;
        std::optional<UnreadJournal> unread;
    };

    // Reads timeline.json into `read` and adds the journal's facts; the error of either is returned after
    // both were tried: an unreadable timeline file does not make the facts of moved files less true.
    static Status load_with_journal(Read& read) {
        auto timeline_file = held_value_file(KEY_TIMELINE);
        // Without a per-user folder there is no file to lose; the first put-back tells of the folder.
        if (!timeline_file) return {};
        // Taken before the file may be moved aside: the journal was started on the file as it stood.
        const auto seen = timeline_file_stamp(*timeline_file);
        auto timeline = load_saved_timeline(std::chrono::system_clock::now());
        Status told;
        if (timeline)
            read.timeline = std::move(*timeline);
        else
            told = fail(std::move(timeline.error()));
        auto replayed = replay_fact_journal(*timeline_file, seen);
        if (!replayed) return told_beside(std::move(told), fail(std::move(replayed.error())));
        read.unread = replayed->unread;
        if (!replayed->facts.empty()) {
            read.timeline.entries.merge(replayed->facts);
            read.file = prepare_held_file(read.timeline);
        }
        return told;
    }

    std::shared_ptr<Read> read_ = std::make_shared<Read>();
};

}  // namespace

FactJournal config_fact_journal() {
    auto timeline_file = held_value_file(KEY_TIMELINE);
    if (!timeline_file) return FactJournal::unavailable(std::move(timeline_file.error()));
    return FactJournal(std::move(*timeline_file));
}

Status forget_folded_config_facts(AppState& state) {
    auto timeline_file = held_value_file(KEY_TIMELINE);
    if (!timeline_file) return {};
    return forget_folded_facts(*timeline_file, state.unread_journal);
}

Status fold_fact_journal_into(AppState& state) {
    auto timeline_file = held_value_file(KEY_TIMELINE);
    if (!timeline_file) return fail(std::move(timeline_file.error()));
    auto replayed = replay_fact_journal(*timeline_file, timeline_file_stamp(*timeline_file));
    if (!replayed) return fail(std::move(replayed.error()));
    const bool folds = !replayed->facts.empty();
    Status put;
    if (folds) {
        Timeline timeline = clone_timeline(state.timeline.view());
        timeline.entries.merge(replayed->facts);
        put = state.timeline.put_back(std::move(timeline), KEY_TIMELINE);
    }
    return settle_fact_journal(state, replayed->unread, folds, std::move(put));
}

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
