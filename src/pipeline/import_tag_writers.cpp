#include "pipeline/import_tag_writers.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string_view>
#include <system_error>

#include "base/fatal.hpp"
#include "base/file_failures.hpp"
#include "base/text.hpp"
#include "exiftool/file_metadata.hpp"
#include "pipeline/import.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// A path no file can ever have, since "/dev/null" is no folder: a write to it makes ExifTool load its
// writing code and changes nothing.
constexpr const char* NOWHERE = "/dev/null/lumo-import";

constexpr const char* ENDED_TWICE = "ExifTool ended twice while writing it";
constexpr const char* NO_NEW_EXIFTOOL = "ExifTool ended and no new one could be started";

// What ExifTool says of a file whose type it does not write: such a file can never carry the tag.
constexpr std::array<std::string_view, 3> FORMAT_NOT_WRITTEN = {
    "Error: Writing of this type of file is not supported",
    "Error: Writing this type of RAW file is not supported",
    " files is not yet supported",  // "Error: Writing of TXT files is not yet supported"
};

// What ExifTool says of a file whose content does not hold up as its type.
constexpr std::array<std::string_view, 2> NOT_VALID = {
    "Error: Not a valid ",     // "Error: Not a valid MP4 - BROKEN.MP4"
    "Error: Format error in",  // "Error: Format error in file - EMPTY.MOV"
};

bool says_any(const Error& error, std::span<const std::string_view> markers) {
    const std::string text = one_line_reason(error);
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view marker) { return text.find(marker) != std::string::npos; });
}

// True when something, of whatever kind, is at `path` (a link is not followed).
bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

TagOutcome tag_failure(Error error) {
    if (says_any(error, FORMAT_NOT_WRITTEN)) return {TagWrite::NotCarried, std::move(error)};
    if (says_any(error, NOT_VALID)) return {TagWrite::NotValid, std::move(error)};
    return {TagWrite::Failed, std::move(error)};
}

std::string tag_failure_text(const TagOutcome& outcome, const fs::path& file) {
    if (!outcome.error) return {};
    if (std::optional<std::string> own = exiftool_own_message(*outcome.error)) {
        const std::string named = " - " + path_text_lossy(file);
        if (own->ends_with(named)) own->resize(own->size() - named.size());
        return *own;
    }
    return one_line_reason(*outcome.error);
}

struct ImportTagWriters::Work {
    const std::vector<fs::path>& files;
    const std::function<void(std::size_t, const TagOutcome&)>& then;
    std::atomic<std::size_t> next{0};
};

ImportTagWriters::ImportTagWriters(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    // Room for all at once: the threads hold references into `processes_`, which must never move.
    processes_.reserve(count);
    const std::shared_future<Work*> released = release_.get_future().share();
    for (std::size_t i = 0; i < count; ++i) {
        auto started = open_exiftool(ExifToolConfig::Ours);
        if (!started) {
            if (!start_error_) start_error_ = started.error();
            continue;
        }
        Slot& exiftool = processes_.emplace_back(std::move(*started));
        try {
            threads_.emplace_back([&exiftool, released] { run_guarded([&] { feed(exiftool, released); }); });
        } catch (const std::system_error& error) {
            // A process that no thread feeds would only idle.
            processes_.pop_back();
            if (!start_error_) start_error_ = Error(error.what());
        }
    }
    if (!processes_.empty()) start_error_.reset();
}

ImportTagWriters::~ImportTagWriters() {
    if (!released_) release_.set_value(nullptr);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void ImportTagWriters::write_then(const std::vector<fs::path>& files,
                                  const std::function<void(std::size_t, const TagOutcome&)>& then) {
    Work work{files, then};
    released_ = true;
    release_.set_value(&work);
    for (std::thread& thread : threads_) thread.join();
    // Every writer has stopped: the files none of them took had no ExifTool left to write them.
    const TagOutcome no_writer{TagWrite::NoWriter, Error(NO_NEW_EXIFTOOL)};
    for (std::size_t i = std::min(work.next.load(), files.size()); i < files.size(); ++i) then(i, no_writer);
}

TagOutcome ImportTagWriters::write_one(Slot& exiftool, const fs::path& file) {
    const fs::path temporary = file.native() + EXIFTOOL_TEMP_SUFFIX;
    const std::string value = path_text_lossy(file);
    std::optional<Error> ended;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ExifTool refuses to write while a file of that name exists, so one there now is not ours.
        const bool temporary_before = something_at(temporary);
        // A file that already carries its original path (a copy made by an earlier import, picked again)
        // keeps it: its first origin is the true one. A read that fails, or ExifTool ending under it,
        // leaves the write to find out why.
        if (read_tag_text(*exiftool, file, ORIGINAL_PATH_TAG)) return {};
        Status written = write_custom_tag(file, ORIGINAL_PATH_TAG, value, *exiftool);
        if (written) return {};
        if (!exiftool->has_ended()) return tag_failure(std::move(written.error()));
        // Killed mid-write, ExifTool leaves the file whole but its half-written copy beside it.
        if (!temporary_before) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        ended = std::move(written.error());
        auto fresh = open_exiftool(ExifToolConfig::Ours);
        if (!fresh) {
            exiftool.reset();
            if (attempt == 0) return {TagWrite::NoWriter, fresh.error().context(NO_NEW_EXIFTOOL)};
            break;
        }
        *exiftool = std::move(*fresh);
    }
    return {TagWrite::Failed, ended->context(ENDED_TWICE)};
}

void ImportTagWriters::feed(Slot& exiftool, const std::shared_future<Work*>& released) {
    (void)write_custom_tag(NOWHERE, ORIGINAL_PATH_TAG, NOWHERE, *exiftool);
    Work* work = released.get();
    if (work == nullptr) return;
    tbb::task_group copies;
    // A writer without a process takes no more files; the others, or the end of write_then, tell them.
    for (std::size_t i; exiftool && (i = work->next.fetch_add(1)) < work->files.size();) {
        TagOutcome outcome = write_one(exiftool, work->files[i]);
        copies.run([work, i, outcome = std::move(outcome)] { work->then(i, outcome); });
    }
    copies.wait();
}

}  // namespace lumo
