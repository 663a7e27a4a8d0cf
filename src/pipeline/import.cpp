#include "pipeline/import.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "base/file_failures.hpp"
#include "base/text.hpp"
#include "engine/util.hpp"
#include "pipeline/import_tag_writers.hpp"
#include "platform/dialogs.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* QUESTION_START = "Ready to import ";
constexpr const char* QUESTION_FILES = " files (";
constexpr const char* QUESTION_END = ")\nKeep originals after import?";
constexpr const char* UNKNOWN_NAME = "unknown";
constexpr const char* COPYING = "copying ";
constexpr const char* COPIED = "copied ";
constexpr const char* COPIED_AS = " as ";
constexpr const char* FAILED_TO_CREATE_DIRS = "failed to create dirs for ";
constexpr const char* FAILED_TO_COPY = "failed to copy ";
constexpr const char* DELETING = "deleting ";
constexpr const char* FAILED_TO_DELETE = "failed to delete ";
constexpr const char* REASON = ": ";
constexpr const char* NO_FILE_NAME = "the file has no name";
// Reasons in the report of a failed import and in its warning; the report names the file itself.
constexpr const char* FOLDER_NOT_MADE = "its folder below the input folder could not be made: ";
constexpr const char* NOT_COPIED = "not copied: ";
constexpr const char* ORIGINAL_KEPT = "the original was kept: ";
constexpr const char* NOT_TAGGED_NOT_COPIED =
    "not copied, since its original path could not be written into it: ";
constexpr std::array<const char*, 7> SIZE_UNITS = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};

// One part of the import's warning: a heading, then a line per entry, "<path>: <reason>".
struct WarningPart {
    std::string heading;
    std::vector<std::string> lines;
};

// The files imported, but not wholly as asked: "<N> of <total> files <what>".
std::optional<WarningPart> files_part(const FileFailures& list, std::size_t total, const char* what) {
    const Status outcome = list.outcome(total, what);
    if (outcome) return std::nullopt;
    return WarningPart{outcome.error().message(), outcome.error().causes()};
}

// The entries of the picked folders that are no files: "<N> entries were not imported, since …".
std::optional<WarningPart> not_files_part(const FileFailures& list) {
    const Status outcome = list.outcome(list.size(), "");
    if (outcome) return std::nullopt;
    return WarningPart{std::to_string(list.size()) + NOT_FILES_LEFT_OUT, outcome.error().causes()};
}

// Shows every part there is in one information dialog, each as its heading and ":", then its lines.
void tell_import_warnings(std::initializer_list<std::optional<WarningPart>> parts) {
    std::string text;
    for (const std::optional<WarningPart>& part : parts) {
        if (!part) continue;
        if (!text.empty()) text += "\n\n";
        text += part->heading + ":";
        for (const std::string& line : part->lines) text += "\n" + line;
    }
    if (text.empty()) return;
    platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::Ok, IMPORT_WARNING_TITLE,
                             text);
}

// Whether a listing's reason says the entry is no file (a link not followed, a pipe, a device): such an
// entry holds nothing to import, unlike a folder or entry that could not be read.
bool is_not_a_file(const FileFailure& entry) {
    return entry.reason == LINK_NOT_FOLLOWED || entry.reason == NOT_A_FILE;
}

}  // namespace

fs::path import_relative_path(const fs::path& file, const std::vector<fs::path>& picked_folders) {
    std::optional<fs::path> best;
    for (const fs::path& picked : picked_folders) {
        const fs::path folder = without_trailing_separator(picked.lexically_normal());
        // A root has no parent: its files keep their whole path below the input folder, less the root, so
        // that the destination can never name the original itself.
        std::optional<fs::path> candidate = folder.has_relative_path()
                                                ? path_below(file, folder.parent_path())
                                                : path_below(file, folder.root_path());
        if (!candidate || candidate->empty()) continue;
        if (!best || candidate->native().size() < best->native().size()) best = std::move(candidate);
    }
    return best ? *best : file.filename();
}

