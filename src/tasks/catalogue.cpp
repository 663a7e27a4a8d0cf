#include "tasks/catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/file_failures.hpp"
#include "base/site_urls.hpp"
#include "engine/state.hpp"
#include "exiftool/exiftool_process.hpp"
#include "pipeline/import.hpp"
#include "pipeline/process_new_files.hpp"
#include "pipeline/project_folders.hpp"
#include "pipeline/rescans.hpp"
#include "pipeline/sort_files.hpp"
#include "platform/dialogs.hpp"
#include "tasks/install_exiftools.hpp"
#include "tasks/load_timeline.hpp"
#include "tasks/restart.hpp"
#include "tasks/setup.hpp"
#include "update/ffmpeg_install.hpp"
#include "update/imagemagick_install.hpp"

namespace lumo {

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using NoValues = std::tuple<>;

// A worker that returns Status carries no values.
Result<NoValues> no_values(Status status) {
    if (!status) return fail(std::move(status.error()));
    return NoValues{};
}

template <class T>
Result<std::tuple<T>> one_value(Result<T> value) {
    if (!value) return fail(std::move(value.error()));
    return std::tuple<T>{std::move(*value)};
}

// A worker's error that only says the user closed a picker or cancelled a question: the user's own
// cancel, not a failure to tell.
template <class T>
Result<T> cancel_when(Result<T> result, std::initializer_list<std::string_view> cancel_texts) {
    if (!result && std::find(cancel_texts.begin(), cancel_texts.end(), result.error().message()) != cancel_texts.end())
        return fail(std::move(result.error()).marked(Telling::cancelled_by_user));
    return result;
}

// The record of most types: kept, its total set to 2, one step done, "starting thread".
void keep_record_total_two(TaskProgress& progress) {
    progress.set_total(2);
    announce_starting_thread(progress);
}

auto new_record(const char* label, std::uint64_t total) {
    return [label, total](TaskProgress& progress) { progress = TaskProgress(label, total); };
}

auto new_record_starting_thread(const char* label, std::uint64_t total) {
    return [label, total](TaskProgress& progress) {
        progress = TaskProgress(label, total);
        announce_starting_thread(progress);
    };
}

// What every type of this catalogue shares beyond the engine's common operations.
template <class Values>
class CatalogueTask : public WorkerTask<Values> {
public:
    std::string_view name() const override { return name_; }
    bool is_background() const override { return background_; }
    TaskList follow_ups() const override { return {}; }

protected:
    CatalogueTask(const char* name, const char* label, bool background)
        : WorkerTask<Values>(label), name_(name), background_(background) {}

private:
    const char* name_;
    bool background_;
};

template <class... Make>
TaskList tasks_of(Make... make) {
    TaskList list;
    (list.push_back(make()), ...);
    return list;
}

class SetupTask final : public CatalogueTask<SetupFolders> {
public:
    SetupTask() : CatalogueTask("setup", "Init Task", true) {}
    Status start(AppState& state) override {
        // Total 4: setup_folders adds one for each of the three folders.
        return start_task(
            core_, REFUSED_SETUP, new_record("Init Task", 4),
            [](fs::path input, fs::path output, fs::path unsorted, TaskProgress progress) {
                return setup_folders(std::move(input), std::move(output), std::move(unsorted), progress);
            },
            state.input_folder, state.output_folder, state.unsorted_folder);
    }
    Status finish(AppState& state) override {
        return core_.finish_worker(put_into(state.input_folder, KEY_INPUT_FOLDER),
                                   put_into(state.output_folder, KEY_OUTPUT_FOLDER),
                                   put_into(state.unsorted_folder, KEY_UNSORTED_FOLDER));
    }
    TaskList follow_ups() const override {
        return tasks_of(new_discover_input_files_task, new_discover_unsorted_files_task);
    }
};

class RestartTask final : public CatalogueTask<NoValues> {
public:
    RestartTask() : CatalogueTask("Restart", "Restart", false) {}
    Status start(AppState& state) override {
        core_.progress = TaskProgress("Restarting", 0);
        // The restart waits, rather than refuses, until no task holds project data; the sort options
        // do not count.
        if (!all_free(state.timeline, state.input_folder, state.output_folder, state.unsorted_folder,
                      state.unsorted_files, state.new_files)) {
            core_.progress.set_label(WAITING_FOR_PROCESSES);
            return {};
        }
        core_.finished = false;
        spawn_with(core_, [](TaskProgress progress) { return no_values(restart_program(std::move(progress))); },
                   NoValues{});
        return {};
    }
    Status finish(AppState&) override { return core_.finish_worker(); }
};

class ResetDataTask final : public CatalogueTask<std::tuple<Timeline>> {
public:
    ResetDataTask() : CatalogueTask("reset data", "Reset Data", false) {}
    Status start(AppState& state) override {
        return start_task(
            core_, REFUSED_BUSY, keep_record_total_two,
            [](TaskProgress progress) { return Result<std::tuple<Timeline>>(reset_timeline(progress)); },
            dropped(state.timeline));
    }
    Status finish(AppState& state) override {
        Status finished = core_.finish_worker(put_into(state.timeline, KEY_TIMELINE));
        // The facts of the journal are dropped with the rest; records of it that did not read are kept.
        if (core_.finished) return told_beside(std::move(finished), forget_folded_config_facts(state));
        return finished;
    }
};

// The three installs take nothing, so any number of them may run beside the other tasks; each is
// followed by a restart when its worker reports no error.
class InstallTask final : public CatalogueTask<NoValues> {
public:
    InstallTask(const char* name, const char* label, const char* running_label, Status (*worker)(TaskProgress))
        : CatalogueTask(name, label, false), running_label_(running_label), worker_(worker) {}
    Status start(AppState&) override {
        auto worker = worker_;
        // An install asks first and shows its own failures: its errors are the user's answer or have been
        // shown already.
        return start_task(core_, "", new_record(running_label_, 0), [worker](TaskProgress progress) {
            Result<NoValues> done = no_values(worker(std::move(progress)));
            if (done || done.error().telling() != Telling::tell) return done;
            return Result<NoValues>(fail(std::move(done.error()).marked(Telling::already_shown)));
            return done;
        });
    }
    Status finish(AppState&) override { return core_.finish_worker(); }
    TaskList follow_ups() const override { return tasks_of(new_restart_task); }

private:
    const char* running_label_;
    Status (*worker_)(TaskProgress);
};

using ProcessedValues = std::tuple<Paths, Timeline, fs::path>;

class ProcessInputFilesTask final : public CatalogueTask<ProcessedValues> {
public:
    ProcessInputFilesTask() : CatalogueTask("process new files", "Process Input New Files", false) {}
    Status start(AppState& state) override {
        core_.blockers = holders_of(state.new_files, state.unsorted_folder, state.timeline);
        if (!core_.blockers.empty()) return fail(REFUSED_NEW_FILES_IN_USE);
        auto values = take_values(core_.id, state.new_files, state.unsorted_folder, state.timeline);
        core_.finished = false;
        core_.progress = TaskProgress::with_start_time("processing new file", 0);
        announce_starting_thread(core_.progress);
        // Without ExifTool no file could be placed. The values stay held until the task has left the
        // list; the poll then gives them back as they were.
        Result<ExifToolProcess> test = open_exiftool();
        if (!test) {
            platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::Ok,
                                     EXIFTOOL_MISSING_TITLE, std::string(EXIFTOOL_MISSING_TEXT) + EXIFTOOL_SITE_URL);
            return fail(Error(EXIFTOOL_MISSING_ERROR).marked(Telling::already_shown));
        }
        left_in_input_ = std::make_shared<Status>();
        spawn_with(
            core_,
            // The folders as they are now: the new files were listed from that input folder.
            [pool = PoolHandle{state.command_pool.pool, core_.id}, left_in_input = left_in_input_,
             input = state.input_folder.view(), output = state.output_folder.view()](
                Paths new_files, fs::path unsorted_folder, Timeline timeline, TaskProgress progress) {
                auto processed = process_new_files(std::move(new_files), std::move(unsorted_folder),
                                                   std::move(timeline), progress, pool, config_fact_journal(),
                                                   project_folders(input, {}, output));
                if (!processed) return Result<ProcessedValues>(fail(std::move(processed.error())));
                // Stored before the worker's outcome, which `finish` reads only once the worker has ended.
                *left_in_input = std::move(processed->left_in_input);
                return Result<ProcessedValues>(ProcessedValues{std::move(processed->new_files),
                                                               std::move(processed->timeline),
                                                               std::move(processed->unsorted_folder)});
            },
            std::move(values));
        // The test process is shut down only once the worker runs.
        return {};
    }
    Status finish(AppState& state) override {
        Status put_back = core_.finish_worker(put_into(state.new_files, KEY_NEW_FILES),
                                              put_into(state.timeline, KEY_TIMELINE),
                                              put_into(state.unsorted_folder, KEY_UNSORTED_FOLDER));
        if (!core_.finished) return put_back;
        // A worker that ended without its values may still have moved files: their facts are in the
        // journal, and go back into the timeline now rather than wait for the next start.
        put_back = told_beside(std::move(put_back), state.timeline.holder() == core_.id
                                                        ? fold_fact_journal_into(state)
                                                        : forget_folded_config_facts(state));
        // Files left in the input folder fail the task, but only after the values are back: the facts of
        // the files that did move must not be lost with it. A failed put-back is told beside them, not in
        // their place.
        if (left_in_input_ && !*left_in_input_) return told_beside(*left_in_input_, std::move(put_back));
        return put_back;
    }
    TaskList follow_ups() const override {
        return tasks_of(new_discover_input_files_task, new_discover_unsorted_files_task);
    }
    // Files it left in the input folder fail it after the others have moved: both folders are listed
    // afresh all the same.
    bool follows_up_after_failure() const override { return left_in_input_ && !*left_in_input_; }

private:
    // The worker's word on the files it left in the input folder; shared with it.
    std::shared_ptr<Status> left_in_input_;
};

