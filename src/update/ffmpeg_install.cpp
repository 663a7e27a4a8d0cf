#include "update/ffmpeg_install.hpp"

#include <filesystem>

#include "platform/dialogs.hpp"
#include "project_dirs.hpp"
#include "update/ffmpeg_archive.hpp"
#include "update/user_path.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* QUESTION_TITLE = "Install FFmpeg";
constexpr const char* QUESTION_TEXT = "This software requires FFmpeg. Would you like to download it now?";
constexpr const char* DECLINED = "User chose not to install";
constexpr const char* CREATE_FAILED = "Failed to create install directory";
constexpr const char* PATH_FAILED = "Failed to add FFmpeg to PATH";
constexpr const char* FAILURE_TITLE = "Failed to Install FFmpeg";
constexpr const char* FAILURE_TAIL = "\nPlease install FFmpeg manually.";
constexpr const char* LABEL_LOCATING = "Locating FFmpeg release...";
constexpr const char* LABEL_DOWNLOADING = "Downloading FFmpeg archive...";
constexpr const char* LABEL_UNPACKING = "Unpacking binaries...";
constexpr const char* LABEL_ADDING = "Adding FFmpeg to PATH...";
constexpr const char* LABEL_INSTALLED = "FFmpeg installed successfully";

// Everything after the question and the first look at the per-user folders; each error is reported.
Status download_and_place(TaskProgress& progress, const fs::path& install_folder,
                          const FfmpegInstallSettings& settings) {
    progress.set_label(LABEL_LOCATING);
    std::error_code error;
    if (!fs::is_directory(install_folder, error)) {
        fs::create_directories(install_folder, error);
        if (error) return fail(Error(error.message()).context(CREATE_FAILED));
    }

    progress.set_label(LABEL_DOWNLOADING);
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error());
    platform::HttpSettings archive_http = settings.http;
    archive_http.body = settings.archive_body;
    auto archive = download_ffmpeg_archive(settings.archive_url, dirs->cache_dir, archive_http);
    if (!archive) return fail(archive.error());
    const std::string digest_url =
        settings.digest_url.empty() ? settings.archive_url + FFMPEG_DIGEST_SUFFIX : settings.digest_url;
    // Nothing of the archive is unpacked, let alone run, before it is known to be the one published.
    if (auto verified = verify_ffmpeg_archive(*archive, digest_url, settings.http); !verified) return verified;

    progress.set_label(LABEL_UNPACKING);
    if (auto unpacked = unpack_ffmpeg_archive(*archive, install_folder); !unpacked) return unpacked;
    fs::remove(*archive, error);

    progress.set_label(LABEL_ADDING);
    if (auto added = add_to_user_path(install_folder); !added) return fail(added.error().context(PATH_FAILED));
    progress.set_label(LABEL_INSTALLED);
    return {};
}

}  // namespace

Status install_ffmpeg(TaskProgress progress) { return install_ffmpeg(std::move(progress), FfmpegInstallSettings{}); }

Status install_ffmpeg(TaskProgress progress, const FfmpegInstallSettings& settings) {
    const auto answer = platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo,
                                                 QUESTION_TITLE, QUESTION_TEXT);
    if (answer != platform::DialogAnswer::Yes) return fail(DECLINED);
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error());

    auto placed = download_and_place(progress, dirs->cache_dir, settings);
    if (!placed) {
        platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, FAILURE_TITLE,
                                 placed.error().full_report() + FAILURE_TAIL);
    }
    return placed;
}

}  // namespace lumo
