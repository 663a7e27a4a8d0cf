// The timeline's JSON form by size, and what a give-back of the timeline costs the frame-loop thread.
// The task's worker writes the file (BM_TimelineHeldFilePrepare); the put-back on the frame-loop thread
// only renames it into place and frees the display copy (BM_TimelinePutBackFrameCost). Before, the
// frame-loop thread serialised the whole timeline itself (BM_TimelineJsonWrite, its lower bound).
// At start the saved timeline is read back on a task's worker: the text parsed into a timeline
// (BM_TimelineJsonRead, beside BM_TimelineJsonWrite for the same sizes) and the whole read of the file
// (BM_TimelineLoadSaved, beside BM_TimelineHeldFilePrepare).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/state.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/load_timeline.hpp"
#include "timeline/timeline.hpp"

namespace {

lumo::Timeline timeline_of(std::size_t entries) {
    lumo::Timeline timeline = lumo::empty_timeline();
    for (std::size_t i = 0; i < entries; ++i) {
        const lumo::DeviceTime camera{1'700'000'000'000 + i * 40, lumo::CameraId{"Camera " + std::to_string(i % 20)}};
        if (i % 4 == 0) {
            timeline.entries.insert({camera, lumo::MediaCreated{"/data/UNSORTED/clip_" + std::to_string(i) + ".mp4"}});
        } else {
            const lumo::DeviceTime client{i, lumo::ClientId{static_cast<std::uint16_t>(i % 3)}};
            timeline.entries.insert({client, lumo::ClockOffset{camera}});
        }
    }
    return timeline;
}

void BM_TimelineJsonWrite(benchmark::State& state) {
    const lumo::Timeline timeline = timeline_of(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = lumo::to_held_json(timeline)->dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_TimelineJsonWrite)->ArgName("entries")->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TimelineJsonRead(benchmark::State& state) {
    const std::string text =
        lumo::to_held_json(timeline_of(static_cast<std::size_t>(state.range(0))))->dump(2);
    for (auto _ : state) {
        lumo::Result<lumo::Timeline> read = lumo::parse_timeline_json(text);
        if (!read || read->entries.empty()) {
            state.SkipWithError("the timeline was not read back");
            break;
        }
        benchmark::DoNotOptimize(read->entries.size());
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TimelineJsonRead)
    ->ArgName("entries")
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// On the read-back task's worker at start: timeline.json read from the file and parsed.
void BM_TimelineLoadSaved(benchmark::State& state) {
    lumo::test::TempUserDirs dirs;
    (void)lumo::prepare_held_file(timeline_of(static_cast<std::size_t>(state.range(0))))
        ->persist(*lumo::held_value_file(lumo::KEY_TIMELINE));
    for (auto _ : state) {
        lumo::Result<lumo::Timeline> read = lumo::load_saved_timeline(std::chrono::system_clock::now());
        if (!read || read->entries.empty()) {
            state.SkipWithError("the timeline was not read back");
            break;
        }
        benchmark::DoNotOptimize(read->entries.size());
    }
}
BENCHMARK(BM_TimelineLoadSaved)->ArgName("entries")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// On the worker's thread: the whole file written and synced beside timeline.json.
void BM_TimelineHeldFilePrepare(benchmark::State& state) {
    lumo::test::TempUserDirs dirs;
    const lumo::Timeline timeline = timeline_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        lumo::HeldFile file = lumo::prepare_held_file(timeline);
        benchmark::DoNotOptimize(file.has_value());
    }
}
BENCHMARK(BM_TimelineHeldFilePrepare)->ArgName("entries")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// On the frame-loop thread: the put-back of a worker's timeline into its held slot, as a task's finish does
// it. Making the slot held and the worker's file are set up outside the timing.
void BM_TimelinePutBackFrameCost(benchmark::State& state) {
    lumo::test::TempUserDirs dirs;
    const lumo::Timeline returned = timeline_of(static_cast<std::size_t>(state.range(0)));
    lumo::ValHold<lumo::Timeline> slot(lumo::clone_timeline(returned));
    for (auto _ : state) {
        state.PauseTiming();
        (void)slot.take(1);
        lumo::Timeline value = lumo::clone_timeline(returned);
        lumo::HeldFile file = lumo::prepare_held_file(value);
        state.ResumeTiming();
        const lumo::Status put = slot.put_back(std::move(value), lumo::KEY_TIMELINE, std::move(file));
        benchmark::DoNotOptimize(put.has_value());
    }
}
BENCHMARK(BM_TimelinePutBackFrameCost)
    ->ArgName("entries")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
