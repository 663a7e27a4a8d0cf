#include "platform/dialogs.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/text.hpp"
#include "platform/process.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* ZENITY = "zenity";
// Between the paths of a multiple pick. Canonical paths never hold "//", and the bars keep the separator's
// slashes from running into a path's own leading or trailing slash.
constexpr std::string_view PICK_SEPARATOR = "|//|";
// The question's buttons: with --switch zenity shows only these and prints the label of the one clicked,
// so that a click on No and closing the window (which prints nothing) can be told apart.
constexpr std::string_view YES_LABEL = "Yes";
constexpr std::string_view NO_LABEL = "No";
constexpr std::string_view CANCEL_LABEL = "Cancel";
// zenity's box of each level, and the icon of a question of that level.
struct LevelLook {
    const char* box;
    const char* icon;
};
constexpr LevelLook INFO_LOOK{"--info", "dialog-information"};
constexpr LevelLook WARNING_LOOK{"--warning", "dialog-warning"};
constexpr LevelLook ERROR_LOOK{"--error", "dialog-error"};
// What GTK writes to standard error when the display named cannot be opened.
constexpr std::string_view NO_DISPLAY_MESSAGE = "cannot open display";

LevelLook look_of(DialogLevel level) {
    switch (level) {
        case DialogLevel::Info:
            return INFO_LOOK;
        case DialogLevel::Warning:
            return WARNING_LOOK;
        case DialogLevel::Error:
            return ERROR_LOOK;
    }
    return INFO_LOOK;
}

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void print_instead(std::string_view title, std::string_view text) {
    std::string lines = std::string(title) + "\n";
    if (!text.empty()) lines += std::string(text) + "\n";
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

std::string option(std::string_view name, std::string_view value) {
    return "--" + std::string(name) + "=" + std::string(value);
}

// Runs zenity with `args` and waits for the user. Nothing when no dialog could be shown; the title and
// text have then been printed to standard error.
std::optional<RunOutput> run_zenity(std::vector<std::string> args, std::string_view title,
                                    std::string_view text) {
    if (!display_named()) {
        print_instead(title, text);
        return std::nullopt;
    }
    ProcessRequest request;
    request.program = ZENITY;
    request.args = std::move(args);
    request.stdin_mode = StreamMode::Discard;
    request.stdout_mode = StreamMode::Piped;
    // Piped rather than inherited: GTK's own warnings are not ours to show.
    request.stderr_mode = StreamMode::Piped;
    request.no_console = true;
    auto run = run_and_wait(request);
    if (!run || run->err.find(NO_DISPLAY_MESSAGE) != std::string::npos) {
        print_instead(title, text);
        return std::nullopt;
    }
    return std::move(*run);
}

// zenity ends what it prints with one line break; a name may end with line breaks of its own.
std::string_view without_final_line_break(std::string_view output) {
    if (output.ends_with('\n')) output.remove_suffix(1);
    return output;
}

std::vector<std::string> picker_args(std::string_view title, const fs::path& start_folder, bool folders,
                                     bool several) {
    std::vector<std::string> args{"--file-selection"};
    if (folders) args.emplace_back("--directory");
    if (several) {
        args.emplace_back("--multiple");
        args.push_back(option("separator", PICK_SEPARATOR));
    }
    args.push_back(option("title", to_utf8_lossy(title)));
    // A trailing slash makes the picker open inside the folder rather than select it in its parent.
    if (!start_folder.empty()) {
        std::string folder = start_folder.native();
        if (!folder.ends_with('/')) folder += '/';
        args.push_back(option("filename", folder));
    }
    return args;
}

std::vector<fs::path> pick_several(std::string_view title, const fs::path& start_folder, bool folders) {
    auto run = run_zenity(picker_args(title, start_folder, folders, true), title, {});
    if (!run || !run->status.success()) return {};
    return split_picked(run->out);
}

}  // namespace

std::vector<fs::path> split_picked(std::string_view output) {
    std::vector<fs::path> paths;
    std::string_view rest = without_final_line_break(output);
    while (!rest.empty()) {
        std::size_t at = rest.find(PICK_SEPARATOR);
        std::string_view piece = rest.substr(0, at);
        if (!piece.empty()) paths.emplace_back(piece);
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + PICK_SEPARATOR.size());
    }
    return paths;
}

DialogAnswer message_dialog(DialogLevel level, DialogButtons buttons, std::string_view title,
                            std::string_view text) {
    const std::string shown_title = to_utf8_lossy(title);
    const std::string shown_text = to_utf8_lossy(text);
    if (buttons == DialogButtons::Ok) {
        run_zenity(
            {look_of(level).box, "--no-markup", option("title", shown_title), option("text", shown_text)},
            shown_title, shown_text);
        return DialogAnswer::Ok;
    }
    const bool has_cancel = buttons == DialogButtons::YesNoCancel;
    std::vector<std::string> args{"--question",
                                  "--switch",
                                  "--no-markup",
                                  option("icon-name", look_of(level).icon),
                                  option("title", shown_title),
                                  option("text", shown_text),
                                  option("extra-button", YES_LABEL),
                                  option("extra-button", NO_LABEL)};
    if (has_cancel) args.push_back(option("extra-button", CANCEL_LABEL));
    const DialogAnswer closed = has_cancel ? DialogAnswer::Cancel : DialogAnswer::No;

    auto run = run_zenity(std::move(args), shown_title, shown_text);
    if (!run) return closed;
    std::string_view clicked = without_final_line_break(run->out);
    if (clicked == YES_LABEL) return DialogAnswer::Yes;
    if (clicked == NO_LABEL) return DialogAnswer::No;
    // Without --switch support the plain OK button would answer with exit code 0 and no label.
    if (clicked.empty() && run->status.success()) return DialogAnswer::Yes;
    // Cancel, closing the window (exit code 1, nothing printed), a time-out (5) or an error (-1): closed.
    return closed;
}

std::vector<fs::path> pick_files(std::string_view title, const fs::path& start_folder) {
    return pick_several(title, start_folder, false);
}

std::vector<fs::path> pick_folders(std::string_view title, const fs::path& start_folder) {
    return pick_several(title, start_folder, true);
}

std::optional<fs::path> pick_folder(std::string_view title, const fs::path& start_folder) {
    auto run = run_zenity(picker_args(title, start_folder, true, false), title, {});
    if (!run || !run->status.success()) return std::nullopt;
    std::string_view picked = without_final_line_break(run->out);
    if (picked.empty()) return std::nullopt;
    return fs::path(picked);
}

}  // namespace lumo::platform
