#include "tasks/install_exiftools.hpp"

#include <optional>
#include <string>

#include "assets.hpp"
#include "platform/dialogs.hpp"
#include "platform/line_reader.hpp"
#include "platform/private_temp_dir.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace lumo {

namespace {

constexpr const char* QUESTION_TITLE = "Install ExifTools";
constexpr const char* QUESTION_TEXT = "This software relies on ExifTools, would you like to install it?";
constexpr const char* DECLINED = "user chose not to install";
constexpr const char* LABEL_EXTRACTING = "Extracting installer...";
constexpr const char* LABEL_RUNNING = "Running installer...";
constexpr const char* LABEL_INSTALLED = "ExifTool installed successfully";
constexpr const char* WRITE_FAILED = "Failed to write ExifTool installer";
constexpr const char* EXECUTE_FAILED = "Failed to execute ExifTool installer";
constexpr const char* INSTALLER_FAILED = "ExifTool installer failed";
constexpr const char* FAILURE_TITLE = "Failed to Install ExifTools";
constexpr const char* FAILURE_TAIL = "\nPlease attempt to install yourself from:\n";
constexpr const char* TEMP_FOLDER_PREFIX = "lumo-exiftool-";
constexpr int INSTALLER_MODE = 0700;

// Each line the installer prints becomes the label as printed; one that is not text shows as nothing.
void show_output_lines(platform::Child& child, TaskProgress& progress) {
    platform::LineReader reader(child.stdout_pipe().get());
    for (;;) {
        auto line = reader.read_line();
        if (!line || !*line) break;
        std::string text = std::move(**line);
        if (text.ends_with('\r')) text.pop_back();
        progress.set_label(is_valid_utf8(text) ? std::move(text) : std::string());
    }
    child.stdout_pipe().reset();
}

// Writes the installer into a folder of our own and runs it there; the folder goes with the installer.
Status run_installer(TaskProgress& progress, std::span<const unsigned char> installer) {
    progress.set_label(LABEL_EXTRACTING);
    auto folder = platform::PrivateTempDir::create(TEMP_FOLDER_PREFIX);
    if (!folder) return fail(folder.error().context(WRITE_FAILED));
    const std::string_view bytes(reinterpret_cast<const char*>(installer.data()), installer.size());
    if (auto written = folder->write_new_file(EXIFTOOL_INSTALLER_NAME, bytes, INSTALLER_MODE); !written)
        return fail(written.error().context(WRITE_FAILED));

    progress.set_label(LABEL_RUNNING);
    platform::ProcessRequest request;
    request.program = (folder->path() / EXIFTOOL_INSTALLER_NAME).native();
    request.stdout_mode = platform::StreamMode::Piped;
    auto child = platform::start_process(request);
    if (!child) return fail(child.error().context(EXECUTE_FAILED));
    show_output_lines(*child, progress);
    // Waiting on a child of our own cannot fail: the wait ends when the installer does.
    const platform::ExitStatus status = child->wait();
    if (!status.success()) return fail(INSTALLER_FAILED);
    progress.set_label(LABEL_INSTALLED);
    return {};
}

}  // namespace

std::span<const unsigned char> embedded_exiftool_installer() { return assets::exiftool_installer_sh(); }

Status install_exiftool(TaskProgress progress) { return install_exiftool(std::move(progress), embedded_exiftool_installer()); }

Status install_exiftool(TaskProgress progress, std::span<const unsigned char> installer) {
    const auto answer = platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo,
                                                 QUESTION_TITLE, QUESTION_TEXT);
    if (answer != platform::DialogAnswer::Yes) return fail(DECLINED);
    if (auto installed = run_installer(progress, installer); !installed) {
        platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, FAILURE_TITLE,
                                 installed.error().full_report() + FAILURE_TAIL + EXIFTOOL_SITE_URL);
    }
    return {};
}

}  // namespace lumo
