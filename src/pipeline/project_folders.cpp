#include "pipeline/project_folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <system_error>

#include "base/text.hpp"
#include "platform/project_dirs.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* OVERLAP_START = "The ";
constexpr const char* IS = " is the ";
constexpr const char* LIES_INSIDE = " lies inside the ";
constexpr const char* HOLDS = " holds the ";
constexpr const char* FOLDER_START = " folder \"";
constexpr const char* FOLDER_END = "\"";
constexpr const char* OVERLAP_END = "\".";
// How the refusal of a folder of the output tree names it: "The folder "/out/P" of the output tree …".
constexpr const char* TREE_FOLDER_START = "The folder \"";
constexpr const char* OF_THE_OUTPUT_TREE = "\" of the output tree";
// How many links one resolution follows before it gives up, as the kernel does.
constexpr int LINKS_FOLLOWED_AT_MOST = 40;
constexpr const char* KIND_SEPARATOR = ", ";
constexpr const char* LINE_END = ".";

// The folders of the project with their kinds, in the order of the kinds.
std::array<std::pair<ProjectFolderKind, const fs::path*>, 5> each_folder(const ProjectFolders& project) {
    return {{
        {ProjectFolderKind::input, &project.input},
        {ProjectFolderKind::unsorted, &project.unsorted},
        {ProjectFolderKind::output, &project.output},
        {ProjectFolderKind::config, &project.config},
        {ProjectFolderKind::cache, &project.cache},
    }};
}

// How a refusal names the folder in question, and the advice that ends it.
struct OverlapWording {
    std::string chosen;  // up to the relation: "The output folder "/a/INPUT/x""
    const char* advice;
};

OverlapWording wording_of(ProjectFolderKind chosen_kind, const fs::path& chosen) {
    std::string text = OVERLAP_START;
    text += project_folder_name(chosen_kind);
    text += FOLDER_START;
    text += path_text_lossy(chosen);
    text += FOLDER_END;
    return {std::move(text),
            chosen_kind == ProjectFolderKind::input ? INPUT_OVERLAP_ADVICE : OUTPUT_OVERLAP_ADVICE};
}

Error overlap_error(const OverlapWording& wording, const char* relation, ProjectFolderKind kind,
                    const fs::path& folder) {
    std::string text = wording.chosen;
    text += relation;
    text += project_folder_name(kind);
    text += FOLDER_START;
    text += path_text_lossy(folder);
    text += OVERLAP_END;
    text += wording.advice;
    return Error(std::move(text));
}

// Whether the folder of `chosen_kind` may not hold the folder of `kind`. A sort writes only below the
// output folder's productions, so an output folder may hold anything but a folder the project reads
// from, where a production of that folder's name would land. Processing moves every file of the input
// folder into the unsorted folder, the program's own files among them if it held their folders.
bool refuses_holding(ProjectFolderKind chosen_kind, ProjectFolderKind kind) {
    return chosen_kind == ProjectFolderKind::input || kind == ProjectFolderKind::input ||
           kind == ProjectFolderKind::unsorted;
}

}  // namespace

fs::path without_trailing_separator(fs::path path) {
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

std::optional<fs::path> path_below(const fs::path& path, const fs::path& base) {
    auto at = path.begin();
    for (const fs::path& part : base) {
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    fs::path rest;
    for (; at != path.end(); ++at) rest /= *at;
    return rest;
}

const char* project_folder_name(ProjectFolderKind kind) {
    switch (kind) {
        case ProjectFolderKind::input:
            return "input";
        case ProjectFolderKind::unsorted:
            return "unsorted";
        case ProjectFolderKind::output:
            return "output";
        case ProjectFolderKind::config:
            return "configuration";
        case ProjectFolderKind::cache:
            return "cache";
    }
    return "";
}

ProjectFolders project_folders(fs::path input, fs::path unsorted, fs::path output) {
    ProjectFolders folders{std::move(input), std::move(unsorted), std::move(output), {}, {}};
    if (auto dirs = project_dirs()) {
        folders.config = std::move(dirs->config_dir);
        folders.cache = std::move(dirs->cache_dir);
    }
    return folders;
}

namespace {

// `absolute` as the kernel reads it: each link followed where it stands, "." dropped and ".." taken from
// the folder reached so far. A folder that does not exist yet is spelt plainly; once made it is a real
// folder, so a ".." after it leads back to where it was made and on through whatever links follow, as it
// will when the path is used ("new/../link-to-input/x" lies inside the input folder). None when a link
// cannot be read, a folder cannot be looked into, or links loop.
std::optional<fs::path> resolve_like_the_kernel(const fs::path& absolute) {
    // The components still to walk, the next one last.
    std::vector<fs::path> rest;
    const auto push_front = [&rest](const fs::path& path) {
        const std::size_t end = rest.size();
        for (const fs::path& part : path.relative_path()) rest.push_back(part);
        std::reverse(rest.begin() + static_cast<std::ptrdiff_t>(end), rest.end());
    };
    push_front(absolute);
    fs::path reached = absolute.root_path();
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            reached = reached.parent_path();
            continue;
        }
        fs::path next = reached / part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(next, error);
        if (error && status.type() != fs::file_type::not_found) return std::nullopt;
        if (!fs::is_symlink(status)) {
            reached = std::move(next);
            continue;
        }
        if (++links > LINKS_FOLLOWED_AT_MOST) return std::nullopt;
        const fs::path target = fs::read_symlink(next, error);
        if (error) return std::nullopt;
        // A link that does not lead anywhere yet is followed too: a folder made through it lands there.
        if (target.is_absolute()) reached = target.root_path();
        push_front(target);
    }
    return reached;
}

}  // namespace

