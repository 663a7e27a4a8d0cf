// A whole import of a generated card (keeping the originals) against `cp -r` of the same card followed by
// `sync`, in one run: the import flushes every copy, so the baseline flushes too. The counters split the
// import's time: the tag writes alone (through ExifTools of their own, as many as the import starts, from
// their start on) and the verified copies alone (in parallel).
//
// BM_ImportAgainstCopy: 270 stills ExifTool tags and 30 clips of 2 MB it cannot (124 MB), with the
// import's question answered at once (/0) and after a second of reading (/1); after_answer_s is the
// import less that second.
// BM_ImportLargeFiles: only when LUMO_BENCH_LARGE_FILES is set (to a count, 4 when empty): that many
// generated clips of 1 GB each, which the tag write rewrites whole. Needs about four times their size in
// free space under the temporary folder while it runs; everything is removed at its end.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/import.hpp"
#include "pipeline/import_tag_writers.hpp"
#include "platform/process.hpp"
#include "platform/safe_copy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int STILLS = 270;
constexpr int CLIPS = 30;
constexpr std::size_t CLIP_BYTES = 2 * 1024 * 1024;
constexpr double GOAL_RATIO = 3;
// A 1080p raw frame in 4:2:2 is 4,147,200 bytes: 259 of them make a clip of just over 1 GiB.
constexpr int LARGE_CLIP_FRAMES = 259;

constexpr const char* ZENITY = R"sh(#!/bin/sh
case "$1" in
--file-selection) exec /bin/cat "${0%/*}/picks" ;;
--question) sleep "$(/bin/cat "${0%/*}/reading")"; echo Yes; exit 1 ;;
esac
)sh";

void write_at(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

bool run(std::string program, std::vector<std::string> args) {
    lumo::platform::ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.stdout_mode = lumo::platform::StreamMode::Discard;
    auto done = lumo::platform::run_and_wait(request);
    return done && done->status.success();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Imports the card in `dir` (its "card" folder, holding `files`) through a scripted folder picker and
// the answer Yes, given after `reading_s` seconds as a user reads the question, and measures the
// baseline and the two halves on their own.
void import_against_copy(benchmark::State& state, const lumo::test::TempDir& dir, const std::vector<fs::path>& files,
                         int reading_s) {
    std::uintmax_t bytes = 0;
    for (const fs::path& file : files) bytes += fs::file_size(file);

    write_at(dir / "bin/zenity", ZENITY);
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    write_at(dir / "bin/picks", (dir / "card").string() + "\n");
    write_at(dir / "bin/reading", std::to_string(reading_s) + "\n");
    lumo::test::ScopedEnv env("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    env.set("DISPLAY", ":lumo-bench");

    double import_total = 0, cp_total = 0, cp_sync_total = 0, tags_total = 0, copies_total = 0;
    for (auto _ : state) {
        const fs::path input = dir / "INPUT";
        // The baseline starts from nothing left unwritten, as the import does.
        run("sync", {});
        auto start = Clock::now();
        auto imported = lumo::import_media(input, false, lumo::TaskProgress("importing media", 2));
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        import_total += elapsed;
        if (!imported) {
            state.SkipWithError(imported.error().message().c_str());
            return;
        }
        fs::remove_all(input);

        run("sync", {});
        start = Clock::now();
        run("cp", {"-r", (dir / "card").string(), (dir / "cp").string()});
        cp_total += seconds_since(start);
        run("sync", {});
        cp_sync_total += seconds_since(start);
        fs::remove_all(dir / "cp");

        // The two halves of the import on their own.
        run("sync", {});
        start = Clock::now();
        {
            lumo::ImportTagWriters writers(lumo::IMPORT_TAG_WRITERS);
            writers.write_then(files, [](std::size_t, const lumo::TagOutcome&) {});
        }
        tags_total += seconds_since(start);
        fs::create_directories(dir / "copies");
        run("sync", {});
        start = Clock::now();
        tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
            (void)lumo::platform::copy_to_free_name(files[i], dir / "copies", std::to_string(i));
        });
        copies_total += seconds_since(start);
        fs::remove_all(dir / "copies");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["import_s"] = import_total / runs;
    state.counters["cp_r_s"] = cp_total / runs;
    state.counters["cp_r_sync_s"] = cp_sync_total / runs;
    state.counters["ratio"] = import_total / cp_sync_total;
    // What the user waits for once the question is answered: the whole import less the reading time.
    state.counters["after_answer_s"] = import_total / runs - reading_s;
    state.counters["ratio_after_answer"] = (import_total - reading_s * runs) / cp_sync_total;
    state.counters["goal_ratio"] = GOAL_RATIO;
    state.counters["tags_s"] = tags_total / runs;
    state.counters["copies_s"] = copies_total / runs;
    state.counters["tags_share"] = tags_total / import_total;
}

void BM_ImportAgainstCopy(benchmark::State& state) {
    lumo::test::TempDir dir("lumo-bench-");
    const fs::path card = dir / "card/DCIM";
    const fs::path still = dir / "still.jpg";
    if (!run("convert", {"-size", "640x480", "plasma:", "-quality", "95", still.string()})) {
        state.SkipWithError("convert failed");
        return;
    }
    std::vector<fs::path> files;
    for (int i = 0; i < STILLS; ++i) {
        std::string folder = "1";
        folder += std::to_string(i / 100);
        folder += "0TEST";
        std::string name = "IMG_";
        name += std::to_string(i);
        name += ".jpg";
        files.push_back(card / folder / name);
        fs::create_directories(files.back().parent_path());
        fs::copy_file(still, files.back());
    }
    for (int i = 0; i < CLIPS; ++i) {
        std::string name = "C";
        name += std::to_string(i);
        name += ".bin";
        files.push_back(card / "CLIPS" / name);
        write_at(files.back(), std::string(CLIP_BYTES, static_cast<char>('a' + i % 26)));
    }
    import_against_copy(state, dir, files, static_cast<int>(state.range(0)));
}

// Answered at once, and after a second of reading, during which the import's ExifTools get ready.
BENCHMARK(BM_ImportAgainstCopy)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond)->UseManualTime();

void BM_ImportLargeFiles(benchmark::State& state) {
    lumo::test::TempDir dir("lumo-bench-large-");
    const fs::path clip = dir / "clip.mov";
    if (!run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                        std::to_string(LARGE_CLIP_FRAMES), "-c:v", "rawvideo", "-pix_fmt", "uyvy422", clip.string()})) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    std::vector<fs::path> files;
    for (int i = 0; i < state.range(0); ++i) {
        std::string name = "C";
        name += std::to_string(i);
        name += ".MOV";
        files.push_back(dir / "card/DCIM/100TEST" / name);
        fs::create_directories(files.back().parent_path());
        fs::copy_file(clip, files.back());
    }
    fs::remove(clip);
    import_against_copy(state, dir, files, 0);
}

// Registered on demand: the files take gigabytes of disk.
const bool LARGE_FILES_REGISTERED = [] {
    const char* count = std::getenv("LUMO_BENCH_LARGE_FILES");
    if (count == nullptr) return false;
    const long files = *count == '\0' ? 4 : std::strtol(count, nullptr, 10);
    benchmark::RegisterBenchmark("BM_ImportLargeFiles", BM_ImportLargeFiles)
        ->Arg(files > 0 ? files : 4)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseManualTime();
    return true;
}();

}  // namespace
