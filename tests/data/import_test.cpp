// The media import: where files go below the input folder, the question, and whole imports from a
// generated card with the real ExifTool and a scripted zenity.
#include "data/import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "data/file_metadata.hpp"
#include "platform/hashing.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/child_processes.hpp"
#include "support/fake_bin.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_zenity.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::files_below;
using test::SCRIPTED_ZENITY;
using test::write_at;
using test::read_file;
using test::TempDir;

// One row: the folders picked, a file, and where it should go relative to the input folder. An
// empty list of picks stands for files picked one by one.
struct RelativeCase {
    std::vector<const char*> picked;
    const char* file;
    const char* expected;
};

// Each picked folder whose parent holds the file offers the path below that parent. With /a and
// /a/b/c picked, /a/b/c/d/x.jpg could become a/b/c/d/x.jpg or c/d/x.jpg, and the shorter one is
// expected.
TEST(ImportRelativePath, follows_the_shortest_path_below_a_picked_folders_parent) {
    const std::vector<RelativeCase> cases = {
        // Picked files keep their names.
        {{}, "/media/E/A/IMG_1.JPG", "IMG_1.JPG"},
        {{}, "/media/F/B/IMG_2.JPG", "IMG_2.JPG"},
        // The picked folder's own name is kept.
        {{"/media/E/DCIM/100CANON"}, "/media/E/DCIM/100CANON/IMG_0001.JPG", "100CANON/IMG_0001.JPG"},
        {{"/media/E/DCIM/100CANON", "/media/F/DCIM"}, "/media/F/DCIM/101/C0001.MP4", "DCIM/101/C0001.MP4"},
        {{"/media/E/DCIM/100CANON", "/media/F/DCIM"}, "/media/E/DCIM/100CANON/IMG_1.JPG", "100CANON/IMG_1.JPG"},
        // Nested picks: the shortest candidate wins, whichever folder was picked first.
        {{"/card", "/card/DCIM"}, "/card/DCIM/a/x.jpg", "DCIM/a/x.jpg"},
        {{"/card/DCIM", "/card"}, "/card/DCIM/a/x.jpg", "DCIM/a/x.jpg"},
        {{"/a", "/a/b/c"}, "/a/b/c/d/x.jpg", "c/d/x.jpg"},
        // A trailing separator changes nothing.
        {{"/media/E/DCIM/"}, "/media/E/DCIM/x.jpg", "DCIM/x.jpg"},
        // Whole components only: "/da" is not the start of "/data".
        {{"/da/x"}, "/data/y.jpg", "y.jpg"},
        // Below no picked folder's parent: the name alone.
        {{"/media/E/DCIM"}, "/elsewhere/z.jpg", "z.jpg"},
        // A root has no parent: the path less its root, never the original's own path.
        {{"/"}, "/media/card/DCIM/x.jpg", "media/card/DCIM/x.jpg"},
        {{"/", "/media/card/DCIM"}, "/media/card/DCIM/x.jpg", "DCIM/x.jpg"},
    };
    for (const RelativeCase& c : cases) {
        std::vector<fs::path> picked(c.picked.begin(), c.picked.end());
        EXPECT_EQ(import_relative_path(c.file, picked), fs::path(c.expected)) << c.file;
        // Joining an absolute path to a folder with the filesystem's slash operator drops the
        // folder, so an absolute result would point outside the input folder.
        EXPECT_FALSE(import_relative_path(c.file, picked).is_absolute()) << c.file;
    }
}

