#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/regular_file.hpp"

namespace lumo::platform {

namespace fs = std::filesystem;

namespace {

// The program's own prefix and ending around every temporary name, so that no file of the user's has
// such a name by chance: only names with both are ever removed as left-overs.
constexpr std::string_view NAME_PREFIX = ".lumo-";
constexpr std::size_t RANDOM_CHARACTERS = 6;
constexpr std::string_view NAME_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view NAME_ENDING = ".lumo-part";
// The partial copies of earlier versions: still the program's own by their long ending, and still a copy cut
// short that no listing may take for a recording.
constexpr std::string_view OLD_PARTIAL_PREFIX = ".tmp";
constexpr std::string_view OLD_PARTIAL_ENDING = ".lumo-partial-copy";
// Names are drawn again while they exist; this many collisions in a row means something else is wrong.
constexpr int MAX_ATTEMPTS = 1000;
constexpr const char* TOO_MANY_COLLISIONS = "too many temporary files exist";
// An unnamed file is given its name through its entry here (see the placing of copies).
constexpr const char* OPEN_FILES_FOLDER = "/proc/self/fd";

std::atomic<bool> pretend_no_unnamed_files{false};
std::atomic<bool> pretend_no_no_replace_rename{false};
std::atomic<bool> pretend_no_hard_links{false};
std::atomic<bool> pretend_separate_file_systems{false};

std::string random_name(std::string_view suffix) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, NAME_ALPHABET.size() - 1);
    std::string name(NAME_PREFIX);
    for (std::size_t i = 0; i < RANDOM_CHARACTERS; ++i) name += NAME_ALPHABET[pick(generator)];
    name += suffix;
    name += NAME_ENDING;
    return name;
}

Result<UniqueFd> create_named(const fs::path& folder, std::string_view suffix, fs::path& path) {
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        path = folder / random_name(suffix);
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd) {
            // Locked while it is open, so that the clearing of left-overs at a start never takes a file
            // that is still being written for one. Between its making and its locking the file is
            // unlocked: a clearing that took it then holds its lock now, or has removed it already, and the
            // next name is tried. A file system without locks cannot tell either way.
            const bool taken = ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            struct stat made {};
            if (!taken && (::fstat(fd.get(), &made) != 0 || made.st_nlink > 0)) return fd;
            continue;
        }
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(TOO_MANY_COLLISIONS);
}

// The temporary file at `path`, unless a running owner still holds it.
void remove_if_abandoned(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return;
    struct stat opened {};
    if (::fstat(fd->get(), &opened) != 0) return;
    // A file system without locks cannot tell; a left-over is far likelier there than a second run.
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    ::unlink(path.c_str());
}

}  // namespace

Result<TempFile> TempFile::create_in(const fs::path& folder, std::string_view suffix) {
    fs::path path;
    auto fd = create_named(folder, suffix, path);
    if (!fd) return fail(fd.error());
    return TempFile(std::move(*fd), std::move(path), false);
}

Result<TempFile> TempFile::create_partial_in(const fs::path& folder) {
    // Without the open-files folder an unnamed file could not be given its name.
    static const bool can_name_unnamed = ::access(OPEN_FILES_FOLDER, X_OK) == 0;
    if (can_name_unnamed && !pretend_no_unnamed_files) {
        UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd) return TempFile(std::move(fd), {}, true);
        // Where the file system has none, the copy takes a temporary name; any other failure shows there
        // again with its own reason.
    }
    fs::path path;
    auto fd = create_named(folder, "", path);
    if (!fd) return fail(fd.error());
    return TempFile(std::move(*fd), std::move(path), false);
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), unnamed_(other.unnamed_) {
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        unnamed_ = other.unnamed_;
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    // Removed before it is closed: a named partial copy keeps its lock until its name is gone.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
}

Status TempFile::write_all(std::string_view data) {
    if (!fd_) return fail(errno_text(EBADF));
    return platform::write_all(fd_.get(), data);
}

int TempFile::link_unnamed(const fs::path& target) const {
    const std::string entry = std::string(OPEN_FILES_FOLDER) + "/" + std::to_string(fd_.get());
    return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

Status TempFile::sync() {
    if (!fd_) return fail(errno_text(EBADF));
    if (::fsync(fd_.get()) != 0) return fail(errno_text(errno));
    return {};
}

Status TempFile::persist(const fs::path& target) {
    // The contents must be on disk before the name points at them. The file stays open, and so locked,
    // until it has its name: a start clearing left-overs meanwhile leaves it alone.
    if (fd_ && ::fsync(fd_.get()) != 0) return fail(errno_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    path_.clear();
    fd_.reset();
    // The new name must be on disk before whatever it replaces the need for (a journal, a source) goes.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    return sync_folder(folder);
}

namespace {

// Whether `name` is `prefix`, six letters or digits, then `ending`, with at most `between` characters more
// before the ending.
bool is_random_name(std::string_view name, std::string_view prefix, std::string_view ending,
                    std::size_t between) {
    const std::size_t least = prefix.size() + RANDOM_CHARACTERS + ending.size();
    if (name.size() < least || name.size() - least > between || !name.starts_with(prefix) ||
        !name.ends_with(ending))
        return false;
    const std::string_view random = name.substr(prefix.size(), RANDOM_CHARACTERS);
    return random.find_first_not_of(NAME_ALPHABET) == std::string_view::npos;
}

}  // namespace

bool is_temp_file_name(const fs::path& path) {
    return is_random_name(path.filename().native(), NAME_PREFIX, NAME_ENDING, std::string_view::npos);
}

bool is_partial_copy_name(const fs::path& path) {
    const std::string name = path.filename().native();
    return is_random_name(name, NAME_PREFIX, NAME_ENDING, 0) ||
           is_random_name(name, OLD_PARTIAL_PREFIX, OLD_PARTIAL_ENDING, 0);
}

void remove_left_over_temp_files(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        if (is_temp_file_name(entry->path())) remove_if_abandoned(entry->path());
    }
}

void remove_left_over_partial_copies(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (is_partial_copy_name(entry->path())) remove_if_abandoned(entry->path());
    }
}

void pretend_file_system_gaps(FileSystemGaps gaps) {
    pretend_no_unnamed_files = gaps.unnamed_files;
    pretend_no_no_replace_rename = gaps.no_replace_rename;
    pretend_no_hard_links = gaps.hard_links;
    pretend_separate_file_systems = gaps.separate_file_systems;
}

FileSystemGaps pretended_file_system_gaps() {
    return FileSystemGaps{pretend_no_unnamed_files, pretend_no_no_replace_rename, pretend_no_hard_links,
                          pretend_separate_file_systems};
}

}  // namespace lumo::platform
