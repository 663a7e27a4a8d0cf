#pragma once
// The worker of the FFmpeg install task: asks, downloads and checks the FFmpeg archive, puts its
// programs into the per-user cache folder and that folder on the user PATH.
#include <string>

#include "error.hpp"
#include "platform/http.hpp"
#include "task_progress.hpp"

namespace lumo {

// The Windows "essentials" release build. On Linux FFmpeg comes from the distribution's packages.
inline constexpr const char* FFMPEG_ARCHIVE_URL = "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip";

struct FfmpegInstallSettings {
    std::string archive_url = FFMPEG_ARCHIVE_URL;
    // Where the archive's SHA-256 digest is published; empty: the archive's address + ".sha256".
    std::string digest_url;
    // The client; its body limits are those of the digest.
    platform::HttpSettings http;
    // The limits of the archive download, in place of the digest's.
    platform::BodyLimits archive_body = platform::PACKAGE_BODY;
};

// An error for a decline, for a missing per-user folder, and (after its dialog) for every failure; only
// a complete install succeeds.
Status install_ffmpeg(TaskProgress progress);
Status install_ffmpeg(TaskProgress progress, const FfmpegInstallSettings& settings);

}  // namespace lumo
