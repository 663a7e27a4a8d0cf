/*
 * Asks the user for consent and then installs FFmpeg by one of two routes, chosen at compile time.
 * The package route runs a generated installer script; the archive route downloads, checks and
 * unpacks a release build and then puts its folder on the user PATH. Both pass their result
 * through one function that shows the failure dialog, while a decline returns before it and so
 * shows none. The task's label follows the current step.
 */
#include "update/ffmpeg_install.hpp"

#include <filesystem>
#include <string>

#include "platform/dialogs.hpp"
#include "platform/project_dirs.hpp"
#include "update/embedded_installer.hpp"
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

// Used by the package route only; its final label is the same text the archive route ends with.
constexpr InstallerTexts FFMPEG_INSTALLER = {
    .file_name = "ffmpeg_installer",
    .write_failed = "Failed to write FFmpeg installer",
    .execute_failed = "Failed to execute FFmpeg installer",
    .installer_failed = "FFmpeg installer failed",
    .installed_label = LABEL_INSTALLED,
};

// Each package manager gets its own field although the names agree here, because the script picks
// the one for the manager it finds.
constexpr DistroPackages FFMPEG_PACKAGES = {
    .program = "FFmpeg",
    .apt = "ffmpeg",
    .dnf = "ffmpeg",
    .zypper = "ffmpeg",
    .pacman = "ffmpeg",
};

// Everything after the question and the first look at the per-user folders; each error is reported.
Status download_and_place(TaskProgress& progress, const fs::path& install_folder,
                          const FfmpegInstallSettings& settings) {
    progress.set_label(LABEL_LOCATING);
    std::error_code error;
    // An error from the test reads as "not a folder", so the creation below is tried and gives the
    // error to report.
    if (!fs::is_directory(install_folder, error)) {
        fs::create_directories(install_folder, error);
        if (error) return fail(Error(error.message()).context(CREATE_FAILED));
    }

    progress.set_label(LABEL_DOWNLOADING);
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error());
    // A copy, so that the larger archive limits do not reach the digest request, which uses
    // `settings.http` as it came.
    platform::HttpSettings archive_http = settings.http;
    archive_http.body = settings.archive_body;
    auto archive = download_ffmpeg_archive(settings.archive_url, dirs->cache_dir, archive_http);
    if (!archive) return fail(archive.error());
    // An archive address ending in "x.zip" gives a digest address ending in "x.zip.sha256" unless
    // the settings name another.
    const std::string digest_url =
        settings.digest_url.empty() ? settings.archive_url + FFMPEG_DIGEST_SUFFIX : settings.digest_url;
    // Nothing of the archive is unpacked, let alone run, before it is known to be the one published.
    if (auto verified = verify_ffmpeg_archive(*archive, digest_url, settings.http); !verified)
        return verified;

    progress.set_label(LABEL_UNPACKING);
    if (auto unpacked = unpack_ffmpeg_archive(*archive, install_folder); !unpacked) return unpacked;
    // A successful unpack has already removed the archive; removing a missing file is no error,
    // and the result is not looked at.
    fs::remove(*archive, error);

    progress.set_label(LABEL_ADDING);
    // PATH is changed last, so it gains the folder only after the programs are in it. If this step
    // fails, the unpacked programs stay where they are.
    if (auto added = add_to_user_path(install_folder); !added)
        return fail(added.error().context(PATH_FAILED));
    progress.set_label(LABEL_INSTALLED);
    return {};
}

// Any answer but Yes, a closed dialog included, counts as a decline.
bool user_agrees() {
    return platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo,
                                    QUESTION_TITLE, QUESTION_TEXT) == platform::DialogAnswer::Yes;
}

// The failure dialog; the error stays the worker's result, so no restart follows.
Status reported(Status installed) {
    // Success passes through untouched. On failure the dialog shows the full report, contexts
    // included, followed by the advice to install by hand.
    if (!installed) {
        platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, FAILURE_TITLE,
                                 installed.error().full_report() + FAILURE_TAIL);
    }
    return installed;
}

}  // namespace

std::span<const unsigned char> embedded_ffmpeg_installer() {
    // The returned span points into this string. Being static, it is built once, on the first
    // call, and outlives every span handed out; a local string would leave the span dangling.
    static const std::string installer = package_installer(FFMPEG_PACKAGES);
    return {reinterpret_cast<const unsigned char*>(installer.data()), installer.size()};
}

Status install_ffmpeg(TaskProgress progress) {
    // The archive route asks its own question, so this branch has to come before the one below or
    // the user would be asked twice. This is no template, so both routes must compile on each
    // platform.
    if constexpr (FFMPEG_FROM_ARCHIVE)
        return install_ffmpeg_from_archive(std::move(progress), FfmpegInstallSettings{});
    if (!user_agrees()) return fail(Error(DECLINED).marked(Telling::cancelled_by_user));
    return reported(run_embedded_installer(progress, embedded_ffmpeg_installer(), FFMPEG_INSTALLER));
}

Status install_ffmpeg_from_archive(TaskProgress progress, const FfmpegInstallSettings& settings) {
    if (!user_agrees()) return fail(Error(DECLINED).marked(Telling::cancelled_by_user));
    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error());
    // The cache folder serves as the install folder, and download_and_place also downloads the
    // archive into it.
    return reported(download_and_place(progress, dirs->cache_dir, settings));
}

}  // namespace lumo
