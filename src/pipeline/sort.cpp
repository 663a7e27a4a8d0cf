#include "pipeline/sort.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/file_failures.hpp"
#include "base/text.hpp"
#include "platform/safe_move.hpp"
#include "timeline/output_levels.hpp"

namespace lumo {

namespace fs = std::filesystem;

void apply_fact(SortState& state, const EntryValue& value) {
    std::visit(
        [&state](const auto& fact) {
            using Fact = std::decay_t<decltype(fact)>;
            if constexpr (std::is_same_v<Fact, ProductionName>) {
                state.production_name = fact.value;
            } else if constexpr (std::is_same_v<Fact, EnableSceneName>) {
                state.enable_scene = fact.value;
            } else if constexpr (std::is_same_v<Fact, SceneName>) {
                // The counter counts changes of the name; it stops at its top rather than wrap.
                if (fact.value != state.scene_name) {
                    state.scene_name = fact.value;
                    if (state.scene_counter < std::numeric_limits<std::int32_t>::max()) ++state.scene_counter;
                }
            } else if constexpr (std::is_same_v<Fact, EnableTakeNumber>) {
                state.enable_take = fact.value;
            } else if constexpr (std::is_same_v<Fact, TakeNumber>) {
                state.take_number = fact.value;
            } else if constexpr (std::is_same_v<Fact, RenameDevice>) {
                state.device_names.insert_or_assign(fact.device, fact.name);
            }
        },
        value);
}

std::vector<SortedRecord> correct_entries(DataEntrySet& metadata, const ClockSolution& solution) {
    std::vector<DataEntry> facts;
    facts.reserve(metadata.size());
    while (!metadata.empty()) facts.push_back(std::move(metadata.extract(metadata.begin()).value()));
    // The set's order follows its hash seed; the facts' own order is the same in every run.
    std::sort(facts.begin(), facts.end());
    std::vector<SortedRecord> records;
    records.reserve(facts.size());
    for (DataEntry& fact : facts) {
        std::optional<double> corrected = corrected_time(solution, fact.time);
        if (corrected && std::isnan(*corrected)) corrected.reset();
        records.push_back(SortedRecord{corrected, std::move(fact)});
    }
    return records;
}

void order_records(std::vector<SortedRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const SortedRecord& a, const SortedRecord& b) {
        const bool a_placed = a.corrected_time && !std::isnan(*a.corrected_time);
        const bool b_placed = b.corrected_time && !std::isnan(*b.corrected_time);
        if (a_placed != b_placed) return a_placed;
        return a_placed && *a.corrected_time < *b.corrected_time;
    });
}

void gather_clock_sightings(Timeline& timeline) {
    while (!timeline.entries.empty()) {
        DataEntry fact = std::move(timeline.entries.extract(timeline.entries.begin()).value());
        if (const auto* sighting = std::get_if<ClockOffset>(&fact.val)) {
            timeline.time_chains[fact.time.device_id].insert(fact.time.internal_clock);
            timeline.time_chains[sighting->camera.device_id].insert(sighting->camera.internal_clock);
            timeline.chain_connections.insert(ChainConnection{fact.time, sighting->camera});
        } else {
            timeline.metadata.insert(std::move(fact));
        }
    }
}

Result<fs::path> destination_folder(const SortState& state, const SortedRecord& record, const fs::path& file,
                                    const SortTarget& target, SortReaders& readers) {
    fs::path folder = target.output_folder;
    // A level whose text is empty adds no folder.
    const auto append = [&folder](const std::string& level) {
        if (!level.empty()) folder /= level;
    };
    // The same list the sorting-options dialog previews, so the two cannot disagree.
    for (const OutputLevel level : output_levels(target.options)) {
        switch (level) {
            case OutputLevel::production:
                append(level_name(state.production_name));
                break;
            case OutputLevel::date:
                if (!record.corrected_time) break;
                if (const auto instant = reference_milliseconds(*record.corrected_time, target.base)) {
                    // The offset in force now, not at the recording's date, as the level has always read.
                    if (const auto date = date_level(*instant, current_utc_offset_text())) append(*date);
                }
                break;
            case OutputLevel::media_type:
                append(level_name(readers.media_type(file)));
                break;
            case OutputLevel::scene:
                if (state.enable_scene) append(scene_level(state.scene_counter, state.scene_name));
                break;
            case OutputLevel::take:
                if (state.enable_take) append(take_level(state.take_number));
                break;
            case OutputLevel::device: {
                const Result<DeviceId> device = readers.device_id(file);
                if (!device) return fail(device.error());
                const auto renamed = state.device_names.find(*device);
                append(device_level(renamed != state.device_names.end() ? renamed->second
                                                                        : device_id_text(*device)));
                break;
            }
        }
    }
    return folder;
}