TEST(ImportSizeText, two_decimals_and_the_largest_unit_below_1024) {
    // Units step by 1024: 1023 is still bytes, and 1536 / 1024 gives 1.50 KB. The largest 64-bit
    // value is just under 16 times 2 to the 60th, which rounds to 16.00 EB.
    const std::vector<std::pair<std::uint64_t, const char*>> cases = {
        {0, "0.00 B"},
        {700, "700.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {2048, "2.00 KB"},
        {1048576, "1.00 MB"},
        {5ull * 1024 * 1024 * 1024, "5.00 GB"},
        {1ull << 40, "1.00 TB"},
        {1ull << 50, "1.00 PB"},
        {1ull << 60, "1.00 EB"},
        {~0ull, "16.00 EB"},  // the last unit is never left, however large the value
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(size_text(bytes), expected) << bytes;
}

TEST(ImportQuestion, counts_the_files_and_their_sizes_an_unreadable_size_as_zero) {
    TempDir dir;
    // The sizes add up as 1536 + 0 + 512 = 2048. The path "gone" is never written, so it has no
    // size to read and must add nothing instead of failing the sum.
    const std::vector<fs::path> files = {dir.write_file("a", std::string(1536, 'a')), dir.write_file("b"),
                                         dir.write_file("c", std::string(512, 'c')), dir / "gone"};
    EXPECT_EQ(total_size(files), 2048u);
    // The count is passed in separately, here 3 beside a list of four paths, so the text shows the
    // number it is given.
    EXPECT_EQ(import_question_text(3, size_text(total_size(files))),
              "Ready to import 3 files (2.00 KB)\nKeep originals after import?");
    EXPECT_EQ(total_size({}), 0u);
}

// The label has to be valid UTF-8 even when the file name is not, so the stray byte turns into a
// replacement character. A root path has no file name at all and falls back to "unknown".
TEST(ImportLabelName, the_name_as_text_or_unknown) {
    EXPECT_EQ(import_label_name("/card/DCIM/IMG_1.JPG"), "IMG_1.JPG");
    EXPECT_EQ(import_label_name(fs::path("/card/bad\xff.jpg")), "bad\xEF\xBF\xBD.jpg");
    EXPECT_EQ(import_label_name("/"), "unknown");
}

// --- Whole imports -----------------------------------------------------------------------------------

class ImportMedia : public testing::Test {
protected:
    // Puts the scripted zenity into the folder that path_ places at the front of PATH, so the
    // import finds it before any installed one. It needs the execute permission to be started.
    // DISPLAY gets a fixed value, so the tests do not depend on the one they are started with.
    void SetUp() override {
        const fs::path zenity = bin_.dir() / "zenity";
        write_at(zenity, SCRIPTED_ZENITY);
        fs::permissions(zenity, fs::perms::owner_all);
        env_.set("DISPLAY", ":lumo-test");
    }
    // Runs after each test of this fixture, so a leftover child process fails even those tests
    // that never look for one themselves.
    void TearDown() override { EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running"; }

    // Sets the replies of the scripted zenity, so call it before each import that needs other
    // ones. Several picks go on one line with |//| between them. No picks leave an empty file
    // without a line break, while an empty answer is still written as an empty line.
    void answer_with(const std::vector<fs::path>& picks, const std::string& answer) {
        std::string joined;
        for (const fs::path& pick : picks) joined += (joined.empty() ? "" : "|//|") + pick.string();
        write_at(bin_.dir() / "picks", joined.empty() ? "" : joined + "\n");
        write_at(bin_.dir() / "answer", answer + "\n");
    }

    // The searches in the tests include the line break after an argument, so they match a whole
    // title and not merely the start of a longer one.
    std::string zenity_calls() const { return read_file(bin_.dir() / "zenity.calls"); }

    // A card: two stills ExifTool can tag, in two folders, and a clip it cannot; old modification times.
    fs::path make_card(const fs::path& root, const char* colour) {
        // The colour goes into the stills and into the clip's text, so two cards made with
        // different colours have the same names but different contents. The tests that import two
        // cards rely on this.
        for (const char* name : {"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST/IMG_0002.jpg"}) {
            fs::create_directories((root / name).parent_path());
            platform::ProcessRequest convert;
            convert.program = "convert";
            convert.args = {"-size", "16x16", std::string("xc:") + colour, (root / name).string()};
            convert.stdout_mode = platform::StreamMode::Discard;
            // This is an EXPECT because the fatal ASSERT macros return without a value, which does
            // not compile in a function that returns a path.
            auto made = platform::run_and_wait(convert);
            EXPECT_TRUE(made && made->status.success());
        }
        write_at(root / "DCIM/101TEST/CLIP.bin", std::string("not media ") + colour);
        // The times are set after all contents are written, because each write would move the
        // modification time back to the present.
        for (const char* name : {"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST/IMG_0002.jpg", "DCIM/101TEST/CLIP.bin"}) {
            // The first entry is the access time and the second the modification time. A fixed
            // moment in the past makes it visible when a later step resets a file's time.
            const timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
            ::utimensat(AT_FDCWD, (root / name).c_str(), times, 0);
        }
        // Returns the DCIM folder and not the card's root. Picking it makes the root the parent,
        // so the copies land at DCIM/... below the input folder, which is how CARD_FILES spells
        // them.
        return root / "DCIM";
    }

    // Every call passes the same progress_, so after two imports in one test its figures are those
    // of the later run.
    Result<fs::path> run_import(bool from_files = false) {
        return import_media(input_, from_files, progress_);
    }

    // Puts a stand-in before the real ExifTool that notes every start in "exiftool.starts".
    void count_exiftool_starts() {
        const auto real = platform::find_program("exiftool");
        ASSERT_TRUE(real) << real.error().message();
        write_at(bin_.dir() / "exiftool",
                 "#!/bin/sh\necho $$ >> \"${0%/*}/exiftool.starts\"\nexec '" + real->string() + "' \"$@\"\n");
        fs::permissions(bin_.dir() / "exiftool", fs::perms::owner_all);
    }
    long exiftool_starts() const {
        const std::string starts = read_file(bin_.dir() / "exiftool.starts");
        return std::count(starts.begin(), starts.end(), '\n');
    }

    // Starts an ExifTool of its own for one read. A missing tag and a failed read both come back
    // as an empty text, so comparing with "" shows only that no tag text could be read.
    static std::string tag_of(const fs::path& file) {
        auto exiftool = open_exiftool();
        EXPECT_TRUE(exiftool);
        return read_tag_text(*exiftool, file, ORIGINAL_PATH_TAG).value_or("");
    }

    TempDir dir_;
    test::FakeBin bin_;
    // Built from bin_, so bin_ has to be declared above it. Members are destroyed in reverse
    // order, which means this one goes before the folder it put on PATH.
    test::ScopedEnv path_ = bin_.prepend_to_path();
    test::ScopedEnv env_;
    fs::path input_ = dir_ / "project/INPUT";  // made by the first copy
    // The tests expect totals of 3 or 0 after an import, so the total has to come from the files
    // found and not from the 2 given here.
    TaskProgress progress_{"importing media", 2};
};

// Kept in sorted order, because the tests compare it directly with the list from files_below. The
// tests also rely on the positions: 0 and 2 are the stills that can be tagged, 1 is the clip that
// cannot.
const std::vector<std::string> CARD_FILES = {"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST/CLIP.bin",
                                             "DCIM/101TEST/IMG_0002.jpg"};

TEST_F(ImportMedia, keeping_the_originals_copies_the_tagged_files_below_the_input_folder) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    answer_with({dcim}, "Yes");

    auto result = run_import();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, input_);
    EXPECT_EQ(files_below(input_), CARD_FILES);
    for (const std::string& name : CARD_FILES) {
        const fs::path original = dir_ / "card" / name;
        const fs::path copy = input_ / name;
        ASSERT_TRUE(fs::exists(original)) << name;
        // The tag changes a still's bytes, so equal contents mean that original and copy both
        // carry it. Tagging only the copy would fail here.
        EXPECT_EQ(read_file(copy), read_file(original)) << name;
        EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(original)) << name;
    }
    // ExifTool kept the stills' times when it wrote the tag.
    struct stat info {};
    ::stat((input_ / CARD_FILES[0]).c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'500'000'000);
    // The tag holds the full path on the card, and the copy keeps that path too, not its own place
    // below the input folder.
    EXPECT_EQ(tag_of(dir_ / "card" / CARD_FILES[0]), (dir_ / "card" / CARD_FILES[0]).string());
    EXPECT_EQ(tag_of(input_ / CARD_FILES[2]), (dir_ / "card" / CARD_FILES[2]).string());
    EXPECT_EQ(tag_of(dir_ / "card" / CARD_FILES[1]), "");  // not writable by ExifTool, copied all the same

    EXPECT_EQ(progress_.total(), 3u);
    EXPECT_EQ(progress_.position(), 3u);
    const std::string calls = zenity_calls();
    EXPECT_NE(calls.find("--title=import from folders\n"), std::string::npos);
    EXPECT_NE(calls.find("--title=Import Files\n"), std::string::npos);
    // The search stops at the bracket because the size of the stills depends on the tools that
    // made them. The next check picks up after the size.
    EXPECT_NE(calls.find("--text=Ready to import 3 files ("), std::string::npos);
    EXPECT_NE(calls.find(")\nKeep originals after import?\n"), std::string::npos);
}

TEST_F(ImportMedia, answering_no_deletes_each_original_once_its_copy_is_verified) {
    const fs::path dcim = make_card(dir_ / "card", "green");
    answer_with({dcim}, "No");

    ASSERT_TRUE(run_import());
    EXPECT_EQ(files_below(input_), CARD_FILES);
    EXPECT_TRUE(files_below(dir_ / "card").empty());
    EXPECT_EQ(tag_of(input_ / CARD_FILES[0]), (dir_ / "card" / CARD_FILES[0]).string());
    EXPECT_EQ(progress_.total(), 3u);
    // Copying three files and deleting three would add up to 6, so a position of 3 shows that the
    // delete pass counts from the start again.
    EXPECT_EQ(progress_.position(), 3u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. Which file was deleted last is left open.
    EXPECT_EQ(progress_.label().rfind("deleting ", 0), 0u) << progress_.label();
}

TEST_F(ImportMedia, picked_files_go_directly_below_the_input_folder) {
    make_card(dir_ / "card", "blue");
    // Picks one still and the clip from different folders. Their folder names must not show up
    // below the input folder, and the still left unpicked must not be copied.
    answer_with({dir_ / "card" / CARD_FILES[0], dir_ / "card" / CARD_FILES[1]}, "Yes");
    ASSERT_TRUE(run_import(true));
    EXPECT_EQ(files_below(input_), (std::vector<std::string>{"CLIP.bin", "IMG_0001.jpg"}));
    EXPECT_NE(zenity_calls().find("--title=import files\n"), std::string::npos);
}

TEST_F(ImportMedia, nothing_is_written_unless_the_user_picks_and_answers) {
    count_exiftool_starts();
    const fs::path dcim = make_card(dir_ / "card", "red");
    // Read after the card is complete and before any import runs, so the later comparison would
    // show even a tag written to the original.
    const std::string before = read_file(dir_ / "card" / CARD_FILES[0]);
    struct Case {
        bool from_files;
        std::vector<fs::path> picks;
        const char* answer;
        const char* error;
    };
    // The rows without picks have "Yes" waiting as the answer, so what ends those imports is the
    // empty pick and not a refusal.
    for (const Case& c : {Case{false, {dcim}, "Cancel", "user cancelled import"},
                          Case{false, {dcim}, "", "user cancelled import"},  // the window closed
                          Case{false, {}, "Yes", "user did not pick any folders"},
                          Case{true, {}, "Yes", "user did not pick any files"}}) {
        answer_with(c.picks, c.answer);
        auto result = run_import(c.from_files);
        ASSERT_FALSE(result) << c.answer;
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_TRUE(test::child_pids().empty()) << c.error << ": an ExifTool of the import was left running";
    }
    // The question was asked with ExifTools already running, getting ready to write.
    EXPECT_GT(exiftool_starts(), 1);
    EXPECT_FALSE(fs::exists(input_));
    EXPECT_EQ(read_file(dir_ / "card" / CARD_FILES[0]), before);  // not even tagged
    EXPECT_EQ(files_below(dir_ / "card"), CARD_FILES);
}

TEST_F(ImportMedia, without_exiftool_the_import_ends_before_writing) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    answer_with({dcim}, "No");
    // The card has to be made before this line, because convert must still be found on PATH. The
    // scripted zenity stays reachable, so ExifTool is what the import lacks. The guard is kept in
    // a variable so that it lasts through the import.
    auto only_fakes = bin_.only_on_path();
    auto result = run_import();
    ASSERT_FALSE(result);
    EXPECT_FALSE(fs::exists(input_));
    EXPECT_EQ(files_below(dir_ / "card"), CARD_FILES);
}

TEST_F(ImportMedia, folders_without_files_ask_about_zero_files) {
    fs::create_directories(dir_ / "empty/one");
    // One folder holds only an empty subfolder and the other does not exist. Neither is an error:
    // the question is still asked, with a count of zero, and the import succeeds.
    answer_with({dir_ / "empty", dir_ / "missing"}, "Yes");
    auto result = run_import();
    ASSERT_TRUE(result);
    EXPECT_NE(zenity_calls().find("--text=Ready to import 0 files (0.00 B)\n"), std::string::npos);
    EXPECT_EQ(progress_.total(), 0u);
}

TEST_F(ImportMedia, the_same_card_twice_adds_nothing_and_its_originals_can_still_go) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    answer_with({dcim}, "Yes");
    ASSERT_TRUE(run_import());
    answer_with({dcim}, "No");
    ASSERT_TRUE(run_import());
    // The second run finds equal copies in place, so no "(2)" names appear. Those copies also
    // count as verified, which is why the originals may go although this run added no file.
    EXPECT_EQ(files_below(input_), CARD_FILES);
    EXPECT_TRUE(files_below(dir_ / "card").empty());
    EXPECT_EQ(progress_.position(), 3u);
}