std::string size_text(std::uint64_t bytes) {
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    if (bytes >= 1024) {
        value /= 1024;
        unit = 1;
        while (value >= 1024 && unit + 1 < SIZE_UNITS.size()) {
            value /= 1024;
            ++unit;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, SIZE_UNITS[unit]);
    return text;
}

std::uint64_t total_size(const std::vector<fs::path>& files) {
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, files.size()), std::uint64_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                std::error_code error;
                const std::uintmax_t size = fs::file_size(files[i], error);
                if (!error) sum += size;
            }
            return sum;
        },
        std::plus<std::uint64_t>());
}

std::string import_question_text(std::size_t file_count, std::string_view size) {
    std::string text = QUESTION_START;
    text += std::to_string(file_count);
    text += QUESTION_FILES;
    text += size;
    text += QUESTION_END;
    return text;
}

std::string import_label_name(const fs::path& file) {
    if (!file.has_filename()) return UNKNOWN_NAME;
    return path_text_lossy(file.filename());
}

Result<platform::PlacedCopy> copy_into_input(const fs::path& file, TaskProgress& progress,
                                             const std::vector<fs::path>& picked_folders,
                                             const fs::path& input_folder) {
    const std::string name = import_label_name(file);
    progress.set_label(COPYING + name);
    const fs::path destination = input_folder / import_relative_path(file, picked_folders);
    const fs::path folder = destination.parent_path();

    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            progress.set_label(FAILED_TO_CREATE_DIRS + name + REASON + error.message());
            return fail(FOLDER_NOT_MADE + error.message());
        }
    }

    Result<platform::PlacedCopy> copy = destination.has_filename()
                                            ? platform::copy_to_free_name(file, folder, destination.filename())
                                            : fail(NO_FILE_NAME);
    progress.increment();
    if (!copy) {
        progress.set_label(FAILED_TO_COPY + name + REASON + copy.error().message());
        return fail(NOT_COPIED + one_line_reason(copy.error()));
    }
    std::string label = COPIED + name;
    if (copy->path.filename() != destination.filename()) label += COPIED_AS + import_label_name(copy->path);
    progress.set_label(std::move(label));
    return std::move(*copy);
}

Status delete_original(const fs::path& file, const platform::PlacedCopy& copy, TaskProgress& progress) {
    progress.increment();
    const std::string name = import_label_name(file);
    progress.set_label(DELETING + name);
    if (auto verified = platform::verify_copy(file, copy); !verified) {
        progress.set_label(FAILED_TO_DELETE + name + REASON + verified.error().message());
        return fail(one_line_reason(verified.error()));
    }
    std::error_code error;
    if (!fs::remove(file, error) || error) {
        const std::string reason = error ? error.message() : errno_text(ENOENT);
        progress.set_label(FAILED_TO_DELETE + name + REASON + reason);
        return fail(reason);
    }
    return {};
}

