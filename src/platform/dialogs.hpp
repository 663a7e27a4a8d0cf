#pragma once
// Native message boxes and pickers, shown through zenity (found by the bare-name lookup).
//
// Every call blocks the calling thread until the user answers. Titles, texts and folders are handed to
// zenity as single arguments of the "--opt=value" form, with markup off, so no outside text is ever read
// as an option or as markup. When no display is named (DISPLAY and WAYLAND_DISPLAY unset) or zenity
// cannot run, the dialog's title and text go to standard error and the dialog counts as closed: nothing
// ever waits for a window that cannot appear.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform {

enum class DialogLevel { Info, Warning, Error };
enum class DialogButtons { Ok, YesNo, YesNoCancel };
enum class DialogAnswer { Ok, Yes, No, Cancel };

// Shows a message box. Closing it answers No, or Cancel where there is a Cancel button; a box with
// only OK always answers Ok.
DialogAnswer message_dialog(DialogLevel level, DialogButtons buttons, std::string_view title,
                            std::string_view text);

// Pickers. `start_folder`, when not empty, is where the picker opens. Closing or cancelling gives
// nothing. Paths come back as absolute paths, in the order the picker lists them; a path holding "//"
// cannot come back, since that is how the several picks are told apart (the picker hands back canonical
// paths, which never hold it).
std::vector<std::filesystem::path> pick_files(std::string_view title,
                                              const std::filesystem::path& start_folder = {});
std::vector<std::filesystem::path> pick_folders(std::string_view title,
                                                const std::filesystem::path& start_folder = {});
std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                 const std::filesystem::path& start_folder = {});

// Splits what zenity prints for a multiple selection made with PICK_SEPARATOR (exposed for tests).
std::vector<std::filesystem::path> split_picked(std::string_view output);

}  // namespace lumo::platform
