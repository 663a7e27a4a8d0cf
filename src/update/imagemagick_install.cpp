/*
 * Tests whether ImageMagick can be run, and installs it through the system's package manager on
 * request. After the user agrees, the install commands are tried in turn until one succeeds; the
 * package manager is then asked for the install folder, which goes on the user PATH. Only the
 * install itself decides between success and failure: trouble with finding the folder or changing
 * PATH still counts as success and at most shows in the label.
 */
#include "update/imagemagick_install.hpp"

#include <cstdio>
#include <filesystem>

#include "base/text.hpp"
#include "platform/dialogs.hpp"
#include "platform/installer_run.hpp"
#include "platform/process.hpp"
#include "update/dependency_probe.hpp"
#include "update/user_path.hpp"

namespace lumo {

namespace fs = std::filesystem;

// The command interpreter's /C runs the rest as one command and then ends. A further candidate can
// be added as another entry, since the install loop moves on when a command cannot start or exits
// with a failure.
const std::vector<InstallCommand> INSTALL_CANDIDATES = {
    {"cmd", {"/C", "winget", "install", "--id", "ImageMagick.ImageMagick"}},
};

namespace {

constexpr const char* MAGICK = "magick";
constexpr const char* VERSION_ARG = "--version";
// The package id has to match the one in the install command, or the folder of another package
// would be put on PATH.
const InstallCommand LOCATION_QUERY = {"winget", {"show", "--id", "ImageMagick.ImageMagick"}};

constexpr const char* QUESTION_TITLE = "Install ImageMagick";
constexpr const char* QUESTION_TEXT = "This software relies on ImageMagick, would you like to install it?";
constexpr const char* DECLINED = "user chose to not install";
constexpr const char* FAILURE_TITLE = "Failed to Install ImageMagick";
constexpr const char* FAILURE_TAIL = "\nPlease attempt to install yourself from:\n ";
constexpr const char* SPAWN_FAILED_HEAD = "Failed to spawn '";
constexpr const char* SPAWN_FAILED_MIDDLE = "': ";
constexpr const char* NO_INSTALL_COMMAND = "No valid install command found";

constexpr const char* LABEL_RUNNING = "Running: ";
constexpr const char* LABEL_ELLIPSIS = "...";
constexpr const char* LABEL_INSTALLED = "ImageMagick installed successfully";
constexpr const char* LABEL_LOCATING = "Locating ImageMagick install directory...";
constexpr const char* LABEL_NO_LOCATION =
    "Could not determine ImageMagick install location \u2014 PATH not updated";
constexpr const char* LABEL_ADDING_HEAD = "Adding ";
constexpr const char* LABEL_ADDING_TAIL = " to PATH...";
constexpr const char* LABEL_ALREADY = "ImageMagick already on PATH";
constexpr const char* LABEL_UPDATED = "PATH updated successfully";
constexpr const char* LABEL_PATH_FAILED =
    "Failed to update PATH \u2014 you may need to add ImageMagick to PATH manually";
constexpr std::string_view LOCATION_KEY = "Install Location:";

// For display only: the arguments are joined without quotes, while the process gets them as a
// separate list. The first candidate shows as "Running: cmd /C winget install --id
// ImageMagick.ImageMagick...".
std::string running_label(const InstallCommand& command) {
    std::string label = LABEL_RUNNING + command.program;
    for (const std::string& arg : command.args) label += " " + arg;
    return label + LABEL_ELLIPSIS;
}

// The line names the system's own reason, the last cause of a start error.
void print_spawn_failure(const InstallCommand& command, const Error& error) {
    const std::string& reason = error.causes().empty() ? error.message() : error.causes().back();
    const std::string line = SPAWN_FAILED_HEAD + command.program + SPAWN_FAILED_MIDDLE + reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Only an absolute path of an existing folder goes on the user PATH: whatever else the query printed
// would put a meaningless or relative entry there.
bool is_usable_folder(const std::string& location) {
    // An empty string is what parse_install_location gives for a line with the key but no value.
    if (location.empty()) return false;
    const fs::path folder(location);
    std::error_code error;
    // The error form of is_directory returns false when the path cannot be examined, so such a
    // folder is refused and nothing is thrown.
    return folder.is_absolute() && fs::is_directory(folder, error);
}

}  // namespace

// Only the exit status counts; the output is piped so that it does not reach our own streams, and
// is then dropped. A program that cannot be started gives false as well.
bool imagemagick_is_installed() {
    platform::ProcessRequest request;
    request.program = MAGICK;
    request.args = {VERSION_ARG};
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Piped;
    request.no_console = true;
    // Asked at start-up, with "loading..." on screen: a magick that never answers counts as missing.
    auto run = platform::run_and_wait(request, PROBE_TIMEOUT);
    return run && run->status.success();
}

std::optional<std::string> parse_install_location(std::string_view output) {
    // The output may hold bytes that are not valid UTF-8; replacing them first lets the scan below
    // decode characters without stopping at a broken one.
    const std::string text = to_utf8_lossy(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line break empties `rest`, which ends the loop after that line has
        // been looked at.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Windows programs end lines with CR LF, and the split at LF leaves the CR behind.
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t start = 0;
        while (start < line.size()) {
            // White space is skipped by whole characters, since some take several bytes: an
            // ideographic space is three bytes long.
            auto decoded = decode_utf8_at(line, start);
            if (!decoded || !is_unicode_whitespace(decoded->value)) break;
            start += decoded->length;
        }
        line.remove_prefix(start);
        if (!line.starts_with(LOCATION_KEY)) continue;
        // Cuts at the first colon, the one in the key, so the drive's colon survives: "Install
        // Location: C:\Tools\IM" gives "C:\Tools\IM". The first matching line decides, even when
        // its value is empty.
        return std::string(trim_whitespace(line.substr(line.find(':') + 1)));
    }
    return std::nullopt;
}

Status run_imagemagick_install(TaskProgress progress) {
    bool installed = false;
    for (const InstallCommand& command : INSTALL_CANDIDATES) {
        progress.set_label(running_label(command));
        platform::ProcessRequest request;
        request.program = command.program;
        request.args = command.args;
        // A package manager cut off half-way can leave the system's packages half-installed, so the
        // install is left to finish if we end. Waiting on a child of our own cannot fail: the wait only
        // ends with the child.
        auto status = platform::run_installer(request);
        // A command that could not be run is printed to stderr and the next one is tried; one that
        // ran but exited with a failure is passed over without a line.
        if (!status) {
            print_spawn_failure(command, status.error());
            continue;
        }
        if (status->success()) {
            installed = true;
            break;
        }
    }
    if (!installed) return fail(NO_INSTALL_COMMAND);

    // From here on ImageMagick is installed, so every return below is a success.
    progress.set_label(LABEL_INSTALLED);
    progress.set_label(LABEL_LOCATING);
    platform::ProcessRequest query;
    query.program = LOCATION_QUERY.program;
    query.args = LOCATION_QUERY.args;
    // Piped because the answer is read from `run->out` below.
    query.stdout_mode = platform::StreamMode::Piped;
    auto run = platform::run_and_wait(query);
    // Without an answer there is nothing to add to PATH; the label stays at the locating text.
    if (!run) return {};

    const auto location = parse_install_location(run->out);
    // The exit code of the query is not tested: a failed query simply prints no usable location
    // line and ends here.
    if (!location || !is_usable_folder(*location)) {
        progress.set_label(LABEL_NO_LOCATION);
        return {};
    }
    progress.set_label(LABEL_ADDING_HEAD + *location + LABEL_ADDING_TAIL);
    auto change = append_to_user_path(*location);
    if (!change)
        progress.set_label(LABEL_PATH_FAILED);
    else
        progress.set_label(*change == UserPathChange::written ? LABEL_UPDATED : LABEL_ALREADY);
    return {};
}

// A failed install is shown in a dialog and then returned as success, so a caller sees an error
// only for a decline and cannot tell from the result that ImageMagick is there;
// imagemagick_is_installed answers that.
Status install_imagemagick(TaskProgress progress) {
    const auto answer = platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo,
                                                 QUESTION_TITLE, QUESTION_TEXT);
    if (answer != platform::DialogAnswer::Yes)
        return fail(Error(DECLINED).marked(Telling::cancelled_by_user));
    auto installed = run_imagemagick_install(progress);
    if (!installed) {
        platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, FAILURE_TITLE,
                                 installed.error().full_report() + FAILURE_TAIL + IMAGEMAGICK_SITE_URL);
    }
    return {};
}

}  // namespace lumo
