// Writing the timeline's JSON form by size: every give-back of the timeline writes it whole, on the
// frame-loop thread.
#include <benchmark/benchmark.h>

#include <string>

#include "data/timeline.hpp"

namespace {

// One entry in four is a media file, the others clock offsets: i = 5 gives client 2 at time 5,
// tied to Camera 5 at 1'700'000'000'200. Times grow with i, so no two entries share a device time.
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
        // Building the JSON value and printing it with an indent of two are both timed.
        const std::string text = lumo::to_held_json(timeline)->dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Each pass writes the same timeline, so the last pass's size stands for all.
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_TimelineJsonWrite)->ArgName("entries")->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
