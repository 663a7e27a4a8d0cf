#pragma once
// The shared pool of stay-open ExifTool processes, each slot tagged with the id of the task whose workers
// use it, and the monitor's usage snapshot of it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.hpp"
#include "exiftool/exiftool_process.hpp"
#include "platform/process.hpp"
#include "timeline/seeded_hash.hpp"

namespace lumo {

inline constexpr std::string_view MAGICK_PROGRAM = "magick";

// One ExifTool slot: the process while it rests in the pool; absent while a worker holds it, or when
// its start failed.
struct PoolSlot {
    std::optional<ExifToolProcess> process;
    std::uint64_t owner = 0;
};

// A slot for an outside command not yet started. Nothing adds these; the lists stay empty.
struct CommandSlot {
    std::optional<platform::ProcessRequest> command;
    std::uint64_t owner = 0;
};

// What the pool's lock guards.
struct PoolContents {
    std::vector<PoolSlot> exiftool;  // in the order the slots were added
    std::vector<CommandSlot> magick;
    std::vector<CommandSlot> ffmpeg;
    // Called, outside the lock, with every process just before `take_exiftool` hands it out: a test's
    // way to end a process at a chosen point of a run. None in the program.
    std::function<void(ExifToolProcess&)> take_observer;
};

// The pool and its one lock, without time-out. The lock is never held while a process works for a
// task: only list walks, and the shutdown of orphaned processes, happen under it.
class CommandPool {
public:
    class Locked {
    public:
        PoolContents& operator*() { return *contents_; }
        PoolContents* operator->() { return contents_; }

    private:
        friend class CommandPool;
        Locked(std::mutex& mutex, PoolContents& contents) : lock_(mutex), contents_(&contents) {}
        std::unique_lock<std::mutex> lock_;
        PoolContents* contents_;
    };

    // Waits for the lock as long as needed; the contents are reachable only while it is held.
    Locked lock() { return Locked(mutex_, contents_); }

private:
    std::mutex mutex_;
    PoolContents contents_;
};

// A user's hold on the shared pool: copies share the same pool. `owner` keys the slots it takes and
// returns: a task's id, or 0 for the application's own handle (which never takes a process).
struct PoolHandle {
    std::shared_ptr<CommandPool> pool;
    std::uint64_t owner = 0;
};

// A new, empty pool and a handle on it with owner 0.
PoolHandle new_command_pool();

// A resting process of the handle's owner, else a newly started one (its slot stays empty until it comes
// back). The start happens after the lock is released; a failed start leaves the empty slot behind. A
// resting process that has ended meanwhile is never handed out: it is shut down and its slot stands for
// the next live one.
Result<ExifToolProcess> take_exiftool(const PoolHandle& handle);

// A newly started process for the handle's owner, never a resting one, in place of one that ended under
// a worker (whose slot already stands empty for it). What ended one process may have ended the resting
// ones in the same instant, and a process killed a moment ago can look alive until it is reaped.
Result<ExifToolProcess> take_new_exiftool(const PoolHandle& handle);

// Puts the process into the owner's first empty slot, or into a new slot.
void return_exiftool(const PoolHandle& handle, ExifToolProcess process);

// A worker's hold on one pooled ExifTool across its requests. A process whose requests failed because it
// ended is dropped, never given back, and the requests are tried once more on a newly started one; so a
// failure that reaches the caller is never one of a process that died under it, unless the new one died
// as well.
class PooledExifTool {
public:
    explicit PooledExifTool(PoolHandle pool) : pool_(std::move(pool)) {}
    PooledExifTool(const PooledExifTool&) = delete;
    PooledExifTool& operator=(const PooledExifTool&) = delete;
    // A process still held is dropped, which shuts it down: only `give_back` returns one to the pool.
    ~PooledExifTool() = default;

    // Takes a process when none is held; the error is the start error of a new one.
    Status take();

    // Runs `reads` on the held process (taken first when none is held).
    template <class T>
    Result<T> run(const std::function<Result<T>(ExifToolProcess&)>& reads) {
        for (int attempt = 0;; ++attempt) {
            if (auto taken = attempt == 0 ? take() : take_new(); !taken) return fail(taken.error());
            Result<T> result = reads(*process_);
            if (result || !process_->has_ended()) return result;
            process_.reset();
            if (attempt > 0) return result;
        }
    }

    // Returns the held process to the pool, if one is held and it has not ended.
    void give_back();

private:
    // Holds a newly started process (take_new_exiftool).
    Status take_new();

    PoolHandle pool_;
    std::optional<ExifToolProcess> process_;
};

// A new command description for "magick" (not started, no console window). Nothing is recorded in the
// pool; the lock is only taken and released, as around every ImageMagick run.
platform::ProcessRequest magick_command(const PoolHandle& handle);
void release_command(const PoolHandle& handle, platform::ProcessRequest command);

// Keeps the ExifTool slots whose owner is live, in order; the removed ones shut their resting processes
// down, under the caller's lock. The command lists are left alone.
void drop_orphaned_slots(PoolContents& contents, const std::unordered_set<std::uint64_t>& live_ids);

// Slots per owner: `busy` counts the processes resting in the pool, `idle` the empty slots (processes
// taken out by workers, and failed starts). The names are the monitor's own, kept as they are shown.
struct PoolUsage {
    std::uint32_t busy = 0;
    std::uint32_t idle = 0;
    friend bool operator==(const PoolUsage&, const PoolUsage&) = default;
};

using PoolUsageMap = std::unordered_map<std::uint64_t, PoolUsage, SeededHash<std::uint64_t>>;

struct PoolMonitor {
    PoolUsageMap exiftool;
    PoolUsageMap ffmpeg;
    PoolUsageMap magick;
    PoolHandle pool;
    std::chrono::steady_clock::time_point last_refresh;
};

// Empty maps, a handle on the pool with `owner`, and `now` as the last refresh.
PoolMonitor new_pool_monitor(std::shared_ptr<CommandPool> pool, std::uint64_t owner,
                             std::chrono::steady_clock::time_point now);

// Rebuilds the three maps from the pool under its lock (the counting rule). When to run it is the
// side panel's decision.
void count_pool_usage(PoolMonitor& monitor);

}  // namespace lumo
