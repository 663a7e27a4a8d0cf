#pragma once
// The task engine's side of a task: the interface the registry calls, the fields every task type carries
// (TaskCore), the worker thread whose outcome is polled without blocking, and the start pattern.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/fatal.hpp"
#include "engine/task_id.hpp"
#include "engine/task_progress.hpp"
#include "engine/val_hold.hpp"

namespace lumo {

struct AppState;
class Task;

using TaskList = std::vector<std::unique_ptr<Task>>;

inline constexpr const char* STARTING_THREAD_LABEL = "starting thread";
// What `finish` reports for a worker that ended by a fatal error: the crash dialog has already shown the
// failure itself on the worker's thread.
inline constexpr const char* WORKER_FATAL_TEXT = "the task's worker ended by a fatal error";

// A background task, as the registry sees it. Only the frame-loop thread calls these.
class Task {
public:
    virtual ~Task() = default;

    virtual TaskProgress progress() const = 0;  // a handle on the record the task table shows
    virtual bool is_running() const = 0;
    virtual Status start(AppState& state) = 0;
    virtual std::string_view name() const = 0;  // the registry's key for add_task
    virtual bool is_background() const = 0;
    virtual void cancel(AppState& state) = 0;
    virtual Status finish(AppState& state) = 0;
    virtual bool is_finished() const = 0;
    virtual TaskId id() const = 0;
    virtual TaskList follow_ups() const = 0;  // new tasks at each call
    // True when the task ended with an error after it had already changed the project's files (an import
    // that copied some files but not all): its follow-ups still run then, so that what it did is listed.
    virtual bool follows_up_after_failure() const { return false; }
    // The holders of the values the last refused `start` found in use; empty when it was refused for
    // another reason. The engine lets a task wait that only background tasks hold up.
    virtual TaskIds blockers() const { return {}; }
};

// A started worker thread's outcome. The thread is detached at once; the outcome lives in state shared
// with it, so a task polls it without blocking and a given-up worker finishes unobserved.
template <class Values>
class WorkerHandle {
public:
    // True once the worker has stored its outcome.
    bool has_ended() const { return shared_->done.load(std::memory_order_acquire); }

    // Once ended: the worker's values or error; absent when the worker ended by a fatal error.
    std::optional<Result<Values>> take_outcome() { return std::move(shared_->outcome); }
    // Once ended with values: their files, prepared in the values' order (prepare_held_file).
    std::vector<HeldFile> take_files() { return std::move(shared_->files); }

private:
    struct Shared {
        std::atomic<bool> done{false};
        std::optional<Result<Values>> outcome;
        std::vector<HeldFile> files;
    };
    explicit WorkerHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;