class ImportMediaTask final : public CatalogueTask<std::tuple<fs::path>> {
public:
    explicit ImportMediaTask(bool from_files)
        : CatalogueTask(from_files ? "import media/metdata files" : "import media/metadata folders",
                        "importing media", false),
          from_files_(from_files) {}
    Status start(AppState& state) override {
        return start_task(
            core_, REFUSED_BUSY, keep_record_total_two,
            [from_files = from_files_, copied_some = copied_some_, unsorted = state.unsorted_folder.view(),
             output = state.output_folder.view()](fs::path input_folder, TaskProgress progress) {
                ProjectFolders project = project_folders(input_folder, unsorted, output);
                auto imported = import_media(std::move(input_folder), from_files, progress, project);
                // Only an import that went through every file names those it could not take.
                if (!imported && imported.error().message().ends_with(NOT_IMPORTED)) *copied_some = true;
                return one_value(
                    cancel_when(std::move(imported), {NO_FILES_PICKED, NO_FOLDERS_PICKED, IMPORT_CANCELLED}));
            },
            state.input_folder);
    }
    Status finish(AppState& state) override {
        Status finished = core_.finish_worker(put_into(state.input_folder, KEY_INPUT_FOLDER));
        // The folder, unchanged, goes back at once rather than at the next poll, so that the rescan that
        // follows can take it.
        if (!finished && *copied_some_ && state.input_folder.holder() == core_.id)
            state.input_folder.release_if_orphaned({});
        return finished;
    }
    TaskList follow_ups() const override { return tasks_of(new_discover_input_files_task); }
    // Files it did copy are listed even when it could not take them all.
    bool follows_up_after_failure() const override { return *copied_some_; }

private:
    bool from_files_;
    // Set by the worker, read by the frame loop once the worker has ended.
    std::shared_ptr<std::atomic<bool>> copied_some_ = std::make_shared<std::atomic<bool>>(false);
};

