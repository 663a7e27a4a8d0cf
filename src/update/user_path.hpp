#pragma once
// The current user's stored PATH value, read and extended through PowerShell, and the record of the
// folders this run has put on it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace lumo {

inline constexpr const char* USER_PATH_READ_FAILED = "Failed to read user PATH from registry";
inline constexpr const char* USER_PATH_WRITE_FAILED = "Failed to write user PATH to registry";
inline constexpr const char* USER_PATH_WRITE_NONZERO = "PowerShell exited with non-zero status while updating PATH";
inline constexpr const char* BINARY_MISSING = "Expected binary not found after unpack: ";
inline constexpr const char* INSTALL_PATH_NOT_UTF8 = "Install path contains non-UTF-8 characters";
inline constexpr const char* USER_PATH_NOT_UTF8 = "the stored user PATH is not valid UTF-8 text";

// What the platform's executables end with: ".exe" on Windows, nothing here.
inline constexpr const char* EXECUTABLE_SUFFIX = "";

enum class UserPathChange { already_present, written };

// The stored user PATH: "powershell" reads it, its output trimmed. Output that is not valid UTF-8 is a
// read failure, so no such value is ever extended and written back.
Result<std::string> read_user_path();

// Puts `folder` (valid UTF-8 text) on the user PATH unless one of its ";"-separated entries, trimmed,
// already equals it exactly. A failed read never leads to a write. Either way the folder is recorded
// as put on the user PATH by this run.
Result<UserPathChange> append_to_user_path(const std::string& folder);

// Checks that the FFmpeg programs are in `folder`, then appends it as above.
Status add_to_user_path(const std::filesystem::path& folder);

// The folders put on the user PATH during this run, in order, each once. Safe from any thread.
std::vector<std::string> added_path_folders();
void record_added_path_folder(const std::string& folder);

// `path_value` (a PATH of this process) with the added folders it lacks appended, ":"-separated.
std::string path_with_added_folders(std::string_view path_value);

}  // namespace lumo
