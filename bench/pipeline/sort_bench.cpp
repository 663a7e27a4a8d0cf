// The sort of 1,000 processed files as its task's worker runs it (default options: the media-type level
// asks ExifTool about every file), against the least that gives the same answers in the same run: `cp -r`
// of the same files and one ExifTool asked, with the same arguments, about all of them at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "exiftool/command_pool.hpp"
#include "pipeline/sort_files.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "timeline/processed_name.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumo;
using Clock = std::chrono::steady_clock;

// Base of all times in the generated timeline; the entries and file names use offsets from it.
constexpr std::uint64_t T0 = 1699920000000;
// Only reported beside the results as goal_s; a slower sort does not fail the benchmark.
constexpr double GOAL_SECONDS = 10;

// Standard input is closed off because ffmpeg otherwise reads commands from it. Returns true only
// if the tool started and succeeded.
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

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// `count` processed recordings of three cameras in `unsorted` (every third a clip, the others stills), and
// the timeline that names them.
Timeline prepare(const fs::path& samples, const fs::path& unsorted, std::size_t count) {
    fs::create_directories(unsorted);
    Timeline timeline = empty_timeline();
    const char* cameras[] = {"CamA", "CamB", "CamC"};
    // Both entries of a camera pair a time with one 4000 later (T0 + 1000 with T0 + 5000, T0 +
    // 2000 with T0 + 6000), so they agree on the same offset.
    for (const char* camera : cameras) {
        timeline.entries.insert({{T0 + 1000, ClientId{1}}, ClockOffset{{T0 + 5000, CameraId{camera}}}});
        timeline.entries.insert({{T0 + 2000, ClientId{1}}, ClockOffset{{T0 + 6000, CameraId{camera}}}});
    }
    timeline.entries.insert({{T0 + 1000, ClientId{1}}, EnableSceneName{true}});
    for (std::size_t i = 0; i < count; ++i) {
        const char* camera = cameras[i % 3];
        // Recordings lie 40 apart, those of one camera 120, so no two share a time. With 1,000
        // files the last is at T0 + 44960.
        const std::uint64_t time = T0 + 5000 + i * 40;
        // A new scene begins every 50 files, 20 scenes for 1,000. Its time is the recording's less
        // the cameras' offset of 4000: file 50 is at T0 + 7000, its scene at T0 + 3000.
        if (i % 50 == 0) {
            timeline.entries.insert({{T0 + 1000 + i * 40, ClientId{1}}, SceneName{"Scene " + std::to_string(i / 50)}});
        }
        // The same remainder picks the camera, so all clips belong to CamA and the stills to CamB
        // and CamC: 334 clips and 666 stills for 1,000 files.
        const bool clip = i % 3 == 0;
        const std::string original = (clip ? "C" : "IMG_") + std::to_string(i) + (clip ? ".mp4" : ".jpg");
        const fs::path file = unsorted / processed_file_name(camera, time, original);
        fs::copy_file(samples / (clip ? "clip.mp4" : "still.jpg"), file);
        // The entry uses the same camera and time as the file's name, and the path under which the
        // copy now lies.
        timeline.entries.insert({{time, CameraId{camera}}, MediaCreated{file}});
    }
    return timeline;
}

// `media_type` switches the sort's option and the floor's ExifTool call together, so that both
// sides answer the same questions.
void BM_Sort(benchmark::State& state, bool media_type) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    test::TempDir dir("lumo-bench-sort-");
    if (!run_tool("convert", {"-size", "8x8", "xc:red", (dir / "still.jpg").string()}) ||
        !run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=0.04", "-frames:v", "1",
                             "-pix_fmt", "yuv420p", (dir / "clip.mp4").string()})) {
        state.SkipWithError("making the samples failed");
        return;
    }
    double sort_total = 0, floor_total = 0;
    int round = 0;
    for (auto _ : state) {
        // A new folder for each iteration, so that nothing sorted or copied earlier is in the way.
        const fs::path root = dir / std::to_string(round++);
        Timeline timeline = prepare(dir.path(), root / "unsorted", count);
        // Only the files of this second set are needed. The floor gets its own, so that it does
        // not depend on what the sort leaves in "unsorted".
        Timeline unused = prepare(dir.path(), root / "floor", count);
        const PoolHandle pool{new_command_pool().pool, 1};
        TaskProgress progress("sorting");
        SaveLocationOptions options;
        options.file_type = media_type;

        auto start = Clock::now();
        const auto sorted = sort_into_output(timeline, root / "out", progress, options, pool);
        const double elapsed = seconds_since(start);
        // The benchmark takes its time from here (UseManualTime), so preparation, floor and
        // cleanup inside the loop don't count.
        state.SetIterationTime(elapsed);
        sort_total += elapsed;
        if (!sorted) {
            state.SkipWithError(sorted.error().message().c_str());
            return;
        }
        // Done between the two timings, so that it counts in neither.
        drop_orphaned_slots(*pool.pool->lock(), {});

        start = Clock::now();
        run_tool("cp", {"-r", (root / "floor").string(), (root / "floor copy").string()});
        if (media_type) {
            // The format cuts the MIME type at its slash, so video/mp4 prints as video. Given the
            // folder, one ExifTool goes through all its files.
            run_tool("exiftool", {"-S", "-s3", "-p", "${mimetype;s/\\/.*//}", "-fast", (root / "floor").string()});
        }
        floor_total += seconds_since(start);
        fs::remove_all(root);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(count);
    state.counters["sort_s"] = sort_total / runs;
    // Files of all iterations over their summed time: two runs of 1,000 files in 8 s together give
    // 250.
    state.counters["files/s"] = static_cast<double>(count) * runs / sort_total;
    state.counters["floor_s"] = floor_total / runs;
    state.counters["ratio"] = sort_total / floor_total;
    state.counters["goal_s"] = GOAL_SECONDS;
}
BENCHMARK_CAPTURE(BM_Sort, with_media_type, true)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();
// Here the floor is the copy alone, so its ratio is not measured against the same work as the one
// above.
BENCHMARK_CAPTURE(BM_Sort, without_media_type, false)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

}  // namespace