TEST_F(ImportMedia, a_second_card_with_the_same_layout_never_replaces_the_first) {
    const fs::path first = make_card(dir_ / "first", "red");
    const fs::path second = make_card(dir_ / "second", "yellow");
    answer_with({first}, "Yes");
    ASSERT_TRUE(run_import());
    answer_with({second}, "No");
    ASSERT_TRUE(run_import());

    // The numbered names come first because a space sorts before a dot.
    EXPECT_EQ(files_below(input_),
              (std::vector<std::string>{"DCIM/100TEST/IMG_0001 (2).jpg", "DCIM/100TEST/IMG_0001.jpg",
                                        "DCIM/101TEST/CLIP (2).bin", "DCIM/101TEST/CLIP.bin",
                                        "DCIM/101TEST/IMG_0002 (2).jpg", "DCIM/101TEST/IMG_0002.jpg"}));
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST/CLIP.bin"), "not media red");
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST/CLIP (2).bin"), "not media yellow");
    // Both first and second already end in DCIM, so the rest of the path starts at the folder
    // below it. Each copy must name its own card, even though the two stills share a file name.
    EXPECT_EQ(tag_of(input_ / "DCIM/100TEST/IMG_0001.jpg"), (first / "100TEST/IMG_0001.jpg").string());
    EXPECT_EQ(tag_of(input_ / "DCIM/100TEST/IMG_0001 (2).jpg"), (second / "100TEST/IMG_0001.jpg").string());
    EXPECT_EQ(files_below(dir_ / "first"), CARD_FILES);  // kept: the first import kept its originals
    EXPECT_TRUE(files_below(dir_ / "second").empty());  // their copies are in place under other names
}

