// The folder rescans and the choices of the input and output folders, with a stand-in zenity.
#include "pipeline/rescans.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_bin.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// A record as the rescan and folder-choice tasks hand it over: total 2, one step done.
TaskProgress started_record() {
    TaskProgress progress("starting thread", 2);
    progress.increment();
    return progress;
}

TEST(RescanFolder, ReturnsTheFolderWithItsNewListing) {
    test::TempDir root;
    const fs::path a = root.write_file("a.mov", "a");
    const fs::path c = root.write_file("b/c.jpg", "c");
    TaskProgress progress = started_record();
    const Result<RescanValues> rescan = rescan_folder(root.path(), progress);
    ASSERT_TRUE(rescan) << rescan.error().message();
    const auto& [folder, files] = *rescan;
    EXPECT_EQ(folder, root.path());
    std::vector<fs::path> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<fs::path>{a, c}));
    EXPECT_EQ(progress.position(), 2u);
    EXPECT_EQ(progress.total(), 2u);
}

TEST(RescanFolder, ListingErrorEndsTheWorker) {
    for (const fs::path& folder : {fs::path(), fs::path("/nonexistent-lumo-folder")}) {
        TaskProgress progress = started_record();
        const Result<RescanValues> rescan = rescan_folder(folder, progress);
        ASSERT_FALSE(rescan) << folder;
        EXPECT_EQ(rescan.error().message(), "No such file or directory");
        EXPECT_EQ(progress.position(), 1u);
    }
}

// A stand-in zenity, found first on PATH, with a display named so the pickers try it.
struct FakeZenity {
    test::FakeBin bin;
    test::ScopedEnv path = bin.prepend_to_path();
    test::ScopedEnv display{"DISPLAY", ":lumo-test"};

    void answers(std::string_view script) { bin.add("zenity", script); }
    std::vector<std::string> only_call() const {
        const auto calls = bin.calls("zenity");
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? std::vector<std::string>{} : calls.front();
    }
};

