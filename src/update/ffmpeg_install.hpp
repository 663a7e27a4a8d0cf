#pragma once
// The FFmpeg install: asks, then installs the distribution's package, or (where the release archive is
// this platform's build) downloads and checks the archive, puts its programs into the per-user cache
// folder and that folder on the user PATH.
#include <span>
#include <string>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "platform/http.hpp"

namespace lumo {

// The Windows "essentials" release build.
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

// Where this platform gets FFmpeg: the release archive is the Windows build; elsewhere FFmpeg comes
// from the distribution's packages, installed as the ExifTool install does it.
#ifdef _WIN32
inline constexpr bool FFMPEG_FROM_ARCHIVE = true;
#else
inline constexpr bool FFMPEG_FROM_ARCHIVE = false;
#endif

// The installer stored in the program for the package route: a small script that installs the
// distribution's FFmpeg package through the system package manager.
std::span<const unsigned char> embedded_ffmpeg_installer();

// The worker of the FFmpeg install task: the question, then this platform's route. An error for a
// decline and (after its dialog) for every failure; only a complete install succeeds.
Status install_ffmpeg(TaskProgress progress);

// The archive route: download, digest check, unpack into the cache folder, cache folder on the user
// PATH. An error also for a missing per-user folder (without a dialog).
Status install_ffmpeg_from_archive(TaskProgress progress, const FfmpegInstallSettings& settings);

}  // namespace lumo
