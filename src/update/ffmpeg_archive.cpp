/*
 * Fetches an FFmpeg ZIP, checks it against a published SHA-256 digest and puts its programs into
 * an install folder. The steps are tied together by the archive's path: the download returns it,
 * the check deletes the file when it cannot confirm it, and the unpack reads it and removes it at
 * the end. Extraction goes into a work folder below the install folder, and programs reach their
 * final place by a rename only once the whole archive has come out. A run that fails half-way may
 * leave the work folder behind, so the next unpack starts by clearing it.
 */
#include "update/ffmpeg_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/text.hpp"
#include "platform/hashing.hpp"
#include "update/user_path.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIGEST_NOT_FOUND = "the checksum file holds no SHA-256 digest";
constexpr const char* DIGEST_GOT = ", got ";
constexpr const char* ABSOLUTE_ENTRY = "entry with an absolute path: ";
constexpr const char* LINK_ENTRY = "entry is a link: ";
constexpr const char* NOT_ONE_TOP_FOLDER = "the archive does not hold exactly one top folder";
constexpr const char* BIN_FOLDER = "bin";
const char* const OPTIONAL_PROGRAMS[] = {"ffprobe", "ffplay"};
constexpr const char* MAIN_PROGRAM = "ffmpeg";
constexpr std::size_t SHA256_HEX_DIGITS = 64;
constexpr mode_t PROGRAM_MODE = 0755;

// Frees the reader on whichever return path extract_all takes; libarchive closes a still open
// archive as part of freeing it.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
// The result of the free is dropped here, so a late write error would go unseen; extract_all
// therefore closes the writer itself before it reports success.
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// The text belongs to the handle, so this has to be called while the reader or writer is still
// alive. libarchive returns null when it recorded no text, hence the fallback.
Error archive_error(archive* a, const char* message) {
    const char* text = archive_error_string(a);
    return Error(text ? text : "unknown archive error").context(message);
}

Error os_error(const std::error_code& error) { return Error(error.message()); }

// Upper-case A to F is not accepted, so published_digest folds the case before it asks.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The first word of the checksum file, lower-cased, when it is a SHA-256 digest.
std::optional<std::string> published_digest(std::string_view text) {
    std::string_view word = trim_whitespace(text);
    std::size_t end = 0;
    while (end < word.size() && word[end] != ' ' && word[end] != '\t' && word[end] != '\r' && word[end] != '\n') ++end;
    std::string digest(word.substr(0, end));
    // The digest is later compared as plain text, so a published "AB12" has to become "ab12"
    // first.
    for (char& c : digest)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    // The length test also covers an empty file, whose first word has 0 characters.
    if (digest.size() != SHA256_HEX_DIGITS) return std::nullopt;
    for (char c : digest)
        if (!is_hex_digit(c)) return std::nullopt;
    return digest;
}

// A name that libarchive's own checks would not see as absolute once it sits under the work folder.
bool is_absolute_entry(std::string_view name) {
    // "/etc/x", "\x" and "C:x" are all refused. The colon test looks only at the second character,
    // so a relative name such as "a:b" is refused too, while an empty name passes.
    return name.starts_with('/') || name.starts_with('\\') || (name.size() >= 2 && name[1] == ':');
}

