// Whole-path ratio: the metadata of N generated files read through a pool of P stay-open ExifTool processes
// (P = cores, one request per tag as the processing does it) against one "exiftool -json" call that reads
// the same tags of the same files. Usage: bench_metadata [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "exiftool/command_pool.hpp"
#include "exiftool/file_metadata.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Makes one tagged JPEG and copies it, so that the tag reads find the same values in each file.
// Returns false as soon as a program cannot be started or exits with an error; a count of 1 or
// less leaves just the first file.
bool make_files(const lumo::test::TempDir& dir, int count, std::vector<std::filesystem::path>& files) {
    const auto first = dir / "0000.jpg";
    lumo::platform::ProcessRequest convert;
    convert.program = "convert";
    convert.args = {"-size", "64x64", "xc:red", first.string()};
    lumo::platform::ProcessRequest tag;
    tag.program = "exiftool";
    tag.args = {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS R5", "-SerialNumber=0123",
                "-DateTimeOriginal=2023:05:01 12:34:56", first.string()};
    // The order matters: ExifTool writes its tags into the file that convert has just created.
    for (const auto* request : {&convert, &tag}) {
        const auto run = lumo::platform::run_and_wait(*request);
        if (!run || !run->status.success()) return false;
    }
    files.push_back(first);
    for (int i = 1; i < count; ++i) {
        char name[32];
        // Numbering starts at 1 because 0000.jpg is the tagged original; 7 becomes 0007.jpg.
        std::snprintf(name, sizeof name, "%04d.jpg", i);
        std::filesystem::copy_file(first, dir / name);
        files.push_back(dir / name);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 64;
    // hardware_concurrency may return 0 when the number is unknown; at least one worker must run,
    // or no file would be read.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    lumo::test::TempDir dir("lumo-bench-metadata-");
    std::vector<std::filesystem::path> files;
    if (!make_files(dir, count, files)) {
        std::fprintf(stderr, "cannot make the test files (convert and exiftool needed)\n");
        return 1;
    }

    // The pool route, as processing reads each file: identity (18 requests) and creation time.
    const auto pool_start = Clock::now();
    // Created after the clock starts, so that the cost of setting up the pool counts in its time.
    lumo::PoolHandle pool = lumo::new_command_pool();
    pool.owner = 1;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // fetch_add hands each index to one thread only, and a faster thread simply takes more
            // files. Each thread stops at its first index past the end: with 64 files and 8
            // workers the counter finishes at 72.
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                auto process = lumo::take_exiftool(pool);
                if (!process) {
                    ++failures;
                    continue;
                }
                (void)lumo::read_device_id(files[i], *process);
                // The device id's result is ignored, so a file adds at most one failure: no
                // process to be had, or no creation time.
                if (!lumo::read_creation_time(files[i], *process)) ++failures;
                // Handed back whether or not the reads succeeded, and only after both, since the
                // move gives the process away.
                lumo::return_exiftool(pool, std::move(*process));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Runs once no worker is using the pool, and before the clock is read, so it counts in the
    // pool's time.
    drop_orphaned_slots(*pool.pool->lock(), {});
    const double pool_seconds = seconds_since(pool_start);

    // One batch call for the same tags of the same files.
    lumo::platform::ProcessRequest batch;
    batch.program = "exiftool";
    batch.args = {"-json"};
    const auto add_tag = [&](std::string_view tag) {
        std::string argument = "-";
        argument += tag;
        batch.args.push_back(std::move(argument));
    };
    for (const auto tag : lumo::DEVICE_TAGS) add_tag(tag);
    for (const auto& step : lumo::CREATION_TIME_TAGS) {
        add_tag(step.datetime_tag);
        // A step without a subsecond tag adds one argument, a step with one adds two.
        if (step.subsecond_tag) add_tag(*step.subsecond_tag);
    }
    for (const auto& file : files) batch.args.push_back(file.string());
    batch.stdout_mode = lumo::platform::StreamMode::Piped;
    batch.stderr_mode = lumo::platform::StreamMode::Discard;
    const auto batch_start = Clock::now();
    const auto run = lumo::platform::run_and_wait(batch);
    const double batch_seconds = seconds_since(batch_start);
    // Without a good batch run there is nothing to compare with, so no ratio is printed.
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "the batch call failed\n");
        return 1;
    }

    std::printf("files %d, pool of %u processes: %.3f s (%d failures); one exiftool -json call: %.3f s; ratio %.1f\n",
                count, workers, pool_seconds, failures.load(), batch_seconds, pool_seconds / batch_seconds);
    // The figures are printed even when files failed; the exit status tells a script that they are
    // not from a full run.
    return failures.load() == 0 ? 0 : 1;
}