// The project's folders that a choice of the input or output folder (`kind`) must lie apart from, as
// they are now; a task holding one of them does not move it.
ProjectFolders folders_apart_from(ProjectFolderKind kind, const AppState& state) {
    const bool input = kind == ProjectFolderKind::input;
    return project_folders(input ? fs::path() : state.input_folder.view(), state.unsorted_folder.view(),
                           input ? state.output_folder.view() : fs::path());
}

// The worker checks a folder choice against the project's folders as they were at its start. Another
// choice may have been accepted since, by a picker open at the same time: the second to finish is then
// checked again here, against the first one's choice, before its own goes back. When nothing moved, the
// worker's check stands and no file is looked at on the frame-loop thread.
auto still_apart(ProjectFolderKind kind, const ProjectFolders& at_start, const AppState& state) {
    return [kind, &at_start, &state](const std::tuple<fs::path>& chosen) {
        const ProjectFolders now = folders_apart_from(kind, state);
        return now == at_start ? Status{} : check_folder_apart(kind, std::get<0>(chosen), now);
    };
}

class ChangeInputFolderTask final : public CatalogueTask<std::tuple<fs::path>> {
public:
    ChangeInputFolderTask() : CatalogueTask("change input path", "Change Input Folder", false) {}
    Status start(AppState& state) override {
        apart_from_ = folders_apart_from(ProjectFolderKind::input, state);
        return start_task(
            core_, REFUSED_BUSY, keep_record_total_two,
            [project = apart_from_](fs::path current, TaskProgress progress) {
                return one_value(cancel_when(pick_input_folder(std::move(current), progress, project),
                                             {NO_FOLDER_PICKED_ERROR}));
            },
            state.input_folder);
    }
    Status finish(AppState& state) override {
        return core_.finish_worker_checked(still_apart(ProjectFolderKind::input, apart_from_, state),
                                           put_into(state.input_folder, KEY_INPUT_FOLDER));
    }
    TaskList follow_ups() const override { return tasks_of(new_discover_input_files_task); }

private:
    ProjectFolders apart_from_;
};