TEST_F(ImportMedia, a_file_whose_folder_cannot_be_made_keeps_its_original) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    // A file where the folder for 101TEST should be.
    write_at(input_ / "DCIM/101TEST", "in the way");
    answer_with({dcim}, "No");

    // The import as a whole still succeeds. The two files meant for 101TEST fail on their own, and
    // the still in 100TEST is copied and its original deleted.
    ASSERT_TRUE(run_import());
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST"), "in the way");
    EXPECT_EQ(files_below(input_), (std::vector<std::string>{"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST"}));
    EXPECT_EQ(files_below(dir_ / "card"), (std::vector<std::string>{"DCIM/101TEST/CLIP.bin", "DCIM/101TEST/IMG_0002.jpg"}));
    // The delete pass counts the one file copied, of all three.
    EXPECT_EQ(progress_.total(), 3u);
    EXPECT_EQ(progress_.position(), 1u);
}

TEST_F(ImportMedia, files_already_below_the_input_folder_are_never_copied_onto_themselves) {
    // The picked folder's parent is the input folder: every destination is the original itself.
    const fs::path dcim = make_card(input_, "red");
    answer_with({dcim}, "No");
    ASSERT_TRUE(run_import());
    // The answer was "No", yet all files must remain: here original and copy are one file, so
    // deleting it would lose the only one.
    EXPECT_EQ(files_below(input_), CARD_FILES);
    EXPECT_EQ(progress_.position(), 0u);  // nothing copied, so nothing to delete
}

