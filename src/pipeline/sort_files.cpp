#include "pipeline/sort_files.hpp"

#include <functional>
#include <set>
#include <utility>
#include <variant>

#include "base/file_failures.hpp"
#include "exiftool/file_metadata.hpp"
#include "exiftool/media_type.hpp"
#include "pipeline/sort.hpp"

namespace lumo {

namespace {

// The files the walk may move, so that their media types can be asked all at once.
std::vector<std::filesystem::path> media_created_files(const DataEntrySet& facts) {
    std::vector<std::filesystem::path> files;
    for (const DataEntry& fact : facts) {
        if (const auto* media = std::get_if<MediaCreated>(&fact.val)) files.push_back(media->path);
    }
    return files;
}

// The listed files still in the unsorted folder that no MediaCreated fact names.
Status unnamed_files(const std::vector<std::filesystem::path>& listed, const Timeline& timeline) {
    std::set<std::filesystem::path> named;
    for (const DataEntrySet* facts : {&timeline.entries, &timeline.metadata}) {
        for (const std::filesystem::path& file : media_created_files(*facts)) named.insert(file);
    }
    FileFailures failures;
    for (const std::filesystem::path& file : listed) {
        std::error_code error;
        if (named.contains(file) || !std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            continue;
        failures.add(file, NO_FACT_NAMES_FILE);
    }
    return failures.outcome(listed.size(), FILES_NOT_SORTED);
}

}  // namespace

Status sort_into_output(Timeline& timeline, const std::filesystem::path& output_folder,
                        TaskProgress& progress, const SaveLocationOptions& options, const PoolHandle& pool,
                        const ProjectFolders& project) {
    gather_clock_sightings(timeline);
    progress.set_total(timeline.metadata.size());
    PooledExifTool exiftool(pool);
    if (auto taken = exiftool.take(); !taken) return fail(taken.error());
    MediaTypes media_types(media_created_files(timeline.metadata));
    SortReaders readers{std::ref(media_types), [&exiftool](const std::filesystem::path& file) {
                            return exiftool.run<DeviceId>(
                                [&file](ExifToolProcess& process) { return read_device_id(file, process); });
                        }};
    // A failed sort drops the process here, which shuts it down; only a process that served a whole
    // walk goes back to the pool.
    if (auto sorted = sort_timeline(timeline, output_folder, progress, options, readers, project); !sorted)
        return sorted;
    exiftool.give_back();
    return {};
}

Result<SortedFiles> sort_processed_files(std::filesystem::path output_folder, Timeline timeline,
                                         SaveLocationOptions save_location_options, TaskProgress progress,
                                         PoolHandle pool, const std::vector<std::filesystem::path>& listed,
                                         const ProjectFolders& project) {
    // Sorted into the input or unsorted folder, the files would come round again as new ones.
    if (Status apart = check_folder_apart(ProjectFolderKind::output, output_folder, project); !apart)
        return fail(std::move(apart.error()));
    // Asked before the walk, which uses the facts up.
    Status unnamed = unnamed_files(listed, timeline);
    if (auto sorted =
            sort_into_output(timeline, output_folder, progress, save_location_options, pool, project);
        !sorted)
        return fail(told_beside(std::move(sorted), std::move(unnamed)).error());
    return SortedFiles{
        {}, std::move(output_folder), std::move(timeline), save_location_options, std::move(unnamed)};
}

}  // namespace lumo
