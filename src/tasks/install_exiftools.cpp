/*
 * Turns the user's answer and the installer run into the status of the install task. The shorter
 * overload supplies the package manager script as bytes and the longer one does the work: question
 * first, then the run, then a dialog if that run failed. A failed run still ends in success, while
 * a refusal ends in an error.
 */
#include "tasks/install_exiftools.hpp"

#include <string>

#include "platform/dialogs.hpp"
#include "update/embedded_installer.hpp"

namespace lumo {

namespace {

constexpr const char* QUESTION_TITLE = "Install ExifTools";
constexpr const char* QUESTION_TEXT = "This software relies on ExifTools, would you like to install it?";
constexpr const char* DECLINED = "user chose not to install";
constexpr const char* FAILURE_TITLE = "Failed to Install ExifTools";
// Begins and ends with a line break, so the site address appended after it stands on its own line.
constexpr const char* FAILURE_TAIL = "\nPlease attempt to install yourself from:\n";

constexpr InstallerTexts EXIFTOOL_INSTALLER = {
    .file_name = EXIFTOOL_INSTALLER_NAME,
    .write_failed = "Failed to write ExifTool installer",
    .execute_failed = "Failed to execute ExifTool installer",
    .installer_failed = "ExifTool installer failed",
    .installed_label = "ExifTool installed successfully",
};

constexpr DistroPackages EXIFTOOL_PACKAGES = {
    .program = "ExifTool",
    .apt = "libimage-exiftool-perl",
    .dnf = "perl-Image-ExifTool",
    .zypper = "exiftool",
    .pacman = "perl-image-exiftool",
};

}  // namespace

std::span<const unsigned char> embedded_exiftool_installer() {
    // Static because the returned span only points into this string: it is built on the first call
    // and must outlive every caller.
    static const std::string installer = package_installer(EXIFTOOL_PACKAGES);
    return {reinterpret_cast<const unsigned char*>(installer.data()), installer.size()};
}

Status install_exiftool(TaskProgress progress) { return install_exiftool(std::move(progress), embedded_exiftool_installer()); }

Status install_exiftool(TaskProgress progress, std::span<const unsigned char> installer) {
    const auto answer = platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo,
                                                 QUESTION_TITLE, QUESTION_TEXT);
    // Any answer but Yes counts as a refusal, and it returns before the installer is run.
    if (answer != platform::DialogAnswer::Yes) return fail(Error(DECLINED).marked(Telling::cancelled_by_user));
    if (auto installed = run_embedded_installer(progress, installer, EXIFTOOL_INSTALLER); !installed) {
        platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, FAILURE_TITLE,
                                 installed.error().full_report() + FAILURE_TAIL + EXIFTOOL_SITE_URL);
    }
    return {};
}

}  // namespace lumo
