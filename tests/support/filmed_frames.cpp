/*
 * Encodes grey frames as an H.264 clip with ffmpeg and decodes the clip again, so the caller gets
 * its frames back with the losses of a lossy codec. The frames pass through a raw file and then
 * the clip, both in work_dir and each removed after use. A failure to write, to open the clip or
 * to get every frame back throws.
 */
#include "support/filmed_frames.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include "frames/ffmpeg_frames.hpp"
#include "pipeline/process_files.hpp"
#include "support/media_files.hpp"

namespace lumo::test {

std::vector<GreyFrame> filmed_frames(const std::vector<GreyFrame>& frames,
                                     const std::filesystem::path& work_dir, int crf) {
    if (frames.empty()) return {};
    std::filesystem::create_directories(work_dir);
    const auto raw = work_dir / "frames.gray";
    const auto clip = work_dir / "clip.mp4";
    {
        // The block closes the stream, and so flushes it, before ffmpeg opens the file.
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        for (const GreyFrame& frame : frames)
            out.write(reinterpret_cast<const char*>(frame.pixels.data()),
                      static_cast<std::streamsize>(frame.pixels.size()));
        if (!out) throw std::runtime_error("cannot write the frames to film");
    }
    // Raw video has no header, so the first frame's size is applied to the whole file and every
    // frame must share it.
    const std::string size =
        std::to_string(frames.front().width) + "x" + std::to_string(frames.front().height);
    run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error",      "-y",         "-f",
                        "rawvideo",     "-pix_fmt",  "gray",       "-s",         size,
                        "-r",           "10",        "-i",         raw.string(), "-c:v",
                        "libx264",      "-preset",   "fast",       "-crf",       std::to_string(crf),
                        "-pix_fmt",     "yuv420p",   clip.string()});
    std::filesystem::remove(raw);

    auto stream =
        FfmpegFrames::start("ffmpeg", ffmpeg_frame_arguments(std::filesystem::absolute(clip).string()));
    if (!stream) throw std::runtime_error("cannot read the clip back: " + stream.error().full_report());
    std::vector<GreyFrame> filmed;
    while (auto frame = (*stream)->next_frame()) {
        filmed.push_back(GreyFrame{frame->width, frame->height, std::move(frame->bytes)});
    }
    std::filesystem::remove(clip);
    // Callers can pair input and output by index only if no frame was dropped or doubled.
    if (filmed.size() != frames.size())
        throw std::runtime_error("the clip of " + std::to_string(frames.size()) + " frames gave back " +
                                 std::to_string(filmed.size()));
    return filmed;
}

}  // namespace lumo::test
