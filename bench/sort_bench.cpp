// The sort of processed files against what it cannot do with less: copying the same files with `cp` and
// running the same number of one-shot ExifTools (one per file for the media type).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "data/exiftool_process.hpp"
#include "data/file_metadata.hpp"
#include "data/media_type.hpp"
#include "data/processed_name.hpp"
#include "data/sort.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumo;

// Every time in the made-up timeline is an offset from this one, so runs get the same times.
constexpr std::uint64_t T0 = 1699920000000;

// Returns true only if the program ran and reported success; a failure to run it and a failing
// exit both give false.
bool run_tool(std::string program, std::vector<std::string> args) {
    platform::ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Discard;
    const auto done = platform::run_and_wait(request);
    return done && done->status.success();
}

// `count` processed stills of three cameras in `unsorted`, and the timeline that names them.
Timeline prepare(const fs::path& sample, const fs::path& unsorted, std::size_t count) {
    // copy_file throws when its target exists, so each call needs a fresh directory; the index in
    // each name keeps files of one call apart.
    fs::create_directories(unsorted);
    Timeline timeline = empty_timeline();
    const char* cameras[] = {"CamA", "CamB", "CamC"};
    for (const char* camera : cameras) {
        // Both pairs put the camera's clock 4000 ahead of the client's: T0 + 5000 against T0 +
        // 1000 here, T0 + 6000 against T0 + 2000 below.
        timeline.entries.insert({{T0 + 1000, ClientId{1}}, ClockOffset{{T0 + 5000, CameraId{camera}}}});
        timeline.entries.insert({{T0 + 2000, ClientId{1}}, ClockOffset{{T0 + 6000, CameraId{camera}}}});
    }
    timeline.entries.insert({{T0 + 1000, ClientId{1}}, EnableSceneName{true}});
    for (std::size_t i = 0; i < count; ++i) {
        const char* camera = cameras[i % 3];
        // Files are 40 apart and the cameras take turns, so one camera's files are 120 apart.
        const std::uint64_t time = T0 + 5000 + i * 40;
        // A new scene every 50 files, entered on the client's clock at the moment of that file:
        // for i = 50 the client's T0 + 3000 is the camera's T0 + 7000, and the name is "Scene 1".
        if (i % 50 == 0) timeline.entries.insert({{T0 + 1000 + i * 40, ClientId{1}}, SceneName{"Scene " + std::to_string(i / 50)}});
        const fs::path file = unsorted / processed_file_name(camera, time, "IMG_" + std::to_string(i) + ".jpg");
        fs::copy_file(sample, file);
        timeline.entries.insert({{time, CameraId{camera}}, MediaCreated{file}});
    }
    return timeline;
}

void BM_Sort(benchmark::State& state, bool media_type) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    test::TempDir dir("lumo-bench-sort-");
    if (!run_tool("convert", {"-size", "8x8", "xc:red", (dir / "sample.jpg").string()})) {
        state.SkipWithError("convert failed");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new root each round keeps files left by an earlier one out of the way.
        const fs::path root = dir / std::to_string(round++);
        Timeline timeline = prepare(dir / "sample.jpg", root / "unsorted", count);
        state.ResumeTiming();
        // Opened after the timer resumes, so starting ExifTool counts as part of the sort. This
        // one process serves the device id reads of the whole round and must outlive the reader
        // that refers to it.
        auto process = open_exiftool();
        SortReaders readers{read_media_type, [&](const fs::path& file) { return read_device_id(file, *process); }};
        TaskProgress progress("sorting");
        SaveLocationOptions options;
        options.file_type = media_type;
        const auto sorted = sort_timeline(timeline, root / "out", progress, options, readers);
        if (!sorted) state.SkipWithError(sorted.error().message().c_str());
    }
    // The rate scales the count by the iterations and divides by the time: 1000 files in 4 s show
    // as 250.
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time, because work done in child processes is missing from this process's CPU time.
BENCHMARK_CAPTURE(BM_Sort, with_media_type, true)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Sort, without_media_type, false)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor: one `cp` and one one-shot ExifTool per file, as the sort does at least.
void BM_CopyAndExifToolRuns(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    test::TempDir dir("lumo-bench-cp-");
    if (!run_tool("convert", {"-size", "8x8", "xc:red", (dir / "sample.jpg").string()})) {
        state.SkipWithError("convert failed");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = dir / std::to_string(round++);
        // cp does not create a missing target directory, so it is made here, outside the timed
        // part.
        fs::create_directories(root / "out");
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(root / ("IMG_" + std::to_string(i) + ".jpg"));
            fs::copy_file(dir / "sample.jpg", files.back());
        }
        state.ResumeTiming();
        // One file after another, each cp finished before the media type is read.
        for (const fs::path& file : files) {
            run_tool("cp", {file.string(), (root / "out" / file.filename()).string()});
            benchmark::DoNotOptimize(read_media_type(file));
        }
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
// Same count, iterations and clock as the sorts, so the files/s compare directly.
BENCHMARK(BM_CopyAndExifToolRuns)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