TEST_F(ImportMedia, the_tag_writes_share_out_over_exiftools_of_its_own_all_ended_at_the_end) {
    count_exiftool_starts();
    // Kept, then deleted once each copy is verified: either way every copy carries its original's path.
    for (const char* answer : {"Yes", "No"}) {
        // Each answer gets its own card and input folder, so the second round meets no copies from
        // the first.
        const fs::path card = dir_ / answer / "card";
        const fs::path dcim = make_card(card, "red");
        std::vector<std::string> names = CARD_FILES;
        // Adds 40 stills to the card's 3 files, which makes 43 and gives several ExifTools
        // something to share. The names run from IMG_1100 to IMG_1139.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "DCIM/102TEST/IMG_1" + std::to_string(100 + i) + ".jpg";
            fs::create_directories((card / name).parent_path());
            fs::copy_file(card / CARD_FILES[0], card / name);
            names.push_back(name);
        }
        // The new names were appended behind the card's own, while files_below gives a sorted
        // list, so the two match only after this sort.
        std::sort(names.begin(), names.end());
        answer_with({dcim}, answer);
        const fs::path input = dir_ / answer / "INPUT";
        // The starts are compared as a difference, because the first round's import and the reader
        // opened after it have already added lines.
        const long starts_before = exiftool_starts();

        ASSERT_TRUE(import_media(input, false, progress_));
        // With a single worker thread one ExifTool may do all the writing, so more than one is
        // demanded only where work can run in parallel.
        if (tbb::this_task_arena::max_concurrency() > 1) {
            EXPECT_GT(exiftool_starts() - starts_before, 1) << "one ExifTool wrote every tag";
        }
        // This has to stand before the reader is opened below, since that ExifTool is a child of
        // this process as well.
        EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool of the import was left running";
        EXPECT_EQ(files_below(input), names);
        EXPECT_EQ(progress_.position(), names.size());
        const bool kept = std::string(answer) == "Yes";
        EXPECT_EQ(files_below(card), kept ? names : std::vector<std::string>{});
        auto reader = open_exiftool();
        ASSERT_TRUE(reader);
        for (const std::string& name : names) {
            const fs::path original = card / name;
            // The clip cannot be tagged and is copied all the same.
            const std::string expected = name == CARD_FILES[1] ? "" : original.string();
            EXPECT_EQ(read_tag_text(*reader, input / name, ORIGINAL_PATH_TAG).value_or(""), expected) << name;
            // After "No" the originals are gone, so only the copy's tag can be checked.
            if (!kept) continue;
            EXPECT_EQ(read_file(input / name), read_file(original)) << name;
            EXPECT_EQ(read_tag_text(*reader, original, ORIGINAL_PATH_TAG).value_or(""), expected) << name;
        }
    }
}