Result<fs::path> import_media(fs::path input_folder, bool from_files, TaskProgress progress,
                              ProjectFolders project) {
    progress.set_label(OPENING_FILE_DIALOGUE_LABEL);
    project.input = input_folder;
    std::vector<fs::path> files;
    std::vector<fs::path> picked_folders;
    // The entries of the picked folders that were not listed, and every file not imported.
    FileFailures unlisted;
    FileFailures failures;
    // The entries of the picked folders that are no files.
    FileFailures not_files;
    // Files imported, but not wholly as asked.
    FileFailures untagged;
    FileFailures undeleted;
    if (from_files) {
        files = platform::pick_files(IMPORT_FILES_TITLE);
        if (files.empty()) return fail(NO_FILES_PICKED);
        // A picked pipe, device or link is left out and told just as the listing of a picked folder leaves
        // it out: none is footage of its own, so it neither counts nor fails the import.
        std::erase_if(files, [&unlisted](const fs::path& file) {
            const std::optional<const char*> reason = not_a_file_reason(file);
            if (reason) unlisted.add(file, *reason);
            return reason.has_value();
        });
    } else {
        picked_folders = platform::pick_folders(IMPORT_FOLDERS_TITLE);
        if (picked_folders.empty()) return fail(NO_FOLDERS_PICKED);
        for (const fs::path& folder : picked_folders) {
            // A card with one unreadable corner still gives every file it can.
            auto listed = list_files(folder, progress, &unlisted);
            if (listed) {
                files.insert(files.end(), listed->begin(), listed->end());
            } else {
                unlisted.add(folder, UNREADABLE_ENTRY + listed.error().message());
            }
        }
    }

    // The project's own files and its sorted output (a card that holds the output folder, a home folder
    // that holds the project) are no new footage: imported, they would come round again, and their
    // originals, the project's only copies, would be deleted.
    ProjectFileFilter project_files(project);
    project_files.leave_out(files);
    std::size_t unreadable = 0;
    for (const FileFailure& entry : unlisted.sorted()) {
        if (project_files.kind_of_folder(entry.path.parent_path())) continue;
        if (is_not_a_file(entry)) {
            not_files.add(entry.path, entry.reason);
        } else {
            failures.add(entry.path, entry.reason);
            ++unreadable;
        }
    }

    // Started now, so that their start-up passes while the user reads the question; they write nothing
    // before the answer.
    ImportTagWriters writers(std::min(IMPORT_TAG_WRITERS, files.size()));
    const std::string size = size_text(total_size(files));
    std::string question = import_question_text(files.size(), size);
    if (const std::string left_out = project_files.left_out_text(); !left_out.empty())
        question += "\n\n" + left_out;
    const platform::DialogAnswer answer = platform::message_dialog(
        platform::DialogLevel::Info, platform::DialogButtons::YesNoCancel, IMPORT_QUESTION_TITLE, question);
    if (answer != platform::DialogAnswer::Yes && answer != platform::DialogAnswer::No) return fail(IMPORT_CANCELLED);
    const bool delete_originals = answer == platform::DialogAnswer::No;

    const std::size_t count = files.size();
    progress.set_total(count);
    progress.set_position(0);
    if (writers.start_error()) return fail(*writers.start_error());

    // A copy whose original may go: made, and carrying its original path unless its format cannot.
    std::vector<std::optional<platform::PlacedCopy>> deletable(count);
    writers.write_then(files, [&](std::size_t i, const TagOutcome& tag) {
        // Copied without its tag, a file would look imported, and a later import that writes the tag
        // into the original would then add a second, different copy.
        if (tag.kind == TagWrite::NoWriter) {
            failures.add(files[i], NOT_TAGGED_NOT_COPIED + one_line_reason(*tag.error));
            progress.set_label(FAILED_TO_COPY + import_label_name(files[i]) + REASON +
                               one_line_reason(*tag.error));
            progress.increment();
            return;
        }
        Result<platform::PlacedCopy> copy = copy_into_input(files[i], progress, picked_folders, input_folder);
        if (!copy) {
            failures.add(files[i], copy.error());
        } else if (tag.kind == TagWrite::Failed || tag.kind == TagWrite::NotValid) {
            // Imported, but its original stays: deleted, it would take with it the only file a later
            // import could still tag. A file that is not valid for its type is told only then, since
            // nothing at the import can give it the tag.
            if (delete_originals) {
                untagged.add(files[i], ORIGINAL_KEPT + tag_failure_text(tag, files[i]));
            } else if (tag.kind == TagWrite::Failed) {
                untagged.add(files[i], tag_failure_text(tag, files[i]));
            }
        } else {
            deletable[i] = std::move(*copy);
        }
    });

    if (delete_originals) {
        progress.set_total(count);
        progress.set_position(0);
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
            if (!deletable[i]) return;
            if (Status deleted = delete_original(files[i], *deletable[i], progress); !deleted)
                undeleted.add(files[i], deleted.error());
        });
    }

    tell_import_warnings({files_part(untagged, count, COPIED_UNTAGGED),
                          files_part(undeleted, count, ORIGINALS_NOT_DELETED), not_files_part(not_files)});
    // The entries that could not be read may hold files: they count with the files not imported.
    if (Status whole = failures.outcome(count + unreadable, NOT_IMPORTED); !whole) return fail(whole.error());
    return input_folder;
}

}  // namespace lumo
