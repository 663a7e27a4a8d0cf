#pragma once
// Frames as a camera's video brings them to the QR search: encoded as an H.264 clip with the real FFmpeg,
// then read back through the program's own frame extraction, its filter scaling them to its frame width.
#include <filesystem>
#include <vector>

#include "support/qr_frames.hpp"

namespace lumo::test {

// The frames (all of one size), filmed as one clip of 10 frames a second in `work_dir` at the x264
// quality `crf`, and read back one for one. Throws std::runtime_error when FFmpeg fails or the clip
// does not give back as many frames.
std::vector<GreyFrame> filmed_frames(const std::vector<GreyFrame>& frames,
                                     const std::filesystem::path& work_dir, int crf = 23);

}  // namespace lumo::test