    template <class V, class Body>
    friend WorkerHandle<V> spawn_worker(Body body);
};

// The program cannot go on without threads: a worker thread that cannot be made is a fatal error.
[[noreturn]] void worker_thread_failed(const std::system_error& error);

// Runs `body` (returning Result<Values>) on a new detached thread, inside the fatal-error guard.
template <class Values, class Body>
WorkerHandle<Values> spawn_worker(Body body) {
    static_assert(std::is_same_v<std::invoke_result_t<Body&>, Result<Values>>,
                  "a worker returns the task's values or an error");
    auto shared = std::make_shared<typename WorkerHandle<Values>::Shared>();
    try {
        std::thread([shared, body = std::move(body)]() mutable {
            run_guarded([&] {
                shared->outcome.emplace(body());
                // The values' files are written here, so that putting them back costs the frame loop a
                // rename each, however large the values.
                if (*shared->outcome) {
                    std::apply([&](const auto&... value) { (shared->files.push_back(prepare_held_file(value)), ...); },
                               **shared->outcome);
                }
            });
            shared->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error& error) {
        worker_thread_failed(error);
    }
    return WorkerHandle<Values>(std::move(shared));
}

// A held value and the key of the file it is written to when `finish` puts it back.
template <class T>
struct PutBack {
    ValHold<T>& slot;
    std::string_view key;
};

template <class T>
PutBack<T> put_into(ValHold<T>& slot, std::string_view key) {
    return {slot, key};
}

// The fields every task type carries. `Values` is the std::tuple of what its worker returns.
template <class Values>
struct TaskCore {
    TaskProgress progress;
    std::optional<WorkerHandle<Values>> worker;
    TaskId id = new_task_id();
    bool finished = false;
    TaskIds blockers;  // see Task::blockers

    // A new record with `label`, total 0, no start time.
    explicit TaskCore(std::string label) : progress(std::move(label), 0) {}

    // Gives up the worker without waiting (it runs on; its outcome is dropped) and marks the task finished.
    void detach() {
        worker.reset();
        finished = true;
    }

    // Starts the worker thread; a worker started earlier is given up.
    template <class Body>
    void start_worker(Body body) {
        worker = spawn_worker<Values>(std::move(body));
    }

    // Once the worker has ended: marks the task finished and puts the worker's values back into `targets`,
    // in order. Every value goes back even when an earlier write failed, and the first failure is returned
    // after all of them: a failed file write must not leave the value stranded. While the worker runs:
    // success, nothing changes.
    template <class... T>
    Status finish_worker(PutBack<T>... targets) {
        return finish_worker_checked([](const Values&) { return Status{}; }, targets...);
    }

    // As finish_worker, with `check` asked about the worker's values on the frame-loop thread, against the
    // state as it is now, before any of them goes back: its error finishes the task with nothing put back,
    // as the worker's own error would.
    template <class Check, class... T>
    Status finish_worker_checked(Check check, PutBack<T>... targets) {
        static_assert(std::is_same_v<Values, std::tuple<T...>>,
                      "one target per value, in the worker's order");
        if (!worker || !worker->has_ended()) return {};
        finished = true;
        std::optional<Result<Values>> outcome = worker->take_outcome();
        std::vector<HeldFile> files = worker->take_files();
        worker.reset();
        if (!outcome) return fail(WORKER_FATAL_TEXT);
        // Whole, causes included: the user is shown its full report.
        if (!*outcome) return fail(std::move(outcome->error()));
        if (Status accepted = check(std::as_const(**outcome)); !accepted) return accepted;
        Status first_failure;
        std::size_t next_file = 0;
        auto put = [&](auto& target, auto&& value) {
            // A worker that failed while writing its files left some unwritten: those are written here.
            Status put_back = next_file < files.size()
                                  ? target.slot.put_back(std::move(value), target.key, std::move(files[next_file++]))
                                  : target.slot.put_back(std::move(value), target.key);
            if (!put_back && first_failure) first_failure = std::move(put_back);
        };
        std::apply([&](auto&... values) { (put(targets, values), ...); }, **outcome);
        return first_failure;
    }
};

// The operations that are the same for every task type; a type adds name, is_background, start, finish
// and follow_ups.
template <class Values>
class WorkerTask : public Task {
public:
    TaskProgress progress() const override { return core_.progress; }
    bool is_running() const override { return core_.worker.has_value() && !core_.finished; }
    void cancel(AppState&) override { core_.detach(); }
    bool is_finished() const override { return core_.finished; }
    TaskId id() const override { return core_.id; }
    TaskIds blockers() const override { return core_.blockers; }

protected:
    explicit WorkerTask(std::string label) : core_(std::move(label)) {}
    TaskCore<Values> core_;
};

// Marks a value in a take list as taken and thrown away: its slot stays held by the task while the worker
// makes a new value of it.
template <class T>
struct Dropped {
    ValHold<T>& slot;
};

template <class T>
Dropped<T> dropped(ValHold<T>& slot) {
    return {slot};
}

// The progress step of most types: one step done, and the label says the worker is on its way.
inline void announce_starting_thread(TaskProgress& progress) {
    progress.increment();
    progress.set_label(STARTING_THREAD_LABEL);
}

namespace detail {

template <class T>
const ValHold<T>& slot_of(const ValHold<T>& slot) {
    return slot;
}
template <class T>
const ValHold<T>& slot_of(const Dropped<T>& dropped) {
    return dropped.slot;
}

// Taking a value that all_free has just seen Free cannot fail; if it does, the engine is broken.
template <class T>
T take_checked(TaskId holder, ValHold<T>& slot) {
    Result<T> taken = slot.take(holder);
    if (!taken) fatal(taken.error().message());
    return std::move(*taken);
}
template <class T>
std::tuple<T> take_for(TaskId holder, ValHold<T>& slot) {
    return {take_checked(holder, slot)};
}
template <class T>
std::tuple<> take_for(TaskId holder, Dropped<T> dropped) {
    (void)take_checked(holder, dropped.slot);
    return {};
}

}  // namespace detail

// True when every slot (plain or dropped(...)) is Free: the test of a start, before anything is taken.
template <class... Slots>
bool all_free(const Slots&... slots) {
    return (detail::slot_of(slots).is_available() && ...);
}

// The ids of the tasks that hold any of the slots (plain or dropped(...)).
template <class... Slots>
TaskIds holders_of(const Slots&... slots) {
    TaskIds holders;
    [[maybe_unused]] auto add = [&holders](const auto& slot) {
        if (auto holder = detail::slot_of(slot).holder()) holders.insert(*holder);
    };
    (add(slots), ...);
    return holders;
}

// Takes the slots in order, `holder` holding them; returns the tuple of the values not marked dropped.
// Call after all_free.
template <class... Slots>
auto take_values([[maybe_unused]] TaskId holder, Slots&&... slots) {
    // A braced list takes the slots left to right, in the type's order. The element types are spelled out:
    // deduced from a single tuple, std::tuple{...} would copy it instead of wrapping it.
    auto parts = std::tuple<decltype(detail::take_for(holder, slots))...>{detail::take_for(holder, slots)...};
    return std::apply([](auto&&... part) { return std::tuple_cat(std::move(part)...); }, std::move(parts));
}

// Runs `worker(values..., progress)` on the task's new worker thread, `progress` being a handle on the
// task's record as it is now (prepare the record first).
template <class Values, class Worker, class... V>
void spawn_with(TaskCore<Values>& core, Worker worker, std::tuple<V...> values) {
    core.start_worker(
        [values = std::move(values), progress = core.progress, worker = std::move(worker)]() mutable {
            return std::apply(worker, std::tuple_cat(std::move(values), std::tuple<TaskProgress>(progress)));
        });
}

// The start pattern in one call. Refuses with `refusal` unless every slot is Free; takes them in order
// with the task's id as holder (a `dropped(...)` slot is taken and thrown away); clears `finished`; lets
// `prepare` set up the record (replace it, set its total, announce_starting_thread); then spawn_with.
// A type with a step of its own between taking and starting uses the three pieces itself.
template <class Values, class Prepare, class Worker, class... Slots>
Status start_task(TaskCore<Values>& core, std::string_view refusal, Prepare prepare, Worker worker,
                  Slots&&... slots) {
    core.blockers = holders_of(slots...);
    if (!core.blockers.empty()) return fail(std::string(refusal));
    auto values = take_values(core.id, std::forward<Slots>(slots)...);
    core.finished = false;
    prepare(core.progress);
    spawn_with(core, std::move(worker), std::move(values));
    return {};
}

}  // namespace lumo
