#pragma once
// Task types for driving the engine in tests: a worker that returns values, returns an error, hits a fatal
// error, or waits at a gate until the test opens it.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/fatal.hpp"
#include "engine/state.hpp"
#include "engine/task.hpp"

namespace lumo::test {

inline constexpr const char* FAKE_REFUSAL = "not all of the values are available";
inline constexpr const char* WORKER_LABEL = "worker at work";
inline constexpr const char* WORKER_ERROR = "worker broke";
inline constexpr const char* WORKER_CANCEL = "user did not pick any files";

[[noreturn]] inline void worker_hits_a_wall() {
    fatal("worker hit a wall");  // the line the crash description must name
}
inline constexpr int FAKE_FATAL_LINE = __LINE__ - 2;

// Keeps gated workers waiting until opened; opened at the latest when the test ends.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool is_open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

enum class Work { values, error, fatal, gated, cancel };

struct FakeSpec {
    std::string name;
    // Takes input_folder, output_folder and (thrown away) new_files, and puts back all three.
    bool holds = false;
    Work work = Work::values;
    std::vector<FakeSpec> follow_ups = {};
    bool background = false;
    bool follows_up_after_failure = false;
};

// What the tests ask of every fake, beyond the Task interface.
class FakeProbe {
public:
    virtual ~FakeProbe() = default;
    // The worker has stored its outcome, or was never started, or waits at a closed gate.
    virtual bool settled() const = 0;
};

using Folders = std::tuple<std::filesystem::path, std::filesystem::path, std::vector<std::filesystem::path>>;

std::unique_ptr<Task> make_fake(FakeSpec recipe, std::shared_ptr<Gate> gate);

// Runs the worker's behaviour; the error it returns, if any.
// Runs the worker's behaviour; the error it returns, if any. A gated worker changes its label only
// once through the gate, so the label shows where it stands.
inline Status behave(Work work, TaskProgress& progress, Gate& gate) {
    if (work == Work::gated) gate.wait();
    progress.set_label(WORKER_LABEL);
    if (work == Work::error) return fail(Error("the cause").context(WORKER_ERROR));
    if (work == Work::cancel) return fail(Error(WORKER_CANCEL).marked(Telling::cancelled_by_user));
    if (work == Work::fatal) worker_hits_a_wall();
    return {};
}

template <class Values>
class FakeTask final : public WorkerTask<Values>, public FakeProbe {
public:
    FakeTask(FakeSpec recipe, std::shared_ptr<Gate> gate)
        : WorkerTask<Values>("label of " + recipe.name), spec_(std::move(recipe)), gate_(std::move(gate)) {}

    std::string_view name() const override { return spec_.name; }
    bool is_background() const override { return spec_.background; }

    Status start(AppState& state) override {
        auto prepare = [](TaskProgress& progress) {
            progress.set_total(2);
            announce_starting_thread(progress);
        };
        if constexpr (std::tuple_size_v<Values> == 0) {
            return start_task(this->core_, FAKE_REFUSAL, prepare,
                              [work = spec_.work, gate = gate_](TaskProgress progress) -> Result<Values> {
                                  if (Status done = behave(work, progress, *gate); !done)
                                      return fail(done.error());
                                  return Values{};
                              });
        } else {
            return start_task(
                this->core_, FAKE_REFUSAL, prepare,
                [work = spec_.work, gate = gate_, name = spec_.name](
                    std::filesystem::path in, std::filesystem::path out,
                    TaskProgress progress) -> Result<Values> {
                    if (Status done = behave(work, progress, *gate); !done) return fail(done.error());
                    return Values{in / name, out / name, {name}};
                },
                state.input_folder, state.output_folder, dropped(state.new_files));
        }
    }

    Status finish(AppState& state) override {
        if constexpr (std::tuple_size_v<Values> == 0) {
            (void)state;
            return this->core_.finish_worker();
        } else {
            return this->core_.finish_worker(put_into(state.input_folder, KEY_INPUT_FOLDER),
                                             put_into(state.output_folder, KEY_OUTPUT_FOLDER),
                                             put_into(state.new_files, KEY_NEW_FILES));
        }
    }

    bool follows_up_after_failure() const override { return spec_.follows_up_after_failure; }
    TaskList follow_ups() const override {
        TaskList next;
        for (const auto& recipe : spec_.follow_ups) next.push_back(make_fake(recipe, gate_));
        return next;
    }

    bool settled() const override {
        if (!this->is_running()) return true;
        if (spec_.work == Work::gated && !gate_->is_open()) return true;
        return this->core_.worker->has_ended();
    }

private:
    FakeSpec spec_;
    std::shared_ptr<Gate> gate_;
};

inline std::unique_ptr<Task> make_fake(FakeSpec recipe, std::shared_ptr<Gate> gate) {
    if (recipe.holds) return std::make_unique<FakeTask<Folders>>(std::move(recipe), std::move(gate));
    return std::make_unique<FakeTask<std::tuple<>>>(std::move(recipe), std::move(gate));
}

// Waits until every listed fake has settled, so that a pass sees every ended worker as ended.
inline bool settle(const AppState& state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        bool all = true;
        for (const auto& task : state.tasks) {
            const auto* probe = dynamic_cast<const FakeProbe*>(task.get());
            if (probe && !probe->settled()) all = false;
        }
        if (all) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace lumo::test
