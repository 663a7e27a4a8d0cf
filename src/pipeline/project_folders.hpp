#pragma once
// The project's own folders, and the checks that keep the project from feeding into itself: the output
// folder never overlaps the folders the project reads from or keeps its own files in, and an import never
// takes the files below them. Folders are compared as the file system resolves them, so that a symbolic
// link, "..", a trailing separator or another spelling of the same folder does not dodge a check.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace lumo {

// The end of the line that tells how many files an import left out: "3 files were left out, since they
// lie in the project's own folders: output." The kinds of folder follow, joined by ", ", in the order
// input, unsorted, output, configuration, cache.
inline constexpr const char* LEFT_OUT_FILES =
    " files were left out, since they lie in the project's own folders: ";

// What the refusal of an overlapping output or input folder says after naming the two folders.
inline constexpr const char* OUTPUT_OVERLAP_ADVICE =
    " The output folder must lie apart from the project's input and unsorted folders and from the "
    "program's own folders.";
inline constexpr const char* INPUT_OVERLAP_ADVICE =
    " The input folder must lie apart from the project's unsorted and output folders and from the "
    "program's own folders.";
// What the sort's refusal of a folder of its output tree says after naming the two folders.
inline constexpr const char* OUTPUT_TREE_OVERLAP_ADVICE =
    " No file is sorted into it: a folder of the output tree must not lead into the project's input or "
    "unsorted folders or into the program's own folders.";

enum class ProjectFolderKind { input, unsorted, output, config, cache };

// The name of a kind of folder in messages: "input", "unsorted", "output", "configuration", "cache".
const char* project_folder_name(ProjectFolderKind kind);

// The folders of the project: the three held folders, and the program's own configuration and cache
// folders. An empty path names no folder.
struct ProjectFolders {
    std::filesystem::path input;
    std::filesystem::path unsorted;
    std::filesystem::path output;
    std::filesystem::path config;
    std::filesystem::path cache;
    friend bool operator==(const ProjectFolders&, const ProjectFolders&) = default;
};

// The three held folders as given, with the configuration and cache folders of project_dirs (empty when
// the system names no application-data folder).
ProjectFolders project_folders(std::filesystem::path input, std::filesystem::path unsorted,
                               std::filesystem::path output);

// `path` without the empty last component that a trailing separator leaves.
std::filesystem::path without_trailing_separator(std::filesystem::path path);

// The rest of `path` after `base`, when `base` is a leading run of its components, compared whole
// ("/da" does not begin "/data"); empty when the two are the same.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& base);

// `path` as the file system will resolve it once its missing folders are made: absolute, every link
// followed, "." and ".." resolved component by component, a missing folder taken as the plain folder it
// will be made as. No trailing separator. Empty for an empty path.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// A folder as the checks compare it: resolved once, and known by its identity on disk while it exists.
class ResolvedFolder {
public:
    explicit ResolvedFolder(const std::filesystem::path& folder);

    // Whether `path` is this folder or lies below it, however either is spelt. Besides the resolved
    // paths, the identities of `path` and of its ancestors are compared with the folder's, so that the
    // same folder reached another way (a bind mount, a file system that ignores case) is found too. An
    // empty folder holds nothing.
    bool holds(const std::filesystem::path& path) const;

    const std::filesystem::path& path() const { return resolved_; }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static std::optional<Identity> identity_of(const std::filesystem::path& path);

    std::filesystem::path resolved_;
    std::optional<Identity> identity_;
};

// Success when `folder` may be the project's output or input folder (`kind`), so that no sort or
// processing feeds the project into itself. It must not be another of the project's folders, nor lie
// inside one, nor inside the configuration or cache folder. An output folder must not hold the input or
// unsorted folder; an input folder, whose every file processing moves away, must hold none of the others.
// Otherwise the error names both folders as given: "The output folder "/a/INPUT/x" lies inside the input
// folder "/a/INPUT"." and the advice of its kind. The project's own folder of `kind` is not looked at.
Status check_folder_apart(ProjectFolderKind kind, const std::filesystem::path& folder,
                          const ProjectFolders& project);

// Success when `folder`, a folder of the output tree that the sort makes or moves files into, lies apart
// from the project's folders as the output folder must, so that a level that is a link cannot lead the
// sort into them. Otherwise the error names both: "The folder "/out/P" of the output tree lies inside the
// input folder "/a/INPUT"." and OUTPUT_TREE_OVERLAP_ADVICE.
Status check_output_tree_folder(const std::filesystem::path& folder, const ProjectFolders& project);

// The files of an import list that belong to the project (below its input, unsorted, output,
// configuration or cache folder) taken out of it, and which kinds of folder held them.
class ProjectFileFilter {
public:
    explicit ProjectFileFilter(const ProjectFolders& project);

    // The kind of folder `file` lies in, or none. The folder holding the file is resolved once for all
    // the files it holds; a file that is itself a symbolic link is resolved on its own.
    std::optional<ProjectFolderKind> folder_of(const std::filesystem::path& file);
    // The kind of project folder that `folder` is or lies in, or none; asked once per folder.
    std::optional<ProjectFolderKind> kind_of_folder(const std::filesystem::path& folder);

    // Leaves in `files` those of no project folder, in their order, and counts the others.
    void leave_out(std::vector<std::filesystem::path>& files);

    std::size_t left_out() const { return left_out_; }
    // "" when nothing was left out; else the line telling how many files were and why.
    std::string left_out_text() const;

private:
    std::vector<std::pair<ProjectFolderKind, ResolvedFolder>> folders_;
    // By the folder holding the files, as listed.
    std::unordered_map<std::string, std::optional<ProjectFolderKind>> by_folder_;
    std::size_t left_out_ = 0;
    std::vector<ProjectFolderKind> kinds_;  // of the files left out, in the enumeration's order
};

}  // namespace lumo
