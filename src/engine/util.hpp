#pragma once
// Small operations shared by the tasks and the side panel: folder listing and text shortening.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_failures.hpp"
#include "engine/task_progress.hpp"

namespace lumo {

// Labels that several workers show.
inline constexpr const char* OPENING_FILE_DIALOGUE_LABEL = "opening file dialogue";
inline constexpr const char* SETTING_VALUE_LABEL = "setting value";

// Every regular file below `folder`, depth first in the order the folder enumeration yields entries, each
// spelt as the folder joined with the names below it. Symbolic links are skipped whatever they point to,
// and so is anything else that is neither a folder nor a regular file (pipes, sockets, devices), which
// would block or mislead whoever reads it. Each file found sets the label to "found" and its name
// ("found" and "filename error" for a name that is not UTF-8). The first folder that cannot be opened or
// read ends the listing with the system's error.
// With `unlisted`, a listing of someone's card instead goes on past whatever it cannot take: only the
// folder itself failing to open is an error; each sub-folder or entry it could not read, each link it
// did not follow and each entry that is no file is added to `unlisted` with the reason, so that it can be
// told.
Result<std::vector<std::filesystem::path>> list_files(const std::filesystem::path& folder,
                                                      TaskProgress& progress,
                                                      FileFailures* unlisted = nullptr);

// The reasons `list_files` gives for what it left out.
inline constexpr const char* UNREADABLE_ENTRY = "could not be read: ";
inline constexpr const char* LINK_NOT_FOLLOWED = "a symbolic link, not followed";
inline constexpr const char* NOT_A_FILE = "neither a file nor a folder, left out";

// Why what stands at `path`, named by the user rather than listed, is left out as `list_files` leaves
// it out: LINK_NOT_FOLLOWED or NOT_A_FILE. None for a file or a folder, and for what cannot be looked
// at, which the step that reads it tells.
std::optional<const char*> not_a_file_reason(const std::filesystem::path& path);

// Texts longer than this many characters are cut for the side panel.
inline constexpr std::size_t DISPLAY_TEXT_LIMIT = 30;

// The text unchanged when it has at most 30 characters (code points, not bytes); otherwise "..." and
// its last 27 characters. The cut never splits a character.
std::string shorten_for_display(std::string_view text);

}  // namespace lumo