// Copies each entry from the ZIP reader to the disk writer: header, data blocks, finish. The first
// refused entry or error ends the run and leaves what was already written in `work` for the
// caller's next clean-up.
Status extract_all(const fs::path& archive_path, const fs::path& work) {
    std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        // A file that is there but is not a ZIP is told apart from one that cannot be opened.
        std::error_code error;
        if (!fs::is_regular_file(archive_path, error)) return fail(archive_error(reader.get(), OPEN_ARCHIVE_FAILED));
        return fail(archive_error(reader.get(), READ_ZIP_FAILED));
    }
    std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
    // No "..", and nothing written through a symbolic link: no entry can land outside the work folder.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    for (;;) {
        archive_entry* entry = nullptr;
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // A warning still leaves a usable entry, so reading goes on; on the writing side below,
        // anything short of ARCHIVE_OK is a failure.
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return fail(archive_error(reader.get(), READ_ZIP_FAILED));
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        // This must come before the join below: with std::filesystem, `work / "/etc/x"` is
        // "/etc/x", and the work folder would drop out of the path.
        if (is_absolute_entry(name)) return fail(Error(ABSOLUTE_ENTRY + name).context(UNPACK_FAILED));
        const auto type = archive_entry_filetype(entry);
        // A hard link has no file type of its own, so it is recognised by its link target instead.
        if (type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr)
            return fail(Error(LINK_ENTRY + name).context(UNPACK_FAILED));
        // A name with ".." keeps it after the join, so the writer's no-dot-dot option still sees
        // it and refuses the header.
        archive_entry_set_pathname(entry, (work / name).c_str());
        // Whatever rights the archive gives (a DOS read-only attribute, a Unix 0555), we must be able to
        // move the programs out of the folders it makes and to remove them again.
        const mode_t owner_rights = type == AE_IFDIR ? S_IRWXU : S_IRUSR | S_IWUSR;
        // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
        // A file with 0444 becomes 0644, one with 04555 becomes 0755, and a folder with 0555
        // becomes 0755.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) | owner_rights) & ACCESSPERMS);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail(archive_error(writer.get(), UNPACK_FAILED));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF) break;
            if (data != ARCHIVE_OK && data != ARCHIVE_WARN) return fail(archive_error(reader.get(), UNPACK_FAILED));
            // The offset is passed on because blocks of a sparse file need not follow each other
            // directly.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                return fail(archive_error(writer.get(), UNPACK_FAILED));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail(archive_error(writer.get(), UNPACK_FAILED));
    }
    // libarchive puts off some work on folders, such as their final rights, until the close, so a
    // failure can still appear here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(archive_error(writer.get(), UNPACK_FAILED));
    return {};
}

// The archive's one top folder (a real folder, not a link).
Result<fs::path> inner_folder(const fs::path& work) {
    std::error_code error;
    fs::directory_iterator it(work, error);
    if (error) return fail(os_error(error));
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return fail(os_error(error));
        entries.push_back(it->path());
    }
    // An archive without entries and one with several top entries give different errors; two top
    // folders, or a folder beside a stray file, end in the second one.
    if (entries.empty()) return fail(NO_INNER_FOLDER);
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries[0], error)))
        return fail(Error(NOT_ONE_TOP_FOLDER).context(NO_INNER_FOLDER));
    return entries[0];
}

// Gives the folder and every folder below it back the owner's rights to read, write and search, so
// that all of it can be removed (a folder left read-only by an earlier unpack included).
Status restore_owner_rights(const fs::path& folder) {
    std::error_code error;
    // symlink_status does not follow links, so the rights of a folder outside the tree are never
    // touched through one. A missing folder or a plain file counts as done, which lets the
    // recursion call this on every entry.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return {};
    // The folder's own rights come before its listing: without read and search rights its entries
    // could not be reached.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    if (error) return fail(os_error(error));
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (auto restored = restore_owner_rights(it->path()); !restored) return restored;
    }
    if (error) return fail(os_error(error));
    return {};
}

// Succeeds when `work` does not exist, since both steps accept a missing path;
// unpack_ffmpeg_archive relies on that on a first run.
Status remove_work_folder(const fs::path& work) {
    if (auto restored = restore_owner_rights(work); !restored) return restored;
    std::error_code error;
    fs::remove_all(work, error);
    if (error) return fail(os_error(error));
    return {};
}

// A rename needs both paths on one file system, which the work folder's place below the install
// folder normally gives. The mode is set after the move and replaces the archive's bits, so the
// program ends up executable.
Status move_program(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return fail(os_error(error));
    fs::permissions(to, static_cast<fs::perms>(PROGRAM_MODE), fs::perm_options::replace, error);
    if (error) return fail(os_error(error));
    return {};
}

}  // namespace

