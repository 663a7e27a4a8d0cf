/*
 * Lends stay-open ExifTool processes to workers and takes them back, through a list of slots
 * tagged by owner. A slot outlives the process taken from it: taking empties it, returning fills
 * an empty one of the same owner, so the list also shows how many processes are out. Processes are
 * started outside the pool's lock, since a start would hold up the other workers. PooledExifTool
 * sits on top and keeps one process across a worker's requests, while the monitor functions turn
 * the slots into counts per owner.
 */
#include "exiftool/command_pool.hpp"

#include <algorithm>
#include <iterator>

namespace lumo {

PoolHandle new_command_pool() { return PoolHandle{std::make_shared<CommandPool>(), 0}; }

Result<ExifToolProcess> take_exiftool(const PoolHandle& handle) {
    std::optional<ExifToolProcess> found;
    // Ended processes found resting: shut down once the lock is released.
    std::vector<ExifToolProcess> ended;
    std::function<void(ExifToolProcess&)> observer;
    {
        auto contents = handle.pool->lock();
        // Copied under the lock so that it can be called below after the lock is released.
        observer = contents->take_observer;
        bool emptied_a_slot = false;
        for (auto& slot : contents->exiftool) {
            if (slot.owner != handle.owner || !slot.process) continue;
            ExifToolProcess process = std::move(*slot.process);
            slot.process.reset();
            // Killed, or ended on its own, while it rested: its slot now stands for a new process.
            if (process.has_ended()) {
                ended.push_back(std::move(process));
                emptied_a_slot = true;
                continue;
            }
            found.emplace(std::move(process));
            break;
        }
        // An ended process has already left an empty slot, so adding another would count one
        // process twice. With a single slot whose process has ended, the list stays at one slot,
        // and the new process comes back into it.
        if (!found && !emptied_a_slot) contents->exiftool.push_back(PoolSlot{std::nullopt, handle.owner});
    }
    ended.clear();
    if (!found) {
        // Started without the lock: other workers go on taking and returning meanwhile.
        auto started = open_exiftool();
        if (!started) return fail(started.error());
        found.emplace(std::move(*started));
    }
    if (observer) observer(*found);
    return std::move(*found);
}

Result<ExifToolProcess> take_new_exiftool(const PoolHandle& handle) {
    // The temporary lock lives only to the end of this statement, so the start below runs without
    // it.
    const std::function<void(ExifToolProcess&)> observer = handle.pool->lock()->take_observer;
    auto started = open_exiftool();
    if (!started) return fail(started.error());
    if (observer) observer(*started);
    return started;
}

void return_exiftool(const PoolHandle& handle, ExifToolProcess process) {
    auto contents = handle.pool->lock();
    for (auto& slot : contents->exiftool) {
        if (slot.owner == handle.owner && !slot.process) {
            slot.process.emplace(std::move(process));
            return;
        }
    }
    // Reached when the owner has no empty slot, for instance after drop_orphaned_slots removed it
    // while the process was out.
    contents->exiftool.push_back(PoolSlot{std::move(process), handle.owner});
}

Status PooledExifTool::take() {
    if (process_) return {};
    auto taken = take_exiftool(pool_);
    if (!taken) return fail(taken.error());
    process_.emplace(std::move(*taken));
    return {};
}

Status PooledExifTool::take_new() {
    auto started = take_new_exiftool(pool_);
    if (!started) return fail(started.error());
    process_.emplace(std::move(*started));
    return {};
}

void PooledExifTool::give_back() {
    if (!process_) return;
    if (!process_->has_ended()) return_exiftool(pool_, std::move(*process_));
    // Needed after the move too: a moved-from optional still counts as filled, and the next take()
    // would return early with a hollow process.
    process_.reset();
}

platform::ProcessRequest magick_command(const PoolHandle& handle) {
    { auto contents = handle.pool->lock(); }
    platform::ProcessRequest command;
    command.program = std::string(MAGICK_PROGRAM);
    command.no_console = true;
    return command;
}

void release_command(const PoolHandle& handle, platform::ProcessRequest command) {
    auto contents = handle.pool->lock();
    // The description holds no running process: dropping it is all there is to do.
    [[maybe_unused]] const platform::ProcessRequest dropped = std::move(command);
}

// The caller must already hold the pool's lock, as this takes none. Owner 0 gets no exception: its
// slots go too unless 0 is in `live_ids`.
void drop_orphaned_slots(PoolContents& contents, const std::unordered_set<std::uint64_t>& live_ids) {
    std::vector<PoolSlot> kept;
    kept.reserve(contents.exiftool.size());
    std::vector<PoolSlot> removed;
    for (auto& slot : contents.exiftool) {
        (live_ids.contains(slot.owner) ? kept : removed).push_back(std::move(slot));
    }
    contents.exiftool = std::move(kept);
    // Dropping a removed slot's process shuts it down, here, while the caller holds the lock.
    removed.clear();
}

PoolMonitor new_pool_monitor(std::shared_ptr<CommandPool> pool, std::uint64_t owner,
                             std::chrono::steady_clock::time_point now) {
    return PoolMonitor{{}, {}, {}, PoolHandle{std::move(pool), owner}, now};
}

namespace {

template <class Slot, class Holds>
void count_slots(PoolUsageMap& map, const std::vector<Slot>& slots, Holds holds) {
    // Starting afresh drops owners that no longer have slots. An owner with two resting processes
    // and one taken out ends up with busy 2 and idle 1.
    map.clear();
    for (const auto& slot : slots) {
        PoolUsage& usage = map[slot.owner];
        if (holds(slot)) {
            ++usage.busy;
        } else {
            ++usage.idle;
        }
    }
}

}  // namespace

void count_pool_usage(PoolMonitor& monitor) {
    // One lock spans all three counts, so they describe the same moment.
    auto contents = monitor.pool.pool->lock();
    count_slots(monitor.exiftool, contents->exiftool, [](const PoolSlot& slot) { return slot.process.has_value(); });
    count_slots(monitor.magick, contents->magick, [](const CommandSlot& slot) { return slot.command.has_value(); });
    count_slots(monitor.ffmpeg, contents->ffmpeg, [](const CommandSlot& slot) { return slot.command.has_value(); });
}

}  // namespace lumo
