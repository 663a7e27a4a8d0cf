#pragma once
// The media import: the user picks files or folders (a memory card, say), each file gets its original
// path written into it and is copied below the project's input folder, and the originals are deleted
// afterwards if the user asks for it. Deleting is the only place where the program removes a user's only
// copy, so an original goes only once its copy, read back from the input folder, is proven identical.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "pipeline/project_folders.hpp"
#include "platform/safe_copy.hpp"

namespace lumo {

inline constexpr const char* IMPORT_FILES_TITLE = "import files";
inline constexpr const char* IMPORT_FOLDERS_TITLE = "import from folders";
inline constexpr const char* NO_FILES_PICKED = "user did not pick any files";
inline constexpr const char* NO_FOLDERS_PICKED = "user did not pick any folders";
inline constexpr const char* IMPORT_QUESTION_TITLE = "Import Files";
inline constexpr const char* IMPORT_CANCELLED = "user cancelled import";
inline constexpr const char* ORIGINAL_PATH_TAG = "OriginalFilePath";
// The end of the first line of a failed import's report: "3 of 120 files were not imported".
inline constexpr const char* NOT_IMPORTED = "were not imported";
// The import's warning of files it did copy, but not wholly as asked: shown when the copy pass and the
// delete pass are over, whether or not other files failed.
inline constexpr const char* IMPORT_WARNING_TITLE = "Import Warning";
inline constexpr const char* COPIED_UNTAGGED = "were copied without their original path";
inline constexpr const char* ORIGINALS_NOT_DELETED = "were copied, but their originals were not deleted";
// The warning's heading for the entries of the picked folders that are no files (symbolic links, pipes,
// devices), after their count; each is then named with what it is.
inline constexpr const char* NOT_FILES_LEFT_OUT = " entries were not imported, since they are not files";

// Where `file` goes below the input folder. Picked files (no picked folders) keep their name. For picked
// folders, each folder's parent that `file` lies below, component by component, gives the rest of the
// path as a candidate, so the picked folder's own name is kept; a folder without a parent (a root) gives
// the path without its root. The shortest candidate in bytes wins, the earliest picked folder among
// equals; a file below none of them keeps its name.
std::filesystem::path import_relative_path(const std::filesystem::path& file,
                                           const std::vector<std::filesystem::path>& picked_folders);

// A byte count as the question shows it: two decimals and the unit, "B" below 1024, else divided by 1024
// up to "EB": 700.00 B, 1.50 KB, 1.00 MB.
std::string size_text(std::uint64_t bytes);

// The summed size of the files, counted on the data-parallel pool; a file whose size cannot be read
// counts 0.
std::uint64_t total_size(const std::vector<std::filesystem::path>& files);

// The text of the "Import Files" question.
std::string import_question_text(std::size_t file_count, std::string_view size);

// The name of a file in labels: its name as text, invalid sequences replaced, or "unknown".
std::string import_label_name(const std::filesystem::path& file);

// The worker of the import task: picker, question, copy pass, and the delete pass when the user chose
// not to keep the originals. Returns the input folder unchanged. Fails before anything is written when
// nothing was picked, the question was cancelled or closed, or no ExifTool could be started; and, after
// doing all it could with every other file, with one error that counts and names the files it could not
// import: not copied, and the entries of a picked folder it could not read. A file whose copy is in
// place is imported; where that copy lacks its original path and this matters (the user asked to delete
// the originals, or the reason is one the user can act on), or its original was not deleted as asked, or
// a picked folder held links or other entries that are not files, an information dialog says so before
// the worker ends. An original is deleted only when its copy is verified and carries its original path
// (or its format cannot carry one).
// The files of the project itself, below `input_folder` or a folder of `project`, are left out of the
// import: never counted, tagged, copied or deleted; the question says how many were left out and why.
Result<std::filesystem::path> import_media(std::filesystem::path input_folder, bool from_files,
                                           TaskProgress progress, ProjectFolders project = {});

// Copies `file`, once its original path has been written into it, below `input_folder` (see
// platform/safe_copy.hpp for how nothing there is ever replaced). The copy made, or why the file was not
// copied; the label tells which.
Result<platform::PlacedCopy> copy_into_input(const std::filesystem::path& file, TaskProgress& progress,
                                             const std::vector<std::filesystem::path>& picked_folders,
                                             const std::filesystem::path& input_folder);

// Deletes the original `file` once `copy` is shown to hold what was read from it: the copy's name is
// made durable, its content read back must give the digest taken while copying, and the original must be
// unchanged since. Otherwise the original stays, and the label and the error say why.
Status delete_original(const std::filesystem::path& file, const platform::PlacedCopy& copy,
                       TaskProgress& progress);

}  // namespace lumo
