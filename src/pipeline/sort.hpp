#pragma once
// The sort: replays every fact of the timeline in the order of its corrected time and moves each
// processed recording into the output tree under the settings announced last before it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "engine/task_progress.hpp"
#include "pipeline/project_folders.hpp"
#include "timeline/data_entry.hpp"
#include "timeline/lin_algebra.hpp"
#include "timeline/save_location_options.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr std::string_view UNDEFINED_PRODUCTION = "undefined production";
inline constexpr std::string_view UNDEFINED_SCENE = "scene undefined";
inline constexpr std::string_view FOLDER_CREATION_ERROR = "failed to create folder ";
// The progress label after a file could not be moved; the file's path follows.
inline constexpr std::string_view MOVE_FAILED_LABEL = "failed to move ";
// What the error of a sort says of the files it could not move: "4 of 30 files were not sorted".
inline constexpr std::string_view FILES_NOT_SORTED = "were not sorted";

// The settings in force at one point of the walk; made fresh for every sort.
struct SortState {
    std::string production_name{UNDEFINED_PRODUCTION};
    std::string scene_name{UNDEFINED_SCENE};
    std::int32_t scene_counter = 0;  // counts changes of the scene name, not distinct names
    std::uint32_t take_number = 0;
    bool enable_scene = false;
    bool enable_take = false;
    std::unordered_map<DeviceId, std::string, SeededHash<DeviceId>> device_names;
};

// Applies a settings fact to the state; every other kind of fact leaves it as it is.
void apply_fact(SortState& state, const EntryValue& value);

// A fact with its place on the common time line; none when its device has no corrected time.
struct SortedRecord {
    std::optional<double> corrected_time;
    DataEntry entry;
};

// Takes every fact out of `metadata` (left empty) and pairs it with its corrected time. The records come
// in the facts' own order, not the set's, so that equal corrected times are decided the same way in
// every run whatever the hash seeds.
std::vector<SortedRecord> correct_entries(DataEntrySet& metadata, const ClockSolution& solution);

// Sorts stably by the corrected time itself; records without one (or NaN) come last. A fact before the
// base has a negative time and keeps its place before the base.
void order_records(std::vector<SortedRecord>& records);

// Moves every ClockOffset fact of `entries` into the chains and connections; every other fact goes into
// `metadata`. `entries` is left empty.
void gather_clock_sightings(Timeline& timeline);

// What the walk asks of a file: its media type and the device that recorded it.
struct SortReaders {
    std::function<std::string(const std::filesystem::path&)> media_type;
    std::function<Result<DeviceId>(const std::filesystem::path&)> device_id;
};

// Where the walk puts its files and which levels it makes.
struct SortTarget {
    std::filesystem::path output_folder;
    SaveLocationOptions options;
    std::uint64_t base = 0;  // the clock solution's base
    // The folders no folder of the tree may lead into (see check_output_tree_folder).
    ProjectFolders project;
};

// The folder a recording goes to under the state in force: the levels output_levels lists for the
// options, each as the state allows. Fails when the recording's device cannot be read.
Result<std::filesystem::path> destination_folder(const SortState& state, const SortedRecord& record,
                                                 const std::filesystem::path& file, const SortTarget& target,
                                                 SortReaders& readers);

// Walks the ordered records from a fresh state, raising the progress position once per record; the
// records without a corrected time, which come last, are walked from a fresh state of their own. A fact
// whose file is not in the unsorted folder (sorted by an earlier try, or never arrived) is passed over.
// A file that cannot be placed (its device unread, its folder not made — "failed to create folder " and
// the path —, a folder on its way that leads into the project's own folders — the error of
// check_output_tree_folder, before anything is made there —, its copy, check or removal failed) stays
// where it is, the label names it, and the walk goes on; the walk then fails with the error that counts
// and names them, so that the sort's timeline is thrown away and a retry replays every fact to file the
// rest exactly where this walk would have.
Status walk_records(const std::vector<SortedRecord>& records, const SortTarget& target, SortReaders& readers,
                    TaskProgress& progress);

// The whole sort with the given readers: gathers the clock sightings, sets the progress total, solves
// the clocks (failing before anything moves), orders the facts and walks them. No folder of the tree may
// lead into a folder of `project`.
Status sort_timeline(Timeline& timeline, const std::filesystem::path& output_folder, TaskProgress& progress,
                     const SaveLocationOptions& options, SortReaders& readers,
                     const ProjectFolders& project = {});

}  // namespace lumo