bool has_arg(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

bool has_arg_starting(const std::vector<std::string>& args, std::string_view prefix) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

TEST(PickInputFolder, PickedFolderComesBackAndTheRecordIsComplete) {
    test::TempDir current;
    test::TempDir chosen;
    FakeZenity zenity;
    zenity.answers("out " + chosen.path().string() + "\n");
    TaskProgress progress = started_record();
    const Result<fs::path> picked = pick_input_folder(current.path(), progress);
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(*picked, chosen.path());
    EXPECT_EQ(progress.label(), "setting value");
    EXPECT_EQ(progress.position(), 2u);

    const std::vector<std::string> args = zenity.only_call();
    EXPECT_TRUE(has_arg(args, "--title=new input folder"));
    EXPECT_TRUE(has_arg(args, "--directory"));
    // The picker opens in the current input folder.
    EXPECT_TRUE(has_arg_starting(args, "--filename=" + current.path().string()));
}

TEST(PickInputFolder, EmptyCurrentFolderGivesNoStartFolder) {
    test::TempDir chosen;
    FakeZenity zenity;
    zenity.answers("out " + chosen.path().string() + "\n");
    TaskProgress progress = started_record();
    ASSERT_TRUE(pick_input_folder(fs::path(), progress));
    EXPECT_FALSE(has_arg_starting(zenity.only_call(), "--filename"));
}

TEST(PickOutputFolder, PickedFolderComesBackWithNoStartFolder) {
    test::TempDir chosen;
    FakeZenity zenity;
    zenity.answers("out " + chosen.path().string() + "\n");
    TaskProgress progress = started_record();
    const Result<fs::path> picked = pick_output_folder(progress);
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(*picked, chosen.path());
    EXPECT_EQ(progress.label(), "setting value");
    EXPECT_EQ(progress.position(), 2u);
    const std::vector<std::string> args = zenity.only_call();
    EXPECT_TRUE(has_arg(args, "--title=new output folder"));
    EXPECT_FALSE(has_arg_starting(args, "--filename"));
}

// The folders of a project as a user may lay them out: the project's own folders together, the
// program's folders apart from them, with links and spellings a user may pick by.
struct LaidOutProject {
    test::TempDir root;
    fs::path data = root / "Shoot";
    ProjectFolders folders{data / "INPUT", data / "UNSORTED", data / "PROCESSED",
                           root / "Quorvell/Lumo/config", root / "Quorvell/Lumo/cache"};
    LaidOutProject() {
        for (const fs::path* folder :
             {&folders.input, &folders.unsorted, &folders.output, &folders.config, &folders.cache})
            fs::create_directories(*folder);
        fs::create_directories(root / "elsewhere");
        fs::create_directory_symlink(folders.input, root / "input-link");
        fs::create_directory_symlink(data, root / "data-link");
        // Beside the project, links into its folders that a path may reach through a folder not made
        // yet and "..": once that folder is made, the kernel takes the path through them.
        fs::create_directory_symlink(folders.input, root / "elsewhere/to-input");
        fs::create_directories(folders.input / "sub");
        fs::create_directory_symlink(folders.input / "sub", root / "elsewhere/to-input-sub");
        fs::create_directory_symlink(folders.unsorted, root / "elsewhere/to-unsorted");
        fs::create_directory_symlink("../Shoot/INPUT", root / "elsewhere/relative-to-input");
        fs::create_directory_symlink(folders.input / "later", root / "elsewhere/to-input-later");
    }
};

// Every choice of the output or input folder that would feed the project into itself is refused, however
// the folder is spelt, with a message naming both folders; the record stays as a cancelled picker leaves
// it, so the task puts nothing back. Folders beside the project's, made or not yet, are taken, and so is
// an output folder that holds the program's own folders, which the sort never writes into.
TEST(FolderChoice, RefusesEveryFolderThatOverlapsTheProjectsFolders) {
    LaidOutProject project;
    const fs::path& root = project.root.path();
    const ProjectFolders& f = project.folders;
    struct Case {
        const char* chosen;  // "output" or "input": the picker asked
        fs::path picked;
        const char* relation;  // nullptr: taken
        const char* kind;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"output", f.output, nullptr, "", {}},
        {"output", root / "elsewhere/new/sorted", nullptr, "", {}},
        {"output", project.data / "PROCESSED/../SORTED", nullptr, "", {}},
        {"output", root / "Quorvell", nullptr, "", {}},
        {"output", f.input, "is", "input", f.input},
        {"output", f.input.string() + "/", "is", "input", f.input},
        {"output", root / "input-link", "is", "input", f.input},
        {"output", f.unsorted, "is", "unsorted", f.unsorted},
        {"output", f.input / "sorted", "lies inside", "input", f.input},  // not made yet
        {"output", root / "input-link/a/b", "lies inside", "input", f.input},
        {"output", project.data / "PROCESSED/../INPUT/x", "lies inside", "input", f.input},
        {"output", f.unsorted / "out", "lies inside", "unsorted", f.unsorted},
        // ".." after a folder that does not exist yet, then a link into the project.
        {"output", root / "elsewhere/new/../to-input-sub/x", "lies inside", "input", f.input},
        {"output", root / "elsewhere/new/../to-input/x", "lies inside", "input", f.input},
        {"output", root / "elsewhere/new/../to-unsorted/x", "lies inside", "unsorted", f.unsorted},
        {"output", root / "elsewhere/new/deeper/../../to-input", "is", "input", f.input},
        {"output", root / "elsewhere/new/./../relative-to-input/x", "lies inside", "input", f.input},
        {"output", root / "elsewhere/to-input-later/x", "lies inside", "input", f.input},
        {"output", root / "elsewhere/new/../sorted", nullptr, "", {}},
        {"output", f.config, "is", "configuration", f.config},
        {"output", f.config / "sorted", "lies inside", "configuration", f.config},
        {"output", f.cache / "x", "lies inside", "cache", f.cache},
        {"output", project.data, "holds", "input", f.input},
        {"output", root / "data-link", "holds", "input", f.input},
        {"output", root, "holds", "input", f.input},
        // The input folder as it is, or another one beside the project's, is taken.
        {"input", f.input, nullptr, "", {}},
        {"input", root / "elsewhere/card", nullptr, "", {}},
        {"input", f.output, "is", "output", f.output},
        {"input", root / "data-link/PROCESSED/", "is", "output", f.output},
        {"input", f.unsorted, "is", "unsorted", f.unsorted},
        {"input", f.output / "Production/Device id - Cam", "lies inside", "output", f.output},
        {"input", project.data / "INPUT/../UNSORTED/x", "lies inside", "unsorted", f.unsorted},
        {"input", root / "elsewhere/card/../to-unsorted/x", "lies inside", "unsorted", f.unsorted},
        {"input", f.config, "is", "configuration", f.config},
        {"input", f.cache / "x", "lies inside", "cache", f.cache},
        {"input", project.data, "holds", "unsorted", f.unsorted},
        {"input", root, "holds", "unsorted", f.unsorted},
        {"input", root / "Quorvell", "holds", "configuration", f.config},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " " + c.picked.string());
        FakeZenity zenity;
        zenity.answers("out " + c.picked.string() + "\n");
        TaskProgress progress = started_record();
        const bool input = std::string_view(c.chosen) == "input";
        const Result<fs::path> picked =
            input ? pick_input_folder(f.input, progress, f) : pick_output_folder(progress, f);
        if (c.relation == nullptr) {
            ASSERT_TRUE(picked) << picked.error().message();
            EXPECT_EQ(*picked, c.picked);
            continue;
        }
        ASSERT_FALSE(picked);
        EXPECT_EQ(picked.error().message(),
                  "The " + std::string(c.chosen) + " folder \"" + c.picked.string() + "\" " + c.relation +
                      " the " + c.kind + " folder \"" + c.folder.string() + "\". " +
                      (input ? "The input folder must lie apart from the project's unsorted and output "
                               "folders and from the program's own folders."
                             : "The output folder must lie apart from the project's input and unsorted "
                               "folders and from the program's own folders."));
        EXPECT_EQ(progress.position(), 1u);
        EXPECT_EQ(progress.label(), "opening file dialogue");
    }
}

TEST(FolderChoice, CancelledPickerEndsWithTheSameErrorForBoth) {
    test::TempDir current;
    FakeZenity zenity;
    zenity.answers("exit 1\n");
    TaskProgress input_progress = started_record();
    const Result<fs::path> input = pick_input_folder(current.path(), input_progress);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().message(), "no file was picked to be input");
    EXPECT_EQ(input_progress.label(), "opening file dialogue");
    EXPECT_EQ(input_progress.position(), 1u);

    TaskProgress output_progress = started_record();
    const Result<fs::path> output = pick_output_folder(output_progress);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message(), "no file was picked to be input");
    EXPECT_EQ(output_progress.label(), "opening file dialogue");
    EXPECT_EQ(output_progress.position(), 1u);
}

TEST(FolderChoice, PickerThatCannotRunCountsAsCancelled) {
    test::FakeBin empty_bin;
    const test::ScopedEnv path = empty_bin.only_on_path();
    const test::ScopedEnv display("DISPLAY", ":lumo-test");
    TaskProgress progress = started_record();
    const Result<fs::path> picked = pick_output_folder(progress);
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error().message(), "no file was picked to be input");
}

}  // namespace
}  // namespace lumo