class ChangeOutputFolderTask final : public CatalogueTask<std::tuple<fs::path>> {
public:
    ChangeOutputFolderTask() : CatalogueTask("change output path", "Change Output Folder", false) {}
    Status start(AppState& state) override {
        apart_from_ = folders_apart_from(ProjectFolderKind::output, state);
        return start_task(
            core_, REFUSED_BUSY, keep_record_total_two,
            [project = apart_from_](TaskProgress progress) {
                return one_value(
                    cancel_when(pick_output_folder(progress, project), {NO_FOLDER_PICKED_ERROR}));
            },
            dropped(state.output_folder));
    }
    Status finish(AppState& state) override {
        return core_.finish_worker_checked(still_apart(ProjectFolderKind::output, apart_from_, state),
                                           put_into(state.output_folder, KEY_OUTPUT_FOLDER));
    }

private:
    ProjectFolders apart_from_;
};

using SortedValues = std::tuple<Paths, Timeline, fs::path, SaveLocationOptions>;

class SortProcessedFilesTask final : public CatalogueTask<SortedValues> {
public:
    SortProcessedFilesTask() : CatalogueTask("sort processed files files", "Sorting Files Files", false) {}
    Status start(AppState& state) override {
        unnamed_files_ = std::make_shared<Status>();
        return start_task(
            core_, REFUSED_NEW_FILES_IN_USE,
            [](TaskProgress& progress) {
                progress = TaskProgress::with_start_time("processing file", 0);
                announce_starting_thread(progress);
            },
            // The listing the step row counted: what the sort cannot place of it is told.
            [pool = PoolHandle{state.command_pool.pool, core_.id}, listed = state.unsorted_files.view(),
             input = state.input_folder.view(), unsorted = state.unsorted_folder.view(),
             unnamed_files = unnamed_files_](fs::path output_folder, Timeline timeline,
                                             SaveLocationOptions options, TaskProgress progress) {
                auto sorted =
                    sort_processed_files(std::move(output_folder), std::move(timeline), options, progress,
                                         pool, listed, project_folders(input, unsorted, {}));
                if (!sorted) return Result<SortedValues>(fail(std::move(sorted.error())));
                // Stored before the worker's outcome, which `finish` reads only once the worker has ended.
                *unnamed_files = std::move(sorted->unnamed_files);
                return Result<SortedValues>(SortedValues{std::move(sorted->unsorted_files),
                                                         std::move(sorted->timeline),
                                                         std::move(sorted->output_folder),
                                                         sorted->save_location_options});
            },
            dropped(state.unsorted_files), state.output_folder, state.timeline, state.save_location_options);
    }
    Status finish(AppState& state) override {
        Status finished = core_.finish_worker(
            put_into(state.unsorted_files, KEY_UNSORTED_FILES), put_into(state.timeline, KEY_TIMELINE),
            put_into(state.output_folder, KEY_OUTPUT_FOLDER),
            put_into(state.save_location_options, KEY_SAVE_LOCATION_OPTIONS));
        // A failed sort may have moved some files before the ones it names: the listing goes back at once,
        // rather than at the next poll, so that the rescan that follows can take it and list what is left.
        if (!finished && core_.finished && state.unsorted_files.holder() == core_.id)
            state.unsorted_files.release_if_orphaned({});
        if (!core_.finished) return finished;
        finished = told_beside(std::move(finished), forget_folded_config_facts(state));
        // Files no fact names fail the task once the sorted values are back, beside a failed put-back.
        if (unnamed_files_ && !*unnamed_files_) return told_beside(*unnamed_files_, std::move(finished));
        return finished;
    }
    TaskList follow_ups() const override { return tasks_of(new_discover_unsorted_files_task); }
    bool follows_up_after_failure() const override { return true; }

private:
    // The worker's word on the listed files that no fact names; shared with it.
    std::shared_ptr<Status> unnamed_files_;
};

