// Processing of 1080p clips against FFmpeg's frame extraction alone, on the same files at the same
// parallelism: the share of a run that is ours (metadata, QR decoding, moves) on top of FFmpeg's floor.
//
// Usage: bench_pipeline_ratio [media cache folder] [clips] [rounds] [texture | photo]
// The clips (45 s of 1920x1080 H.264 at 30 frames a second, a new clock code every tenth of a second)
// are made once and kept in the cache folder. Their background is by default a texture of coarse grain,
// in which the decoder itself finds dozens of finder-like marks a frame; "photo" films the codes in front
// of a camera-like scene instead: shapes, shading and fine grain.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/util.hpp"
#include "exiftool/command_pool.hpp"
#include "frames/ffmpeg_formats.hpp"
#include "pipeline/process_files.hpp"
#include "pipeline/process_new_files.hpp"
#include "platform/process.hpp"
#include "support/qr_frames.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace lumo;

namespace {

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;
constexpr int SECONDS = 45;
constexpr int CODES_PER_SECOND = 10;

// Feeds grey frames to an FFmpeg that encodes them as a 30 frames-a-second H.264 clip.
void make_clip(const fs::path& path, int index, test::Background background) {
    const fs::path partial = path.string() + ".partial.mp4";
    platform::ProcessRequest request;
    request.program = "ffmpeg";
    request.args = {"-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s",
                    std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "-framerate",
                    std::to_string(CODES_PER_SECOND), "-i", "-", "-r", "30", "-c:v", "libx264", "-preset", "fast",
                    "-pix_fmt", "yuv420p", "-metadata", "creation_time=2023-05-01T12:34:56Z", "-y", partial.string()};
    request.stdin_mode = platform::StreamMode::Piped;
    auto child = platform::start_process(request);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().full_report().c_str());
        std::exit(1);
    }
    for (int k = 0; k < SECONDS * CODES_PER_SECOND; ++k) {
        const std::string code = std::to_string(1000000 + k * 100) + "-" + std::to_string(index + 1);
        const auto frame = test::qr_frame(
            WIDTH, HEIGHT, {test::PlacedQr{code, static_cast<std::uint32_t>(700 + (k % 20) * 10), 300, 12}},
            background);
        if (!child->write_stdin(std::string_view(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size()))) {
            std::fprintf(stderr, "the clip encoder stopped early\n");
            std::exit(1);
        }
    }
    child->close_stdin();
    if (!child->wait().success()) {
        std::fprintf(stderr, "the clip encoder failed\n");
        std::exit(1);
    }
    fs::rename(partial, path);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time used so far by this process and by its children that have been waited for. On a
// shared machine it says what a run costs better than the wall clock, which others' work stretches.
double cpu_seconds() {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The extraction's own command lines, all files at once, output thrown away.
Timing ffmpeg_alone(const std::vector<fs::path>& clips) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    std::vector<platform::Child> running;
    for (const fs::path& clip : clips) {
        platform::ProcessRequest request;
        request.program = ffmpeg_program().string();
        request.args = {"-loglevel", "level+info"};
        for (std::string& argument : ffmpeg_frame_arguments(fs::absolute(clip).string())) request.args.push_back(argument);
        request.args.push_back("-n");
        request.stdin_mode = platform::StreamMode::Discard;
        request.stdout_mode = platform::StreamMode::Discard;
        request.stderr_mode = platform::StreamMode::Discard;
        auto child = platform::start_process(request);
        if (!child) {
            std::fprintf(stderr, "%s\n", child.error().full_report().c_str());
            std::exit(1);
        }
        running.push_back(std::move(*child));
    }
    for (platform::Child& child : running) child.wait();
    return {seconds_since(start), cpu_seconds() - cpu_start};
}

struct PipelineRun {
    Timing time;
    std::size_t sightings = 0;
};

// The processing of the clips, from a fresh input folder of hard links to the cached clips.
PipelineRun pipeline(const std::vector<fs::path>& clips) {
    test::TempDir dir("lumo-bench-");
    const fs::path input = dir / "INPUT";
    const fs::path unsorted = dir / "UNSORTED";
    fs::create_directories(input);
    fs::create_directories(unsorted);
    std::vector<fs::path> files;
    for (const fs::path& clip : clips) {
        files.push_back(input / clip.filename());
        std::error_code linked;
        fs::create_hard_link(clip, files.back(), linked);
        if (linked) fs::copy_file(clip, files.back());
    }
    PoolHandle pool = new_command_pool();
    pool.owner = 1;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    auto result = process_new_files(files, unsorted, empty_timeline(), TaskProgress("starting thread", 0),
                                    pool, FactJournal(dir / "config" / "timeline.json"));
    pool = PoolHandle{};  // its ExifTools end here, so that their time counts
    PipelineRun run{{seconds_since(start), cpu_seconds() - cpu_start}, 0};
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().full_report().c_str());
        std::exit(1);
    }
    for (const DataEntry& entry : result->timeline.entries) run.sightings += std::holds_alternative<ClockOffset>(entry.val);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cache = argc > 1 ? fs::path(argv[1]) : fs::path("build/bench-media");
    const int count = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    const std::string scene = argc > 4 ? argv[4] : "texture";
    if (scene != "texture" && scene != "photo") {
        std::fprintf(stderr, "the background is \"texture\" or \"photo\", not \"%s\"\n", scene.c_str());
        return 2;
    }
    const auto background = scene == "photo" ? test::Background::Photo : test::Background::Texture;
    // The texture's clips keep the names they have always had in the cache.
    const std::string name = scene == "photo" ? "clock-clip-photo-" : "clock-clip-";
    fs::create_directories(cache);
    std::vector<fs::path> clips;
    for (int i = 0; i < count; ++i) {
        clips.push_back(fs::absolute(cache / (name + std::to_string(i) + ".mp4")));
        if (!fs::exists(clips.back())) {
            std::printf("making %s\n", clips.back().c_str());
            std::fflush(stdout);
            make_clip(clips.back(), i, background);
        }
    }
    if (!ffmpeg_formats()) return 1;  // built once per run, outside both timings
    // Warm the page cache and the program's start-up paths once.
    ffmpeg_alone(clips);
    std::printf("clips: %d x %d s of %ux%u H.264, %s background\n", count, SECONDS, WIDTH, HEIGHT,
                scene.c_str());
    // The two alternate, so that a change in the machine's other load falls on both alike.
    std::vector<double> ratios, cpu_ratios;
    for (int round = 0; round < rounds; ++round) {
        const Timing floor = ffmpeg_alone(clips);
        const PipelineRun run = pipeline(clips);
        ratios.push_back(run.time.wall / floor.wall);
        cpu_ratios.push_back(run.time.cpu / floor.cpu);
        std::printf("round %d: ffmpeg alone %.2f s (processor %.1f s), process_new_files %.2f s (processor %.1f s, "
                    "%zu clock sightings of %d expected): ratio %.3f, processor ratio %.3f\n",
                    round + 1, floor.wall, floor.cpu, run.time.wall, run.time.cpu, run.sightings,
                    count * SECONDS * CODES_PER_SECOND, ratios.back(), cpu_ratios.back());
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpu_ratios.begin(), cpu_ratios.end());
    std::printf("ratio (pipeline / ffmpeg): %.3f (median of %d rounds), processor ratio %.3f\n",
                ratios[ratios.size() / 2], rounds, cpu_ratios[cpu_ratios.size() / 2]);
    return 0;
}