fs::path resolved_path(const fs::path& path) {
    if (path.empty()) return {};
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return without_trailing_separator(path.lexically_normal());
    // A folder that cannot be looked into (no permission, a loop of links) is compared as it is spelt.
    return without_trailing_separator(
        resolve_like_the_kernel(absolute).value_or(absolute.lexically_normal()));
}

ResolvedFolder::ResolvedFolder(const fs::path& folder)
    : resolved_(resolved_path(folder)),
      identity_(resolved_.empty() ? std::nullopt : identity_of(resolved_)) {}

std::optional<ResolvedFolder::Identity> ResolvedFolder::identity_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

bool ResolvedFolder::holds(const fs::path& path) const {
    if (resolved_.empty() || path.empty()) return false;
    const fs::path inner = resolved_path(path);
    if (path_below(inner, resolved_)) return true;
    if (!identity_) return false;
    for (fs::path at = inner;; at = at.parent_path()) {
        if (identity_of(at) == identity_) return true;
        if (!at.has_relative_path()) return false;
    }
}

namespace {

// check_folder_apart, its refusal worded by `wording`.
Status check_apart(ProjectFolderKind chosen_kind, const fs::path& chosen, const ProjectFolders& project,
                   const OverlapWording& wording) {
    if (chosen.empty()) return {};
    const ResolvedFolder chosen_folder(chosen);
    for (const auto& [kind, path] : each_folder(project)) {
        // `chosen` is the folder in question, whatever the project's folder of its kind held now.
        if (path->empty() || kind == chosen_kind) continue;
        const bool inside = ResolvedFolder(*path).holds(chosen);
        const bool holding = chosen_folder.holds(*path);
        if (inside && holding) return fail(overlap_error(wording, IS, kind, *path));
        if (inside) return fail(overlap_error(wording, LIES_INSIDE, kind, *path));
        if (holding && refuses_holding(chosen_kind, kind))
            return fail(overlap_error(wording, HOLDS, kind, *path));
    }
    return {};
}

}  // namespace

Status check_folder_apart(ProjectFolderKind chosen_kind, const fs::path& chosen,
                          const ProjectFolders& project) {
    return check_apart(chosen_kind, chosen, project, wording_of(chosen_kind, chosen));
}

Status check_output_tree_folder(const fs::path& folder, const ProjectFolders& project) {
    // The output folder's own rule: the tree is the output folder continued.
    return check_apart(
        ProjectFolderKind::output, folder, project,
        {TREE_FOLDER_START + path_text_lossy(folder) + OF_THE_OUTPUT_TREE, OUTPUT_TREE_OVERLAP_ADVICE});
}

ProjectFileFilter::ProjectFileFilter(const ProjectFolders& project) {
    for (const auto& [kind, path] : each_folder(project)) {
        if (!path->empty()) folders_.emplace_back(kind, ResolvedFolder(*path));
    }
}

std::optional<ProjectFolderKind> ProjectFileFilter::folder_of(const fs::path& file) {
    // A link is taken for what it names: a picked link into the input folder is a file of the project.
    std::error_code error;
    const bool link = fs::is_symlink(fs::symlink_status(file, error));
    return kind_of_folder(link ? resolved_path(file).parent_path() : file.parent_path());
}

std::optional<ProjectFolderKind> ProjectFileFilter::kind_of_folder(const fs::path& folder) {
    const auto [known, added] = by_folder_.try_emplace(folder.native());
    if (added) {
        for (const auto& [kind, project_folder] : folders_) {
            if (project_folder.holds(folder)) {
                known->second = kind;
                break;
            }
        }
    }
    return known->second;
}

void ProjectFileFilter::leave_out(std::vector<fs::path>& files) {
    std::erase_if(files, [this](const fs::path& file) {
        const std::optional<ProjectFolderKind> kind = folder_of(file);
        if (!kind) return false;
        ++left_out_;
        // In the order of the kinds, not of the listing, so that the line reads the same every time.
        if (std::find(kinds_.begin(), kinds_.end(), *kind) == kinds_.end())
            kinds_.insert(std::upper_bound(kinds_.begin(), kinds_.end(), *kind), *kind);
        return true;
    });
}

std::string ProjectFileFilter::left_out_text() const {
    if (left_out_ == 0) return {};
    std::string text = std::to_string(left_out_) + LEFT_OUT_FILES;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (i > 0) text += KIND_SEPARATOR;
        text += project_folder_name(kinds_[i]);
    }
    text += LINE_END;
    return text;
}

}  // namespace lumo