// The two rescans: the listing they hold is thrown away at the start and made anew by the worker.
class DiscoverInputFilesTask final : public CatalogueTask<RescanValues> {
public:
    DiscoverInputFilesTask() : CatalogueTask("discover input files", "Update Input File List", true) {}
    Status start(AppState& state) override {
        return start_task(
            core_, REFUSED_BUSY, new_record_starting_thread("Check For New Inputs", 2),
            [](fs::path folder, TaskProgress progress) { return rescan_folder(std::move(folder), progress); },
            dropped(state.new_files), state.input_folder);
    }
    Status finish(AppState& state) override {
        return core_.finish_worker(put_into(state.input_folder, KEY_INPUT_FOLDER),
                                   put_into(state.new_files, KEY_NEW_FILES));
    }
};

class DiscoverUnsortedFilesTask final : public CatalogueTask<RescanValues> {
public:
    DiscoverUnsortedFilesTask() : CatalogueTask("discover unsorted files", "Update Unsorted File List", true) {}
    Status start(AppState& state) override {
        return start_task(
            core_, REFUSED_BUSY, new_record_starting_thread("Check For New Unsorted Files", 2),
            [](fs::path folder, TaskProgress progress) { return rescan_folder(std::move(folder), progress); },
            dropped(state.unsorted_files), state.unsorted_folder);
    }
    Status finish(AppState& state) override {
        return core_.finish_worker(put_into(state.unsorted_folder, KEY_UNSORTED_FOLDER),
                                   put_into(state.unsorted_files, KEY_UNSORTED_FILES));
    }
};

}  // namespace

std::unique_ptr<Task> new_setup_task() { return std::make_unique<SetupTask>(); }
std::unique_ptr<Task> new_restart_task() { return std::make_unique<RestartTask>(); }
std::unique_ptr<Task> new_reset_data_task() { return std::make_unique<ResetDataTask>(); }
std::unique_ptr<Task> new_install_ffmpeg_task() {
    return std::make_unique<InstallTask>("Install FFmpeg", "Install FFmpeg", "Installing FFmpeg",
                                         [](TaskProgress progress) { return install_ffmpeg(std::move(progress)); });
}
std::unique_ptr<Task> new_install_imagemagick_task() {
    return std::make_unique<InstallTask>("Install ImageMagick", "Install ImageMagick", "Installing ImageMagick",
                                         install_imagemagick);
}
std::unique_ptr<Task> new_install_exiftool_task() {
    return std::make_unique<InstallTask>("Install ExifTool", "Install Exiftools", "Installing ExifTools",
                                         [](TaskProgress progress) { return install_exiftool(std::move(progress)); });
}
std::unique_ptr<Task> new_process_input_files_task() { return std::make_unique<ProcessInputFilesTask>(); }
std::unique_ptr<Task> new_import_media_task(bool from_files) { return std::make_unique<ImportMediaTask>(from_files); }
std::unique_ptr<Task> new_change_input_folder_task() { return std::make_unique<ChangeInputFolderTask>(); }
std::unique_ptr<Task> new_change_output_folder_task() { return std::make_unique<ChangeOutputFolderTask>(); }
std::unique_ptr<Task> new_sort_processed_files_task() { return std::make_unique<SortProcessedFilesTask>(); }
std::unique_ptr<Task> new_discover_input_files_task() { return std::make_unique<DiscoverInputFilesTask>(); }
std::unique_ptr<Task> new_discover_unsorted_files_task() { return std::make_unique<DiscoverUnsortedFilesTask>(); }

TaskList build_task_menu() {
    return tasks_of(new_process_input_files_task, new_sort_processed_files_task,
                    [] { return new_import_media_task(true); }, [] { return new_import_media_task(false); },
                    new_change_input_folder_task, new_change_output_folder_task, new_install_exiftool_task,
                    new_install_imagemagick_task, new_install_ffmpeg_task, new_discover_unsorted_files_task,
                    new_reset_data_task);
}

}  // namespace lumo
