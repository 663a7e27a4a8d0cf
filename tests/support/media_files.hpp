#pragma once
// Media files made at test time with the real tools: clips and stills that show QR codes, with the
// metadata ExifTool reads.
#include <filesystem>
#include <string>
#include <vector>

namespace lumo::test {

// Runs a program to its end; throws std::runtime_error (with its error output) unless it succeeds.
void run_tool(const std::string& program, const std::vector<std::string>& args);

struct ClipSpec {
    std::uint32_t width = 480;
    std::uint32_t height = 270;
    int frames = 5;                 // at 10 frames a second
    std::uint64_t first_clock = 1000;  // frame k shows the clock code "<first_clock + k>-<client>"
    int client = 3;
    std::string creation_time;      // "2023-05-01T12:34:56Z"; none written when empty
    std::string codec_args = "-c:v libx264 -pix_fmt yuv420p";
};

// An H.264 clip at `path` whose frames show clock codes (frames drawn as PGM pictures in `work_dir`).
void make_clock_clip(const std::filesystem::path& path, const std::filesystem::path& work_dir, const ClipSpec& clip);

// A JPEG of 1600 x 900 showing one code with `content`.
void make_code_still(const std::filesystem::path& path, const std::filesystem::path& work_dir,
                     const std::string& content);

// Writes tags with ExifTool ("-Make=Lumo" and the like), in place.
void write_tags(const std::filesystem::path& path, const std::vector<std::string>& assignments);

}  // namespace lumo::test