namespace {

// Makes the folder and all its missing parents; something else standing where a folder should be fails.
Status make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && !fs::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
    if (error) return fail(Error(error.message()).context(std::string(FOLDER_CREATION_ERROR) + path_text_lossy(folder)));
    return {};
}

// Whether the walk has a file to move at `file`: a fact whose file is gone (moved by an earlier try of
// this sort, or never arrived) names nothing to place and no folder to make.
bool is_in_unsorted_folder(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

// The folders of the output tree on the way to each destination, each looked at once in a walk: a level
// that is a link into the input or unsorted folder would have the sort file recordings back into the
// project, where they come round again or are lost to the next processing.
class TreeFolderCheck {
public:
    explicit TreeFolderCheck(const SortTarget& target) : target_(target) {}

    // Success when every folder from below the output folder down to `folder` lies apart from the
    // project's folders; otherwise the refusal of the first that does not, which names it.
    Status check(const fs::path& folder) {
        const std::optional<fs::path> levels =
            path_below(folder, without_trailing_separator(target_.output_folder));
        if (!levels) return check_one(folder);
        fs::path at = without_trailing_separator(target_.output_folder);
        for (const fs::path& level : *levels) {
            at /= level;
            if (Status apart = check_one(at); !apart) return apart;
        }
        return {};
    }

private:
    Status check_one(const fs::path& folder) {
        if (apart_.contains(folder)) return {};
        if (Status apart = check_output_tree_folder(folder, target_.project); !apart) return apart;
        apart_.insert(folder);
        return {};
    }

    const SortTarget& target_;
    std::set<fs::path> apart_;
};

// Moves one recording into its folder of the output tree.
Status place_recording(const SortState& state, const SortedRecord& record, const fs::path& file,
                       const SortTarget& target, SortReaders& readers, TreeFolderCheck& tree) {
    auto folder = destination_folder(state, record, file, target, readers);
    if (!folder) return fail(folder.error());
    if (auto apart = tree.check(*folder); !apart) return apart;
    if (auto made = make_folder(*folder); !made) return made;
    // A sort ended between placing a file and removing its source is redone: the file is not placed twice.
    if (auto moved = platform::move_to_free_name(file, *folder, sorted_file_name(file),
                                                 platform::TakenName::same_bytes_are_the_copy);
        !moved) {
        return fail(moved.error());
    }
    return {};
}

}  // namespace

Status walk_records(const std::vector<SortedRecord>& records, const SortTarget& target, SortReaders& readers,
                    TaskProgress& progress) {
    SortState state;
    bool walking_unplaced = false;
    FileFailures failures;
    std::size_t files = 0;
    TreeFolderCheck tree(target);
    for (const SortedRecord& record : records) {
        // The records without a corrected time come last. No timed setting is known to hold for them, so
        // they start again from the state of a new sort: footage that cannot be placed stands apart
        // instead of landing in the last scene of the day. Their own settings still apply among them.
        if (!record.corrected_time && !walking_unplaced) {
            walking_unplaced = true;
            state = SortState{};
        }
        apply_fact(state, record.entry.val);
        const auto* media = std::get_if<MediaCreated>(&record.entry.val);
        if (media && is_in_unsorted_folder(media->path)) {
            ++files;
            if (auto placed = place_recording(state, record, media->path, target, readers, tree); !placed) {
                failures.add(media->path, placed.error());
                progress.set_label(std::string(MOVE_FAILED_LABEL) + path_text_lossy(media->path));
            }
        }
        progress.increment();
    }
    return failures.outcome(files, FILES_NOT_SORTED);
}

Status sort_timeline(Timeline& timeline, const fs::path& output_folder, TaskProgress& progress,
                     const SaveLocationOptions& options, SortReaders& readers,
                     const ProjectFolders& project) {
    gather_clock_sightings(timeline);
    progress.set_total(timeline.metadata.size());
    // The solve uses up what it is given; the timeline keeps its sightings for the next sort.
    TimeChains chains(timeline.time_chains.begin(), timeline.time_chains.end());
    ChainConnectionSet connections(timeline.chain_connections.begin(), timeline.chain_connections.end());
    auto solution = solve_clocks(std::move(chains), std::move(connections));
    if (!solution) return fail(solution.error());

    std::vector<SortedRecord> records = correct_entries(timeline.metadata, *solution);
    order_records(records);
    const SortTarget target{output_folder, options, solution->base, project};
    return walk_records(records, target, readers, progress);
}

}  // namespace lumo