TEST(ImportCopy, labels_and_a_failed_verification_keeps_the_original) {
    TempDir dir;
    const fs::path card = dir / "card";
    const fs::path file = dir.write_file("card/DCIM/clip.bin", "original bytes");
    dir.write_file("in/DCIM/clip.bin", "someone else's");
    auto exiftool = open_exiftool();
    ASSERT_TRUE(exiftool);
    TaskProgress progress("importing media", 1);

    // The picked folder is DCIM, so the file belongs at in/DCIM/clip.bin. That name is taken by
    // different contents, and the copy moves on to "clip (2).bin".
    auto copy = copy_into_input(file, progress, {card / "DCIM"}, dir / "in");
    ASSERT_TRUE(copy);
    EXPECT_EQ(progress.label(), "copied clip.bin as clip (2).bin");
    EXPECT_EQ(progress.position(), 1u);

    // The copy changes between the copy and the check (same size): the original must stay.
    dir.write_file("in/DCIM/clip (2).bin", "original BYTES");
    // The lengths are equal, so comparing sizes would let this through and only the contents
    // reveal the change. The position still moves on to 2, because a refused delete counts as
    // handled.
    delete_original(file, *copy, progress);
    EXPECT_EQ(progress.label(), "failed to delete clip.bin: the copy does not match the original");
    EXPECT_EQ(progress.position(), 2u);
    EXPECT_EQ(read_file(file), "original bytes");

    dir.write_file("in/DCIM/clip (2).bin", "original bytes");
    delete_original(file, *copy, progress);
    EXPECT_EQ(progress.label(), "deleting clip.bin");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(dir / "in/DCIM/clip.bin"), "someone else's");

    // A second delete of the same original (picked twice) reports the loss of nothing.
    delete_original(file, *copy, progress);
    // Only the start of the label is checked, and the reason after it is left open.
    EXPECT_EQ(progress.label().rfind("failed to delete clip.bin: ", 0), 0u);
}

TEST(ImportCopy, a_copy_that_fails_reports_it_and_is_not_deleted) {
    TempDir dir;
    const fs::path file = dir.write_file("card/a.bin", "a");
    dir.write_file("in/x", "in the way");
    auto exiftool = open_exiftool();
    ASSERT_TRUE(exiftool);
    TaskProgress progress("importing media", 1);

    // The input folder's place is taken by a file.
    auto copy = copy_into_input(file, progress, {}, dir / "in/x");
    EXPECT_FALSE(copy);
    EXPECT_EQ(progress.label().rfind("failed to create dirs for a.bin: ", 0), 0u) << progress.label();
    EXPECT_EQ(progress.position(), 0u);

    // The original vanished before its copy.
    copy = copy_into_input(dir / "card/gone.bin", progress, {}, dir / "in");
    EXPECT_FALSE(copy);
    EXPECT_EQ(progress.label(), "failed to copy gone.bin: No such file or directory");
    EXPECT_EQ(progress.position(), 1u);
    EXPECT_EQ(read_file(file), "a");
}

}  // namespace
}  // namespace lumo
