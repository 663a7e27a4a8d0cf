#include "exiftool/command_pool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "support/child_processes.hpp"
#include "support/fake_exiftool.hpp"

namespace lumo {
namespace {

// The stand-in answers every request with its own process id, so a test sees which process it used.
constexpr std::string_view ANSWER_PID = "sub answer { out(\"$$\\n\"); ready(); }";

constexpr std::uint64_t TASK_A = 1000;
constexpr std::uint64_t TASK_B = 1;

class CommandPoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        drop_orphaned_slots(*pool_.pool->lock(), {});
        EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running";
    }

    PoolHandle handle(std::uint64_t owner) const { return PoolHandle{pool_.pool, owner}; }

    ExifToolProcess take(std::uint64_t owner) {
        auto process = take_exiftool(handle(owner));
        if (!process) throw std::runtime_error(process.error().full_report());
        return std::move(*process);
    }

    PoolUsageMap usage() {
        PoolMonitor monitor = new_pool_monitor(pool_.pool, 0, std::chrono::steady_clock::now());
        count_pool_usage(monitor);
        EXPECT_TRUE(monitor.ffmpeg.empty());
        return monitor.exiftool;
    }

    test::FakeExifTool fake_{ANSWER_PID};
    PoolHandle pool_ = new_command_pool();
};

TEST_F(CommandPoolTest, AnOwnerGetsItsRestingProcessBackAndNeverAnotherOwners) {
    ExifToolProcess first = take(TASK_A);
    const int first_pid = first.pid();
    // The pool hands out working processes: the request reaches the process that was taken.
    EXPECT_EQ(run_request(first, {"-ver"}), std::to_string(first_pid) + "\n");
    return_exiftool(handle(TASK_A), std::move(first));

    ExifToolProcess again = take(TASK_A);
    EXPECT_EQ(again.pid(), first_pid);
    return_exiftool(handle(TASK_A), std::move(again));

    ExifToolProcess other = take(TASK_B);
    EXPECT_NE(other.pid(), first_pid);
    EXPECT_EQ(run_request(other, {"-ver"}), std::to_string(other.pid()) + "\n");
    EXPECT_EQ(fake_.starts().size(), 2u);  // logged by each stand-in before its first answer
    return_exiftool(handle(TASK_B), std::move(other));
}

TEST_F(CommandPoolTest, SlotsGrowToTheMostProcessesHeldAtOnce) {
    ExifToolProcess one = take(TASK_A);
    ExifToolProcess two = take(TASK_A);  // nothing rests: a second process starts
    EXPECT_NE(one.pid(), two.pid());
    EXPECT_EQ(pool_.pool->lock()->exiftool.size(), 2u);

    // A process comes back into the owner's first empty slot, whichever it came from.
    const int two_pid = two.pid();
    return_exiftool(handle(TASK_A), std::move(two));
    {
        auto contents = pool_.pool->lock();
        ASSERT_TRUE(contents->exiftool[0].process.has_value());
        EXPECT_EQ(contents->exiftool[0].process->pid(), two_pid);
        EXPECT_FALSE(contents->exiftool[1].process.has_value());
    }
    return_exiftool(handle(TASK_A), std::move(one));
    EXPECT_EQ(usage().at(TASK_A), (PoolUsage{2, 0}));

    // A return for an owner without an empty slot appends one.
    return_exiftool(handle(TASK_B), take(TASK_A));
    EXPECT_EQ(pool_.pool->lock()->exiftool.size(), 3u);
}

// The monitor's words are its own: "busy" counts processes resting in the pool, "idle" counts empty
// slots (processes out with workers, failed starts). Pinned so that nobody swaps them for the
// everyday meaning.
// A process killed while it rests in the pool is never handed out: its owner gets a new one in its slot.
TEST_F(CommandPoolTest, AProcessThatEndedWhileRestingIsNeverHandedOut) {
    ExifToolProcess first = take(TASK_A);
    const int first_pid = first.pid();
    return_exiftool(handle(TASK_A), std::move(first));
    test::kill_and_wait_until_ended(first_pid);

    ExifToolProcess next = take(TASK_A);
    EXPECT_NE(next.pid(), first_pid);
    EXPECT_EQ(run_request(next, {"-ver"}), std::to_string(next.pid()) + "\n");
    return_exiftool(handle(TASK_A), std::move(next));
    EXPECT_EQ(usage().at(TASK_A), (PoolUsage{1, 0}));
}

