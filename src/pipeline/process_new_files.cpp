#include "pipeline/process_new_files.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>

#include "base/file_failures.hpp"
#include "base/text.hpp"
#include "pipeline/process_files.hpp"
#include "platform/safe_move.hpp"
#include "platform/temp_file.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_STEM = "undefined";

// The stem as the move's label shows it.
std::string stem_text(const fs::path& file) {
    const fs::path stem = file.filename().stem();
    return stem.empty() ? NO_STEM : to_utf8_lossy(stem.native());
}

// Reads every file on the data-parallel pool: the facts of each file that could be read. `origins`
// receives each media file's creation time and camera, where they could be read, and `read_errors` why a
// file could not be read.
std::vector<std::vector<DataEntry>> read_all_files(const std::vector<fs::path>& files,
                                                   const TaskProgress& progress, const PoolHandle& pool,
                                                   std::vector<std::optional<MediaOrigin>>& origins,
                                                   std::vector<std::optional<Error>>& read_errors) {
    std::vector<std::vector<DataEntry>> found(files.size());
    origins.assign(files.size(), std::nullopt);
    read_errors.assign(files.size(), std::nullopt);
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
        auto entries = process_file(files[i], progress, pool, &origins[i]);
        if (entries)
            found[i] = std::move(*entries);
        else if (!files[i].extension().empty())  // without a type there is nothing to read: it moves as it is
            read_errors[i] = std::move(entries.error());
    });
    return found;
}

}  // namespace

Result<ProcessedFiles> process_new_files(std::vector<fs::path> new_files, fs::path unsorted_folder,
                                         Timeline timeline, TaskProgress progress, PoolHandle pool,
                                         FactJournal journal, ProjectFolders project) {
    // Listed from inside the unsorted or output folder, the processed or sorted files would be moved
    // into the unsorted folder again, round after round.
    project.unsorted = unsorted_folder;
    if (Status apart = check_folder_apart(ProjectFolderKind::input, project.input, project); !apart)
        return fail(std::move(apart.error()));
    // A partial copy is never read as a recording, whatever list named it.
    std::erase_if(new_files, platform::is_partial_copy_name);
    const std::uint64_t count = new_files.size();
    progress.set_total(count + 1);

    std::vector<std::optional<MediaOrigin>> origins;
    std::vector<std::optional<Error>> read_errors;
    std::vector<std::vector<DataEntry>> found =
        read_all_files(new_files, progress, pool, origins, read_errors);
    for (const auto& facts : found) timeline.entries.insert(facts.begin(), facts.end());
    progress.set_label(FINISHED_PROCESSING_LABEL);
    progress.set_total(count);

    PooledExifTool exiftool(pool);
    if (auto taken = exiftool.take(); !taken) return fail(taken.error());
    FileFailures failures;
    // The files left in the input folder go back as the new files: a failed run is followed by no rescan.
    std::vector<fs::path> left;
    const auto leave = [&](const fs::path& file, const auto& reason) {
        failures.add(file, reason);
        left.push_back(file);
    };
    for (std::size_t i = 0; i < new_files.size(); ++i) {
        const fs::path& file = new_files[i];
        // A file whose frames or settings could not be read stays for the next run, which reads it again
        // (once FFmpeg is installed, say): no step reads a file once it is in the unsorted folder, so its
        // QR codes would be lost for good.
        if (read_errors[i]) {
            leave(file, *read_errors[i]);
            continue;
        }
        // The files read above are not asked again: asking them one after another here would leave the
        // other cores idle at the end of the run. Only the settings texts are asked now.
        if (!origins[i]) {
            auto origin = exiftool.run<MediaOrigin>(
                [&file](ExifToolProcess& process) { return read_media_origin(file, process); });
            // The file stays in the input folder for the next run.
            if (!origin) {
                leave(file, origin.error());
                continue;
            }
            origins[i] = std::move(*origin);
        }
        const std::uint64_t creation_ms = origins[i]->creation_ms;
        const DeviceId& device = origins[i]->device;
        auto name = fitted_processed_file_name(device_id_text(device), creation_ms, file);
        if (!name) {
            leave(file, name.error());
            continue;
        }
        const fs::path destination = unsorted_folder / *name;
        progress.set_label(MOVING_FILE_LABEL + stem_text(file));
        const DataEntry created{DeviceTime{creation_ms, device}, MediaCreated{destination}};
        // Once the file has moved, nothing but these facts says where it came from or what its frames
        // showed: they are on disk first, or the file stays where it is.
        found[i].push_back(created);
        // A code seen in many frames is one fact; the record holds it once.
        std::sort(found[i].begin(), found[i].end());
        found[i].erase(std::unique(found[i].begin(), found[i].end()), found[i].end());
        if (Status recorded = journal.record(found[i]); !recorded) {
            leave(file, recorded.error());
            continue;
        }
        // A failed move leaves the file in the input folder, to be processed again; its facts are the same
        // then, and collapse with these.
        auto moved = platform::move_without_replacing(file, destination);
        if (!moved) {
            if (moved.error().source_left) {
                // Its whole copy is in the unsorted folder under this name, so this fact names it truly;
                // the original that could not be removed is told and stays.
                leave(file, moved.error().error);
            } else if (!moved.error().destination_exists) {
                leave(file, moved.error().error);
                continue;
            } else {
                // The file standing there has this very name, so this fact names it truly.
                progress.set_label(ALREADY_IN_UNSORTED_LABEL + *name);
                leave(file, ALREADY_IN_UNSORTED_LABEL + *name);
            }
        }
        timeline.entries.insert(created);
    }
    exiftool.give_back();
    Status left_in_input = failures.outcome(count, FILES_NOT_PROCESSED);
    return ProcessedFiles{std::move(left), std::move(timeline), std::move(unsorted_folder),
                          std::move(left_in_input)};
}

}  // namespace lumo