std::string archive_file_name(const std::string& url) {
    std::string_view rest = url;
    if (std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t path_start = rest.find('/');
    if (path_start == std::string_view::npos) return {};
    rest.remove_prefix(path_start);
    std::string name(rest.substr(rest.rfind('/') + 1));
    // Joined to a folder, these two would name a folder and not a file in it.
    if (name == "." || name == "..") return {};
    return name;
}

// The HTTP stage that failed picks the context text, so a refused request, a file that could not
// be created and a broken transfer read differently to the user.
Result<fs::path> download_ffmpeg_archive(const std::string& url, const fs::path& folder,
                                         const platform::HttpSettings& http) {
    const std::string name = archive_file_name(url);
    if (name.empty()) return fail(NO_FILE_NAME);
    const fs::path target = folder / name;
    auto got = platform::http_get_to_file(url, target, http);
    if (!got) {
        switch (got.error().stage) {
            case platform::HttpStage::request: return fail(got.error().error.context(DOWNLOAD_FAILED));
            case platform::HttpStage::create_file: return fail(got.error().error.context(DOWNLOAD_CREATE_FAILED));
            case platform::HttpStage::body:
            case platform::HttpStage::write_file: return fail(got.error().error.context(DOWNLOAD_WRITE_FAILED));
        }
    }
    return target;
}

// An archive that could not be checked is treated like a wrong one: a failed digest fetch, a file
// without a digest and a failed hash all delete it too. Errors of the deletion are ignored so that
// the real cause is returned.
Status verify_ffmpeg_archive(const fs::path& archive, const std::string& digest_url,
                             const platform::HttpSettings& http) {
    std::error_code ignored;
    auto text = platform::http_get(digest_url, http);
    if (!text) {
        fs::remove(archive, ignored);
        return fail(text.error().error.context(DIGEST_FETCH_FAILED));
    }
    const auto expected = published_digest(*text);
    if (!expected) {
        fs::remove(archive, ignored);
        return fail(Error(DIGEST_NOT_FOUND).context(DIGEST_FETCH_FAILED));
    }
    auto actual = platform::sha256_file_hex(archive);
    if (!actual || *actual != *expected) {
        fs::remove(archive, ignored);
        if (!actual) return fail(actual.error());
        return fail(DIGEST_MISMATCH + *expected + DIGEST_GOT + *actual);
    }
    return {};
}

Status unpack_ffmpeg_archive(const fs::path& archive, const fs::path& install_folder) {
    const fs::path work = install_folder / FFMPEG_WORK_FOLDER;
    std::error_code error;
    // What an earlier, failed run left must not be taken for this archive's content.
    if (auto removed = remove_work_folder(work); !removed) return removed;
    fs::create_directories(work, error);
    if (error) return fail(os_error(error));
    // The symbolic-link check covers every component of the path written, so the folder is named
    // without any link a user's own folders may go through.
    const fs::path real_work = fs::canonical(work, error);
    if (error) return fail(os_error(error));

    if (auto extracted = extract_all(archive, real_work); !extracted) return extracted;
    auto top = inner_folder(work);
    if (!top) return fail(top.error());

    const fs::path bin = *top / BIN_FOLDER;
    const std::string main_name = std::string(MAIN_PROGRAM) + EXECUTABLE_SUFFIX;
    // The main program is required, so a missing "bin/ffmpeg" fails at the rename, with the
    // archive and work folder left in place.
    if (auto moved = move_program(bin / main_name, install_folder / main_name); !moved) return moved;
    for (const char* program : OPTIONAL_PROGRAMS) {
        const std::string name = std::string(program) + EXECUTABLE_SUFFIX;
        // ffprobe and ffplay may be absent from a build; they are skipped without an error.
        if (!fs::exists(bin / name, error)) continue;
        if (auto moved = move_program(bin / name, install_folder / name); !moved) return moved;
    }

    if (fs::is_directory(work, error)) {
        if (auto removed = remove_work_folder(work); !removed) return removed;
    }
    if (fs::exists(archive, error)) {
        fs::remove(archive, error);
        if (error) return fail(os_error(error));
    }
    return {};
}

}  // namespace lumo
