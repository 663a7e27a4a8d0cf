/*
 * Draws QR frames as PGM pictures and has outside programs turn them into media files: ffmpeg for
 * clips, convert for stills and exiftool for tags. Each goes through run_tool(), which throws when
 * the program fails, so a maker that returns has had its tool succeed. The pictures are removed
 * after the tool has read them.
 */
#include "support/media_files.hpp"

#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/qr_frames.hpp"

namespace lumo::test {

namespace fs = std::filesystem;

void run_tool(const std::string& program, const std::vector<std::string>& args) {
    platform::ProcessRequest request;
    request.program = program;
    request.args = args;
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Discard;
    // Only the error output is kept, for the text of the exception below.
    request.stderr_mode = platform::StreamMode::Piped;
    auto run = platform::run_and_wait(request);
    if (!run) throw std::runtime_error(run.error().full_report());
    if (!run->status.success()) throw std::runtime_error(program + " failed: " + run->err);
}

void make_clock_clip(const fs::path& path, const fs::path& work_dir, const ClipSpec& clip) {
    fs::create_directories(work_dir);
    // A height of 270 gives 7 pixels a module; a height of 100 would give 2 and is raised to 4.
    const std::uint32_t module = std::max<std::uint32_t>(4, clip.height / 34);
    for (int k = 0; k < clip.frames; ++k) {
        const std::string code = std::to_string(clip.first_clock + static_cast<std::uint64_t>(k)) + "-" +
                                 std::to_string(clip.client);
        const auto frame = qr_frame(clip.width, clip.height, {PlacedQr{code, clip.width / 3, clip.height / 10, module}},
                                    Background::Texture);
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.pgm", k);
        write_pgm(work_dir / name, frame);
    }
    fs::create_directories(path.parent_path());
    // The frame rate stands before -i because it belongs to the picture input; the name pattern
    // has to match the one written above.
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-framerate", "10",
                                     "-i", (work_dir / "f%05d.pgm").string()};
    // Split at white space with no quoting, so no single argument can hold a space.
    std::istringstream codec(clip.codec_args);
    for (std::string word; codec >> word;) args.push_back(word);
    if (!clip.creation_time.empty()) {
        args.push_back("-metadata");
        args.push_back("creation_time=" + clip.creation_time);
    }
    args.push_back("-y");
    args.push_back(path.string());
    run_tool("ffmpeg", args);
    for (int k = 0; k < clip.frames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.pgm", k);
        fs::remove(work_dir / name);
    }
}

void make_code_still(const fs::path& path, const fs::path& work_dir, const std::string& content) {
    fs::create_directories(work_dir);
    const fs::path picture = work_dir / "still.pgm";
    write_pgm(picture, qr_frame(1600, 900, {PlacedQr{content, 500, 200, 12}}));
    fs::create_directories(path.parent_path());
    run_tool("convert", {picture.string(), path.string()});
    fs::remove(picture);
}

void write_tags(const fs::path& path, const std::vector<std::string>& assignments) {
    // Without -overwrite_original ExifTool would leave a copy of the old file beside the new one.
    std::vector<std::string> args = {"-q", "-overwrite_original"};
    args.insert(args.end(), assignments.begin(), assignments.end());
    args.push_back(path.string());
    run_tool("exiftool", args);
}

}  // namespace lumo::test
