#include "engine/util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FOUND_LABEL = "found";
constexpr std::string_view FILENAME_ERROR = "filename error";

// An open folder enumeration, closed with its owner.
class FolderReader {
public:
    // A sub-folder is opened without following links, so a folder swapped for a link after it was
    // enumerated is not walked into.
    FolderReader(const fs::path& folder, bool follow_link) {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
        const int fd = ::open(folder.c_str(), flags);
        if (fd < 0) return;
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    bool is_open() const { return dir_ != nullptr; }
    DIR* get() const { return dir_; }

private:
    DIR* dir_ = nullptr;
};

enum class EntryKind { Folder, File, Link, Other };

// From the type the enumeration reports; only file systems that report none cost an lstat, which never
// opens the entry nor follows a link.
Result<EntryKind> entry_kind(const fs::path& path, unsigned char type) {
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return fail(errno_text(errno));
        if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
        if (S_ISLNK(info.st_mode)) return EntryKind::Link;
        return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
    }
    if (type == DT_DIR) return EntryKind::Folder;
    if (type == DT_LNK) return EntryKind::Link;
    return type == DT_REG ? EntryKind::File : EntryKind::Other;
}

// Below the top folder, a failure either ends the listing or, with `unlisted`, is noted and passed by.
Status passed_by(FileFailures* unlisted, const fs::path& path, std::string reason) {
    if (unlisted == nullptr) return fail(std::move(reason));
    unlisted->add(path, std::string(UNREADABLE_ENTRY) + reason);
    return {};
}

Status list_into(const fs::path& folder, bool follow_link, TaskProgress& progress,
                 std::vector<fs::path>& files, FileFailures* unlisted) {
    // An empty path names nothing: opening it fails with "No such file or directory".
    FolderReader reader(folder, follow_link);
    if (!reader.is_open()) return fail(errno_text(errno));
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(reader.get());
        if (entry == nullptr) {
            if (errno != 0) return passed_by(unlisted, folder, errno_text(errno));
            return {};
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path path = folder / name;
        const Result<EntryKind> kind = entry_kind(path, entry->d_type);
        if (!kind) {
            if (Status passed = passed_by(unlisted, path, kind.error().message()); !passed) return passed;
            continue;
        }
        switch (*kind) {
            case EntryKind::Folder:
                if (Status listed = list_into(path, false, progress, files, unlisted); !listed) {
                    if (Status passed = passed_by(unlisted, path, listed.error().message()); !passed)
                        return passed;
                }
                break;
            case EntryKind::File:
                files.push_back(std::move(path));
                progress.set_label(std::string(FOUND_LABEL) +
                                   std::string(is_valid_utf8(name) ? name : FILENAME_ERROR));
                break;
            case EntryKind::Link:
                if (unlisted != nullptr) unlisted->add(std::move(path), LINK_NOT_FOLLOWED);
                break;
            case EntryKind::Other:
                if (unlisted != nullptr) unlisted->add(std::move(path), NOT_A_FILE);
                break;
        }
    }
}

constexpr std::string_view ELLIPSIS = "...";

bool starts_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

}  // namespace

Result<std::vector<fs::path>> list_files(const fs::path& folder, TaskProgress& progress,
                                         FileFailures* unlisted) {
    std::vector<fs::path> files;
    if (Status listed = list_into(folder, true, progress, files, unlisted); !listed)
        return fail(listed.error());
    return files;
}

std::optional<const char*> not_a_file_reason(const fs::path& path) {
    const Result<EntryKind> kind = entry_kind(path, DT_UNKNOWN);
    if (kind && *kind == EntryKind::Link) return LINK_NOT_FOLLOWED;
    if (kind && *kind == EntryKind::Other) return NOT_A_FILE;
    return std::nullopt;
}

std::string shorten_for_display(std::string_view text) {
    std::size_t characters = 0;
    for (char byte : text) characters += starts_character(byte) ? 1 : 0;
    if (characters <= DISPLAY_TEXT_LIMIT) return std::string(text);

    // Keep the last characters that fit beside the ellipsis, cutting only at a character's first byte.
    const std::size_t keep = DISPLAY_TEXT_LIMIT - ELLIPSIS.size();
    std::size_t start = text.size();
    for (std::size_t kept = 0; kept < keep;) {
        --start;
        if (starts_character(text[start])) ++kept;
    }
    std::string out(ELLIPSIS);
    out.append(text.substr(start));
    return out;
}

}  // namespace lumo
