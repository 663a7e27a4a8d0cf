// A whole import of a generated card (stills ExifTool tags, clips it cannot) against "cp -r" of the same
// card, in one run. The counters split the import's time: the tag writes alone (serial, through one
// ExifTool process) and the verified copies alone (parallel).
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "data/file_metadata.hpp"
#include "data/import.hpp"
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

constexpr const char* ZENITY = R"(#!/bin/sh
case "$1" in
--file-selection) exec /bin/cat "${0%/*}/picks" ;;
--question) echo Yes; exit 1 ;;
esac
)";

// The stream is a temporary, so the file is closed when the statement ends and can be read or run
// straight afterwards.
void write_at(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// True only if the program started and also exited with success.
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
        // Integer division spreads the stills over three folders: 0 to 99 go to 100TEST, 100 to
        // 199 to 110TEST and 200 to 269 to 120TEST.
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
        // One repeated letter fills each clip. The letters start again after 26, so C0 and C26
        // have equal content under different names.
        write_at(files.back(), std::string(CLIP_BYTES, static_cast<char>('a' + i % 26)));
    }
    std::uintmax_t bytes = 0;
    // Summed before the first iteration, so MB describes the card as generated, whatever tag
    // writes do to the sizes later.
    for (const fs::path& file : files) bytes += fs::file_size(file);

    write_at(dir / "bin/zenity", ZENITY);
    // The script needs the execute permission to be started through PATH.
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    write_at(dir / "bin/picks", card.string() + "\n");
    // Put in front of the old PATH, so that the script is found before an installed zenity while
    // cp and exiftool are still found behind it.
    lumo::test::ScopedEnv env("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    env.set("DISPLAY", ":lumo-bench");

    double import_total = 0, cp_total = 0, tags_total = 0, copies_total = 0;
    for (auto _ : state) {
        const fs::path input = dir / "INPUT";
        auto start = Clock::now();
        auto imported = lumo::import_media(input, false, lumo::TaskProgress("importing media", 2));
        import_total += seconds_since(start);
        if (!imported) {
            state.SkipWithError(imported.error().message().c_str());
            return;
        }

        // Keeps the baseline, the two halves and the cleanup out of the benchmark's own time. The
        // counters don't depend on this, as they are summed from Clock.
        state.PauseTiming();
        start = Clock::now();
        // The target must not exist yet: cp -r would otherwise put the card inside it instead of
        // creating it as the copy.
        run("cp", {"-r", (dir / "card").string(), (dir / "cp").string()});
        cp_total += seconds_since(start);

        // The two halves of the import on their own.
        auto exiftool = lumo::open_exiftool();
        // The clock starts after ExifTool was opened, so tags_s leaves out the opening.
        start = Clock::now();
        for (const fs::path& file : files)
            (void)lumo::write_custom_tag(file, lumo::ORIGINAL_PATH_TAG, file.string(), *exiftool);
        tags_total += seconds_since(start);
        fs::create_directories(dir / "copies");
        start = Clock::now();
        // Each copy is named after its index, so that files from different folders ask for
        // different names in the one target folder.
        tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
            (void)lumo::platform::copy_to_free_name(files[i], dir / "copies", std::to_string(i));
        });
        copies_total += seconds_since(start);

        // All three targets go before the next iteration, so that each one starts with the same
        // empty places.
        for (const char* folder : {"INPUT", "cp", "copies"}) fs::remove_all(dir / folder);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["import_s"] = import_total / runs;
    state.counters["cp_r_s"] = cp_total / runs;
    // The totals can be divided directly because the number of runs cancels out: 6 s against 2 s
    // over three runs gives import_s 2, cp_r_s 0.67 and ratio 3.
    state.counters["ratio"] = import_total / cp_total;
    state.counters["tags_s"] = tags_total / runs;
    state.counters["copies_s"] = copies_total / runs;
}

BENCHMARK(BM_ImportAgainstCopy)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