// A process that ends under a worker is dropped, never given back, and the reads are tried once more on a
// new process; when that one ends too the reads fail, and still nothing dead goes back to the pool.
TEST_F(CommandPoolTest, AHeldProcessThatEndsIsReplacedOnceAndNeverGivenBack) {
    const std::function<Result<std::string>(ExifToolProcess&)> ask_pid = [](ExifToolProcess& process) {
        return run_request(process, {"-ver"});
    };
    int takes = 0;
    int kill_up_to = 1;
    pool_.pool->lock()->take_observer = [&](ExifToolProcess& process) {
        if (++takes <= kill_up_to) test::kill_and_wait_until_ended(process.pid());
    };

    PooledExifTool once(handle(TASK_A));
    const auto answer = once.run(ask_pid);
    ASSERT_TRUE(answer) << answer.error().full_report();
    EXPECT_EQ(takes, 2);
    once.give_back();
    {
        auto contents = pool_.pool->lock();
        ASSERT_TRUE(contents->exiftool.at(0).process.has_value());
        EXPECT_EQ(*answer, std::to_string(contents->exiftool[0].process->pid()) + "\n");
    }

    kill_up_to = takes + 2;
    PooledExifTool twice(handle(TASK_A));
    EXPECT_FALSE(twice.run(ask_pid));
    EXPECT_EQ(takes, 4);
    twice.give_back();
    EXPECT_EQ(usage().at(TASK_A).busy, 0u);
}

// Every ExifTool killed in one instant: a resting process killed a moment ago is not yet reaped and looks
// alive when it is handed out (here it is killed just as it is handed out). The retry after the held one
// ended must run on a newly started process, not on another of those.
TEST_F(CommandPoolTest, TheRetryAfterAnEndedProcessRunsOnANewOneWhenAllWereKilledAtOnce) {
    const std::function<Result<std::string>(ExifToolProcess&)> ask_pid = [](ExifToolProcess& process) {
        return run_request(process, {"-ver"});
    };
    std::set<int> killed_at_once;
    {
        std::vector<ExifToolProcess> resting;
        for (int i = 0; i < 3; ++i) resting.push_back(take(TASK_A));
        for (auto& process : resting) {
            killed_at_once.insert(process.pid());
            return_exiftool(handle(TASK_A), std::move(process));
        }
    }
    pool_.pool->lock()->take_observer = [&](ExifToolProcess& process) {
        if (killed_at_once.contains(process.pid())) ::kill(process.pid(), SIGKILL);
    };

    PooledExifTool worker(handle(TASK_A));
    const auto answer = worker.run(ask_pid);
    ASSERT_TRUE(answer) << answer.error().full_report();
    EXPECT_FALSE(killed_at_once.contains(std::stoi(*answer)));
    worker.give_back();
    EXPECT_EQ(usage().at(TASK_A).busy, 3u);
}

TEST_F(CommandPoolTest, MonitorCountsRestingAsBusyAndEmptySlotsAsIdle) {
    EXPECT_TRUE(usage().empty());

    ExifToolProcess out_a1 = take(TASK_A);
    ExifToolProcess out_a2 = take(TASK_A);
    ExifToolProcess resting_b = take(TASK_B);
    return_exiftool(handle(TASK_B), std::move(resting_b));

    const auto counts = usage();
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(TASK_A), (PoolUsage{0, 2}));  // both processes are out with the workers
    EXPECT_EQ(counts.at(TASK_B), (PoolUsage{1, 0}));  // its process rests

    return_exiftool(handle(TASK_A), std::move(out_a1));
    EXPECT_EQ(usage().at(TASK_A), (PoolUsage{1, 1}));
    return_exiftool(handle(TASK_A), std::move(out_a2));
}

TEST_F(CommandPoolTest, AFailedStartLeavesAnEmptySlotCountedIdle) {
    test::ScopedEnv path("PATH", "/nonexistent-lumo-folder");
    const auto process = take_exiftool(handle(TASK_A));
    ASSERT_FALSE(process.has_value());
    EXPECT_NE(process.error().full_report().find("exiftool"), std::string::npos);
    EXPECT_EQ(usage().at(TASK_A), (PoolUsage{0, 1}));
}

TEST_F(CommandPoolTest, OrphanedOwnersLoseTheirSlotsAndProcesses) {
    ExifToolProcess a = take(TASK_A);
    ExifToolProcess b1 = take(TASK_B);
    ExifToolProcess b2 = take(TASK_B);
    const int b1_pid = b1.pid();
    return_exiftool(handle(TASK_A), std::move(a));
    return_exiftool(handle(TASK_B), std::move(b1));  // b2 stays out: its slot is empty
    // A command slot, as none of the operations makes: counted by the same rule, never dropped.
    pool_.pool->lock()->magick.push_back(CommandSlot{std::nullopt, TASK_B});
    {
        PoolMonitor monitor = new_pool_monitor(pool_.pool, 0, std::chrono::steady_clock::now());
        count_pool_usage(monitor);
        EXPECT_EQ(monitor.magick.at(TASK_B), (PoolUsage{0, 1}));
    }

    {
        auto contents = pool_.pool->lock();
        drop_orphaned_slots(*contents, {TASK_A, 42});
        ASSERT_EQ(contents->exiftool.size(), 1u);
        EXPECT_EQ(contents->exiftool[0].owner, TASK_A);
        EXPECT_EQ(contents->magick.size(), 1u);  // the command lists are not touched
    }
    // The resting process of the vanished owner was shut down and reaped at once.
    const auto children = test::child_pids();
    EXPECT_EQ(std::count(children.begin(), children.end(), b1_pid), 0);
    EXPECT_FALSE(usage().contains(TASK_B));

    // A worker that still holds a process of the vanished owner may give it back: a new slot takes it.
    return_exiftool(handle(TASK_B), std::move(b2));
    EXPECT_EQ(usage().at(TASK_B), (PoolUsage{1, 0}));

    drop_orphaned_slots(*pool_.pool->lock(), {});
    EXPECT_TRUE(usage().empty());
    pool_.pool->lock()->magick.clear();
}

TEST_F(CommandPoolTest, ManyWorkersOfTwoTasksNeverShareAProcess) {
    constexpr int WORKERS_PER_TASK = 4, ROUNDS = 15;
    std::mutex in_use_lock;
    std::set<int> in_use;
    std::atomic<int> faults{0};
    std::vector<std::thread> workers;
    for (const std::uint64_t owner : {TASK_A, TASK_B}) {
        for (int w = 0; w < WORKERS_PER_TASK; ++w) {
            workers.emplace_back([&, owner] {
                for (int r = 0; r < ROUNDS; ++r) {
                    auto process = take_exiftool(handle(owner));
                    if (!process) {
                        ++faults;
                        continue;
                    }
                    const int pid = process->pid();
                    {
                        std::lock_guard guard(in_use_lock);
                        if (!in_use.insert(pid).second) ++faults;
                    }
                    if (run_request(*process, {"-ver"}) != std::to_string(pid) + "\n") ++faults;
                    {
                        std::lock_guard guard(in_use_lock);
                        in_use.erase(pid);
                    }
                    return_exiftool(handle(owner), std::move(*process));
                }
            });
        }
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(faults.load(), 0);

    const auto counts = usage();
    for (const std::uint64_t owner : {TASK_A, TASK_B}) {
        const PoolUsage owner_usage = counts.at(owner);
        EXPECT_EQ(owner_usage.idle, 0u);  // every process came back
        EXPECT_GE(owner_usage.busy, 1u);
        EXPECT_LE(owner_usage.busy, static_cast<std::uint32_t>(WORKERS_PER_TASK));
    }
    // Each owner's processes are its own.
    {
        auto contents = pool_.pool->lock();
        std::set<int> pids;
        for (const auto& slot : contents->exiftool) pids.insert(slot.process->pid());
        EXPECT_EQ(pids.size(), contents->exiftool.size());
    }
    EXPECT_EQ(fake_.starts().size(), counts.at(TASK_A).busy + counts.at(TASK_B).busy);
}

TEST_F(CommandPoolTest, MagickCommandsAreDescriptionsOnly) {
    const platform::ProcessRequest command = magick_command(handle(TASK_A));
    EXPECT_EQ(command.program, "magick");
    EXPECT_TRUE(command.no_console);
    EXPECT_TRUE(command.args.empty());
    release_command(handle(TASK_A), command);
    auto contents = pool_.pool->lock();
    EXPECT_TRUE(contents->magick.empty());
    EXPECT_TRUE(contents->exiftool.empty());
}

TEST_F(CommandPoolTest, ANewMonitorStartsEmptyAtTheGivenInstant) {
    const auto now = std::chrono::steady_clock::now();
    const PoolMonitor monitor = new_pool_monitor(pool_.pool, 0, now);
    EXPECT_EQ(monitor.last_refresh, now);
    EXPECT_EQ(monitor.pool.owner, 0u);
    EXPECT_EQ(monitor.pool.pool, pool_.pool);
    EXPECT_TRUE(monitor.exiftool.empty() && monitor.ffmpeg.empty() && monitor.magick.empty());
}

}  // namespace
}  // namespace lumo
