// The media import: where files go below the input folder, the question, and whole imports from a
// generated card with the real ExifTool and a scripted zenity.
#include "pipeline/import.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exiftool/file_metadata.hpp"
#include "platform/hashing.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/child_processes.hpp"
#include "support/deep_folders.hpp"
#include "support/fake_bin.hpp"
#include "support/fake_exiftool.hpp"
#include "support/file_system_gaps.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_zenity.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/untrusted_entries.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::files_below;
using test::SCRIPTED_ZENITY;
using test::write_at;
using test::read_file;
using test::TempDir;

struct RelativeCase {
    std::vector<const char*> picked;
    const char* file;
    const char* expected;
};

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
        EXPECT_FALSE(import_relative_path(c.file, picked).is_absolute()) << c.file;
    }
}

TEST(ImportSizeText, two_decimals_and_the_largest_unit_below_1024) {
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
    const std::vector<fs::path> files = {dir.write_file("a", std::string(1536, 'a')), dir.write_file("b"),
                                         dir.write_file("c", std::string(512, 'c')), dir / "gone"};
    EXPECT_EQ(total_size(files), 2048u);
    EXPECT_EQ(import_question_text(3, size_text(total_size(files))),
              "Ready to import 3 files (2.00 KB)\nKeep originals after import?");
    EXPECT_EQ(total_size({}), 0u);
}

TEST(ImportLabelName, the_name_as_text_or_unknown) {
    EXPECT_EQ(import_label_name("/card/DCIM/IMG_1.JPG"), "IMG_1.JPG");
    EXPECT_EQ(import_label_name(fs::path("/card/bad\xff.jpg")), "bad\xEF\xBF\xBD.jpg");
    EXPECT_EQ(import_label_name("/"), "unknown");
}

// --- Whole imports -----------------------------------------------------------------------------------

class ImportMedia : public testing::Test {
protected:
    void SetUp() override {
        const fs::path zenity = bin_.dir() / "zenity";
        write_at(zenity, SCRIPTED_ZENITY);
        fs::permissions(zenity, fs::perms::owner_all);
        env_.set("DISPLAY", ":lumo-test");
    }
    void TearDown() override { EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running"; }

    void answer_with(const std::vector<fs::path>& picks, const std::string& answer) {
        std::string joined;
        for (const fs::path& pick : picks) joined += (joined.empty() ? "" : "|//|") + pick.string();
        write_at(bin_.dir() / "picks", joined.empty() ? "" : joined + "\n");
        write_at(bin_.dir() / "answer", answer + "\n");
    }

    std::string zenity_calls() const { return read_file(bin_.dir() / "zenity.calls"); }

    // The text of the last import warning shown, or "" when none was (each argument of a dialog is noted
    // on lines of its own; a text ends where the next option begins).
    std::string warning_text() const {
        const std::string calls = zenity_calls();
        const std::size_t title = calls.rfind("--title=Import Warning\n");
        if (title == std::string::npos) return "";
        const std::string start = "--text=";
        const std::size_t text = calls.find(start, title);
        if (text == std::string::npos) return "";
        const std::size_t from = text + start.size();
        // Each argument ends with a line break: the text ends before the next option, or the last one.
        std::size_t end = calls.find("\n--", from);
        if (end == std::string::npos) end = calls.size() - 1;
        return calls.substr(from, end - from);
    }

    // A card: two stills ExifTool can tag, in two folders, and a clip it cannot; old modification times.
    fs::path make_card(const fs::path& root, const char* colour) {
        for (const char* name : {"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST/IMG_0002.jpg"}) {
            fs::create_directories((root / name).parent_path());
            platform::ProcessRequest convert;
            convert.program = "convert";
            convert.args = {"-size", "16x16", std::string("xc:") + colour, (root / name).string()};
            convert.stdout_mode = platform::StreamMode::Discard;
            auto made = platform::run_and_wait(convert);
            EXPECT_TRUE(made && made->status.success());
        }
        write_at(root / "DCIM/101TEST/CLIP.bin", std::string("not media ") + colour);
        for (const char* name : {"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST/IMG_0002.jpg", "DCIM/101TEST/CLIP.bin"}) {
            const timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
            ::utimensat(AT_FDCWD, (root / name).c_str(), times, 0);
        }
        return root / "DCIM";
    }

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

    // `count` stills that ExifTool can tag, "IMG_1000.jpg" on, in `folder`; their names below it.
    std::vector<std::string> make_stills(const fs::path& folder, int count, const char* size = "16x16") {
        fs::create_directories(folder);
        const fs::path first = folder / "IMG_1000.jpg";
        platform::ProcessRequest convert;
        convert.program = "convert";
        convert.args = {"-size", size, "xc:gray", "+noise", "Random", first.string()};
        convert.stdout_mode = platform::StreamMode::Discard;
        auto made = platform::run_and_wait(convert);
        EXPECT_TRUE(made && made->status.success());
        std::vector<std::string> names = {"IMG_1000.jpg"};
        for (int i = 1; i < count; ++i) {
            names.push_back("IMG_" + std::to_string(1000 + i) + ".jpg");
            fs::copy_file(first, folder / names.back());
        }
        return names;
    }

    // The failed import's report names `file`.
    static bool names(const Error& error, const fs::path& file) {
        return error.full_report().find(file.string() + ": ") != std::string::npos;
    }

    static std::string tag_of(const fs::path& file) {
        auto exiftool = open_exiftool();
        EXPECT_TRUE(exiftool);
        return read_tag_text(*exiftool, file, ORIGINAL_PATH_TAG).value_or("");
    }

    TempDir dir_;
    test::FakeBin bin_;
    test::ScopedEnv path_ = bin_.prepend_to_path();
    test::ScopedEnv env_;
    fs::path input_ = dir_ / "project/INPUT";  // made by the first copy
    TaskProgress progress_{"importing media", 2};
};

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
        EXPECT_EQ(read_file(copy), read_file(original)) << name;
        EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(original)) << name;
    }
    // ExifTool kept the stills' times when it wrote the tag.
    struct stat info {};
    ::stat((input_ / CARD_FILES[0]).c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(tag_of(dir_ / "card" / CARD_FILES[0]), (dir_ / "card" / CARD_FILES[0]).string());
    EXPECT_EQ(tag_of(input_ / CARD_FILES[2]), (dir_ / "card" / CARD_FILES[2]).string());
    EXPECT_EQ(tag_of(dir_ / "card" / CARD_FILES[1]), "");  // not writable by ExifTool, copied all the same

    EXPECT_EQ(progress_.total(), 3u);
    EXPECT_EQ(progress_.position(), 3u);
    const std::string calls = zenity_calls();
    EXPECT_NE(calls.find("--title=import from folders\n"), std::string::npos);
    EXPECT_NE(calls.find("--title=Import Files\n"), std::string::npos);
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
    EXPECT_EQ(progress_.position(), 3u);
    EXPECT_EQ(progress_.label().rfind("deleting ", 0), 0u) << progress_.label();
}

TEST_F(ImportMedia, picked_files_go_directly_below_the_input_folder) {
    make_card(dir_ / "card", "blue");
    answer_with({dir_ / "card" / CARD_FILES[0], dir_ / "card" / CARD_FILES[1]}, "Yes");
    ASSERT_TRUE(run_import(true));
    EXPECT_EQ(files_below(input_), (std::vector<std::string>{"CLIP.bin", "IMG_0001.jpg"}));
    EXPECT_NE(zenity_calls().find("--title=import files\n"), std::string::npos);
}

// Files ExifTool cannot write: random bytes named as a clip, and an empty one. Their copies are in the
// input folder, so they are imported; the warning tells of them only where it matters, with ExifTool's
// own message and never the request it was sent.
TEST_F(ImportMedia, files_exiftool_cannot_write_are_imported_and_told_only_when_their_originals_stay) {
    struct Case {
        const char* answer;
        bool warned;
    };
    for (const Case& c : {Case{"Yes", false}, Case{"No", true}}) {
        SCOPED_TRACE(c.answer);
        const fs::path card = dir_ / c.answer / "card";
        const std::vector<std::string> stills = make_stills(card, 1);
        std::string noise(4096, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        write_at(card / "BROKEN.MP4", noise);
        write_at(card / "EMPTY.MOV", "");
        answer_with({card}, c.answer);
        const fs::path input = dir_ / c.answer / "INPUT";

        auto result = import_media(input, false, progress_);
        ASSERT_TRUE(result) << result.error().full_report();
        EXPECT_EQ(files_below(input),
                  (std::vector<std::string>{"card/BROKEN.MP4", "card/EMPTY.MOV", "card/" + stills[0]}));
        EXPECT_EQ(read_file(input / "card/BROKEN.MP4"), noise);
        EXPECT_EQ(tag_of(input / "card" / stills[0]), (card / stills[0]).string());
        const std::string warning = warning_text();
        if (!c.warned) {
            EXPECT_EQ(warning, "") << zenity_calls();
            EXPECT_EQ(files_below(card), (std::vector<std::string>{"BROKEN.MP4", "EMPTY.MOV", stills[0]}));
            continue;
        }
        // The still's original went; the two untagged originals stay, and the warning says why.
        EXPECT_EQ(files_below(card), (std::vector<std::string>{"BROKEN.MP4", "EMPTY.MOV"}));
        EXPECT_EQ(warning,
                  "2 of 3 files were copied without their original path:\n" + (card / "BROKEN.MP4").string() +
                      ": the original was kept: Error: Not a valid MP4\n" + (card / "EMPTY.MOV").string() +
                      ": the original was kept: Error: Format error in file");
        EXPECT_EQ(zenity_calls().find("--title=Task Failed"), std::string::npos);
    }
}

TEST_F(ImportMedia, nothing_is_written_unless_the_user_picks_and_answers) {
    count_exiftool_starts();
    const fs::path dcim = make_card(dir_ / "card", "red");
    const std::string before = read_file(dir_ / "card" / CARD_FILES[0]);
    struct Case {
        bool from_files;
        std::vector<fs::path> picks;
        const char* answer;
        const char* error;
    };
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
    auto only_fakes = bin_.only_on_path();
    auto result = run_import();
    ASSERT_FALSE(result);
    EXPECT_FALSE(fs::exists(input_));
    EXPECT_EQ(files_below(dir_ / "card"), CARD_FILES);
}

TEST_F(ImportMedia, folders_without_files_ask_about_zero_files_and_one_that_cannot_be_listed_is_told) {
    fs::create_directories(dir_ / "empty/one");
    answer_with({dir_ / "empty"}, "Yes");
    ASSERT_TRUE(run_import());
    EXPECT_NE(zenity_calls().find("--text=Ready to import 0 files (0.00 B)\n"), std::string::npos);
    EXPECT_EQ(progress_.total(), 0u);

    answer_with({dir_ / "empty", dir_ / "missing"}, "Yes");
    auto result = run_import();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "1 of 1 files were not imported");
    EXPECT_EQ(result.error().causes(),
              std::vector<std::string>{(dir_ / "missing").string() +
                                       ": could not be read: No such file or directory"});
}

TEST_F(ImportMedia, the_same_card_twice_adds_nothing_and_its_originals_can_still_go) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    answer_with({dcim}, "Yes");
    ASSERT_TRUE(run_import());
    answer_with({dcim}, "No");
    ASSERT_TRUE(run_import());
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

    EXPECT_EQ(files_below(input_),
              (std::vector<std::string>{"DCIM/100TEST/IMG_0001 (2).jpg", "DCIM/100TEST/IMG_0001.jpg",
                                        "DCIM/101TEST/CLIP (2).bin", "DCIM/101TEST/CLIP.bin",
                                        "DCIM/101TEST/IMG_0002 (2).jpg", "DCIM/101TEST/IMG_0002.jpg"}));
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST/CLIP.bin"), "not media red");
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST/CLIP (2).bin"), "not media yellow");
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

    auto result = run_import();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "2 of 3 files were not imported");
    EXPECT_TRUE(names(result.error(), dcim / "101TEST/CLIP.bin")) << result.error().full_report();
    EXPECT_TRUE(names(result.error(), dcim / "101TEST/IMG_0002.jpg")) << result.error().full_report();
    EXPECT_EQ(read_file(input_ / "DCIM/101TEST"), "in the way");
    EXPECT_EQ(files_below(input_), (std::vector<std::string>{"DCIM/100TEST/IMG_0001.jpg", "DCIM/101TEST"}));
    EXPECT_EQ(files_below(dir_ / "card"), (std::vector<std::string>{"DCIM/101TEST/CLIP.bin", "DCIM/101TEST/IMG_0002.jpg"}));
    // The delete pass counts the one file copied, of all three.
    EXPECT_EQ(progress_.total(), 3u);
    EXPECT_EQ(progress_.position(), 1u);
}

TEST_F(ImportMedia, files_already_below_the_input_folder_are_left_out_never_tagged_nor_deleted) {
    // The picked folder lies in the input folder: its files are the project's already.
    const fs::path dcim = make_card(input_, "red");
    answer_with({dcim}, "No");
    ASSERT_TRUE(run_import());
    EXPECT_NE(
        zenity_calls().find("--text=Ready to import 0 files (0.00 B)\nKeep originals after import?\n\n"
                            "3 files were left out, since they lie in the project's own folders: input.\n"),
        std::string::npos)
        << zenity_calls();
    EXPECT_EQ(files_below(input_), CARD_FILES);
    EXPECT_EQ(tag_of(input_ / CARD_FILES[0]), "");
    EXPECT_EQ(progress_.total(), 0u);
}

TEST_F(ImportMedia, the_tag_writes_share_out_over_exiftools_of_its_own_all_ended_at_the_end) {
    count_exiftool_starts();
    // Kept, then deleted once each copy is verified: either way every copy carries its original's path.
    for (const char* answer : {"Yes", "No"}) {
        const fs::path card = dir_ / answer / "card";
        const fs::path dcim = make_card(card, "red");
        std::vector<std::string> names = CARD_FILES;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "DCIM/102TEST/IMG_1" + std::to_string(100 + i) + ".jpg";
            fs::create_directories((card / name).parent_path());
            fs::copy_file(card / CARD_FILES[0], card / name);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        answer_with({dcim}, answer);
        const fs::path input = dir_ / answer / "INPUT";
        const long starts_before = exiftool_starts();

        ASSERT_TRUE(import_media(input, false, progress_));
        if (tbb::this_task_arena::max_concurrency() > 1) {
            EXPECT_GT(exiftool_starts() - starts_before, 1) << "one ExifTool wrote every tag";
        }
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
            if (!kept) continue;
            EXPECT_EQ(read_file(input / name), read_file(original)) << name;
            EXPECT_EQ(read_tag_text(*reader, original, ORIGINAL_PATH_TAG).value_or(""), expected) << name;
        }
    }
}

TEST_F(ImportMedia, a_card_that_cannot_be_listed_whole_gives_the_rest_and_names_what_it_left_out) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    // A sub-folder that no one, root included, can open by its path; a link that is not followed.
    fs::create_directories(dcim / "102TEST");
    test::make_too_deep_chain(dcim / "102TEST", std::string(250, 'd'), 20);
    fs::path unreadable = dcim / "102TEST";
    while (unreadable.native().size() < 4096) unreadable /= std::string(250, 'd');
    fs::create_symlink(dcim / "100TEST/IMG_0001.jpg", dcim / "LINK.jpg");
    answer_with({dcim}, "No");

    auto result = run_import();
    ASSERT_FALSE(result);
    // The link is no file: the warning tells it as a link, and only the folder that could not be read
    // counts against the import.
    EXPECT_EQ(result.error().message(), "1 of 4 files were not imported");
    EXPECT_TRUE(names(result.error(), unreadable)) << result.error().full_report();
    EXPECT_EQ(warning_text(), "1 entries were not imported, since they are not files:\n" +
                                  (dcim / "LINK.jpg").string() + ": a symbolic link, not followed");
    EXPECT_EQ(files_below(input_), CARD_FILES);
    for (const std::string& name : CARD_FILES) EXPECT_FALSE(fs::exists(dir_ / "card" / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dcim / "LINK.jpg"));
    test::remove_tree(dcim, "102TEST");
}

// Links and a pipe on a card hold no footage: every regular file copied, the import has not failed, and
// the warning names each entry for what it is.
TEST_F(ImportMedia, links_and_other_entries_that_are_not_files_are_a_warning_not_a_failure) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    fs::create_symlink(dcim / "100TEST/IMG_0001.jpg", dcim / "LINK.jpg");
    fs::create_directory_symlink(dcim / "101TEST", dcim / "LINKED");
    ASSERT_EQ(::mkfifo((dcim / "PIPE").c_str(), 0600), 0);
    answer_with({dcim}, "No");

    auto result = run_import();
    ASSERT_TRUE(result) << result.error().full_report();
    EXPECT_NE(zenity_calls().find("--text=Ready to import 3 files ("), std::string::npos);
    EXPECT_EQ(warning_text(), "3 entries were not imported, since they are not files:\n" +
                                  (dcim / "LINK.jpg").string() + ": a symbolic link, not followed\n" +
                                  (dcim / "LINKED").string() + ": a symbolic link, not followed\n" +
                                  (dcim / "PIPE").string() + ": neither a file nor a folder, left out");
    EXPECT_EQ(files_below(input_), CARD_FILES);
    EXPECT_TRUE(fs::is_symlink(dcim / "LINK.jpg"));
}

// Picked one by one, links, a pipe, a socket and a device are left out and told just as on a picked card:
// not counted, not opened, no failure, and the file picked beside them is copied.
TEST_F(ImportMedia, picked_entries_that_are_not_files_are_a_warning_not_a_failure) {
    const fs::path dcim = make_card(dir_ / "card", "red");
    const fs::path odd = dir_ / "odd";
    const std::vector<test::UntrustedEntry> entries =
        test::make_untrusted_entries(odd, dcim / "100TEST/IMG_0001.jpg", dcim / "101TEST");
    std::vector<fs::path> picks = {dcim / "100TEST/IMG_0001.jpg"};
    std::map<fs::path, std::string> told;
    for (const test::UntrustedEntry& entry : entries) {
        picks.push_back(odd / entry.name);
        told[odd / entry.name] =
            entry.kind == S_IFLNK ? "a symbolic link, not followed" : "neither a file nor a folder, left out";
    }
    answer_with(picks, "No");

    std::optional<Result<fs::path>> result;
    ASSERT_TRUE(test::returns_within(std::chrono::seconds(60), odd, [&] { result = run_import(true); }))
        << "the import waited on the pipe";
    ASSERT_TRUE(*result) << result->error().full_report();
    EXPECT_NE(zenity_calls().find("--text=Ready to import 1 files ("), std::string::npos) << zenity_calls();
    std::string warning =
        std::to_string(entries.size()) + " entries were not imported, since they are not files:";
    for (const auto& [path, reason] : told) warning += "\n" + path.string() + ": " + reason;
    EXPECT_EQ(warning_text(), warning);
    EXPECT_EQ(files_below(input_), std::vector<std::string>{"IMG_0001.jpg"});
    EXPECT_EQ(progress_.total(), 1u);
    for (const test::UntrustedEntry& entry : entries)
        EXPECT_EQ(test::entry_kind(odd / entry.name), entry.kind);
    EXPECT_EQ(read_file(dcim / "101TEST/CLIP.bin"), "not media red");
}

// A user who sorted onto the card they import from: the card's new footage is imported, the sorted tree
// is left as it is (never counted, tagged, copied or deleted), and a clip that came from another card
// keeps the origin it was first given.
TEST_F(ImportMedia, a_card_holding_the_output_folder_is_imported_without_its_sorted_files) {
    const fs::path card = dir_ / "card";
    make_card(card, "red");
    const fs::path output = card / "SORTED";
    const fs::path sorted = output / "undefined production/image/Device id - B/IMG_0001.jpg";
    const fs::path from_b = card / "DCIM/100TEST/FROM_B.jpg";
    const std::string card_b = "/media/B/DCIM/100TEST/IMG_0001.jpg";
    fs::create_directories(sorted.parent_path());
    fs::copy_file(card / CARD_FILES[0], sorted);
    fs::copy_file(card / CARD_FILES[0], from_b);
    {
        auto exiftool = open_exiftool();
        ASSERT_TRUE(exiftool);
        for (const fs::path& file : {sorted, from_b})
            ASSERT_TRUE(write_custom_tag(file, ORIGINAL_PATH_TAG, card_b, *exiftool));
    }
    const std::string sorted_bytes = read_file(sorted);
    answer_with({card}, "No");

    ProjectFolders project;
    project.output = output;
    auto result = import_media(input_, false, progress_, project);
    ASSERT_TRUE(result) << result.error().full_report();
    EXPECT_NE(zenity_calls().find("--text=Ready to import 4 files ("), std::string::npos) << zenity_calls();
    EXPECT_NE(zenity_calls().find("Keep originals after import?\n\n1 files were left out, since they lie in "
                                  "the project's own folders: output.\n"),
              std::string::npos)
        << zenity_calls();
    std::vector<std::string> imported;
    for (const std::string& name : CARD_FILES) imported.push_back("card/" + name);
    imported.push_back("card/DCIM/100TEST/FROM_B.jpg");
    std::sort(imported.begin(), imported.end());
    EXPECT_EQ(files_below(input_), imported);
    EXPECT_EQ(files_below(card),
              (std::vector<std::string>{"SORTED/undefined production/image/Device id - B/IMG_0001.jpg"}));
    EXPECT_EQ(read_file(sorted), sorted_bytes);
    EXPECT_EQ(tag_of(sorted), card_b);
    EXPECT_EQ(tag_of(input_ / "card/DCIM/100TEST/FROM_B.jpg"), card_b);
    EXPECT_EQ(tag_of(input_ / "card" / CARD_FILES[0]), (card / CARD_FILES[0]).string());
}

// A home folder picked by mistake holds the program's own folders and the project's: only the user's
// own file is imported. The program's files, the clips already in the input folder (with their true
// origin) and the sorted output all stay as they were, though the originals were to be deleted.
TEST_F(ImportMedia, a_picked_folder_that_holds_the_project_imports_only_what_is_not_the_projects) {
    const fs::path home = dir_ / "home";
    const fs::path lumo = home / ".local/share/Quorvell/Lumo";
    ProjectFolders project;
    project.unsorted = lumo / "data/UNSORTED";
    project.output = lumo / "data/PROCESSED";
    project.config = lumo / "config";
    project.cache = lumo / "cache";
    const fs::path input = lumo / "data/INPUT";
    make_card(input, "red");
    {
        auto exiftool = open_exiftool();
        ASSERT_TRUE(exiftool);
        ASSERT_TRUE(write_custom_tag(input / CARD_FILES[0], ORIGINAL_PATH_TAG,
                                     "/media/A/DCIM/100TEST/IMG_0001.jpg", *exiftool));
    }
    write_at(project.config / "exiftool_config.pl", "1;");
    write_at(project.config / "lumo.log", "log");
    write_at(project.unsorted / "DEVICE_IDCamTIMESTAMP5-a.jpg", "u");
    write_at(project.output / "P/Device id - Cam/b.jpg", "p");
    write_at(project.cache / "update.msi", "c");
    const std::vector<std::string> project_files = files_below(lumo);
    ASSERT_EQ(project_files.size(), 8u);
    const std::vector<std::string> user_files = make_stills(home / "Pictures", 1);
    // The input folder's own name, spelt through a link: still the same folder.
    fs::create_directory_symlink(lumo / "data", dir_ / "data-link");
    answer_with({home}, "No");

    auto result = import_media(dir_ / "data-link/INPUT", false, progress_, project);
    ASSERT_TRUE(result) << result.error().full_report();
    EXPECT_NE(zenity_calls().find("--text=Ready to import 1 files ("), std::string::npos) << zenity_calls();
    EXPECT_NE(zenity_calls().find("\n\n8 files were left out, since they lie in the project's own folders: "
                                  "input, unsorted, output, configuration, cache.\n"),
              std::string::npos)
        << zenity_calls();
    std::vector<std::string> expected = project_files;
    expected.push_back("data/INPUT/home/Pictures/" + user_files[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(lumo), expected);
    EXPECT_FALSE(fs::exists(home / "Pictures" / user_files[0]));
    EXPECT_EQ(read_file(project.config / "exiftool_config.pl"), "1;");
    EXPECT_EQ(tag_of(input / CARD_FILES[0]), "/media/A/DCIM/100TEST/IMG_0001.jpg");
    EXPECT_EQ(tag_of(input / CARD_FILES[2]), "");
}

TEST_F(ImportMedia, a_full_input_folder_names_the_files_it_could_not_take_and_a_second_import_completes_it) {
    const fs::path card = dir_ / "card";
    std::vector<std::string> stills = make_stills(card / "DCIM", 8, "320x320");
    for (const std::string& name : make_stills(card / "DCIM/SMALL", 3)) stills.push_back("SMALL/" + name);
    std::sort(stills.begin(), stills.end());
    // Out of space in a small tmpfs where one can be mounted; elsewhere, whoever runs the test, past a
    // file-size limit that only the larger stills exceed (ExifTool, which it ends, included).
    test::SmallTmpfs input(input_, 600 << 10);
    std::optional<test::FileSizeLimit> limit;
    if (!input.mounted()) limit.emplace(64 * 1024);
    answer_with({card / "DCIM"}, "No");

    auto result = run_import();
    limit.reset();
    ASSERT_FALSE(result);
    auto reader = open_exiftool();
    ASSERT_TRUE(reader);
    const auto tag = [&](const fs::path& file) {
        return read_tag_text(*reader, file, ORIGINAL_PATH_TAG).value_or("");
    };
    std::size_t told = 0;
    for (const std::string& name : stills) {
        const fs::path original = card / "DCIM" / name;
        const fs::path copy = input_ / "DCIM" / name;
        if (names(result.error(), original)) {
            ++told;
            EXPECT_TRUE(fs::exists(original)) << name;
            EXPECT_FALSE(fs::exists(copy)) << name;
        } else {
            EXPECT_FALSE(fs::exists(original)) << name;
            EXPECT_EQ(tag(copy), original.string()) << name;
        }
    }
    EXPECT_GT(told, 0u);
    EXPECT_LT(told, stills.size());
    EXPECT_EQ(result.error().message(), std::to_string(told) + " of 11 files were not imported");
    // Nothing half-made: every file below the input folder is a whole copy of one of the stills, and the
    // card holds only the originals kept, no temporary file of ExifTool's.
    EXPECT_EQ(files_below(input_).size(), stills.size() - told);
    EXPECT_EQ(files_below(card).size(), told);

    // Space freed: the same card again gives the tree of an import that never ran out of it.
    if (input.mounted()) {
        ASSERT_TRUE(input.resize(16 << 20));
    }
    ASSERT_TRUE(run_import());
    std::vector<std::string> expected;
    for (const std::string& name : stills) expected.push_back("DCIM/" + name);
    EXPECT_EQ(files_below(input_), expected);
    for (const std::string& name : stills)
        EXPECT_EQ(tag(input_ / "DCIM" / name), (card / "DCIM" / name).string()) << name;
    EXPECT_TRUE(files_below(card).empty());
}

// A card ExifTool cannot write back to: full (ExifTool writes the tagged file beside the original before
// replacing it, and there is no room for that), or read-only as a locked card is.
TEST_F(ImportMedia, a_full_or_read_only_card_is_imported_and_every_untagged_original_is_told_and_kept) {
    const fs::path card = dir_ / "card";
    const auto fill = [&card](test::SmallTmpfs&) {
        std::ofstream filler(card / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
        return true;
    };
    const auto lock = [](test::SmallTmpfs& medium) { return medium.make_read_only(); };
    const struct {
        const char* name;
        std::function<bool(test::SmallTmpfs&)> spoil;
    } cases[] = {{"full", fill}, {"read-only", lock}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> stills;
        {
            test::SmallTmpfs medium(card, 4 << 20);
            if (!medium.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
            stills = make_stills(card / "DCIM", 2, "320x320");
            ASSERT_TRUE(c.spoil(medium));
            answer_with({card / "DCIM"}, "No");

            auto result = run_import();
            ASSERT_TRUE(result) << result.error().full_report();
            const std::string warning = warning_text();
            EXPECT_EQ(warning.rfind("2 of 2 files were copied without their original path:\n", 0), 0u)
                << warning;
            for (const std::string& name : stills) {
                EXPECT_NE(warning.find((card / "DCIM" / name).string() + ": the original was kept: "),
                          std::string::npos)
                    << warning;
                EXPECT_TRUE(fs::exists(input_ / "DCIM" / name)) << name;
            }
            EXPECT_EQ(files_below(card / "DCIM"), stills);
        }
        fs::remove_all(input_);
        fs::create_directories(input_);
    }
}

TEST_F(ImportMedia, names_exiftool_cannot_take_are_imported_told_and_their_originals_kept) {
    const fs::path card = dir_ / "card";
    const std::vector<std::string> stills = make_stills(card, 1);
    // Too long for ExifTool's own temporary name beside it; a line break and '$', which cannot be sent.
    const std::string long_name = std::string(247, 'l') + ".jpg";
    const std::string broken = "line\n$x.jpg";
    fs::copy_file(card / stills[0], card / long_name);
    fs::copy_file(card / stills[0], card / broken);
    answer_with({card}, "No");

    auto result = run_import();
    ASSERT_TRUE(result) << result.error().full_report();
    const std::string warning = warning_text();
    EXPECT_EQ(warning.rfind("2 of 3 files were copied without their original path:\n", 0), 0u) << warning;
    EXPECT_NE(warning.find((card / long_name).string() + ": the original was kept: "), std::string::npos)
        << warning;
    // The warning shows the line break as it is.
    EXPECT_NE(warning.find("$x.jpg: the original was kept: "), std::string::npos) << warning;
    for (const std::string& name : {long_name, broken}) {
        EXPECT_TRUE(fs::exists(card / name));
        EXPECT_TRUE(fs::exists(input_ / "card" / name));
    }
    EXPECT_FALSE(fs::exists(card / stills[0]));
    EXPECT_EQ(tag_of(input_ / "card" / stills[0]), (card / stills[0]).string());
}

TEST_F(ImportMedia, a_tag_writer_whose_exiftool_is_killed_gets_a_new_one_and_no_tag_is_lost) {
    const fs::path card = dir_ / "card";
    const std::vector<std::string> stills = make_stills(card, 200);
    answer_with({card}, "No");

    Result<fs::path> result = fail("not run");
    std::thread import([&] { result = run_import(); });
    bool killed = false;
    for (int i = 0; i < 60'000 && !killed; ++i) {
        if (progress_.total() == stills.size() && progress_.position() >= 5) {
            const std::vector<int> pids = test::child_pids();
            killed = !pids.empty() && ::kill(pids.front(), SIGKILL) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    import.join();
    ASSERT_TRUE(killed) << "the import ended before one of its ExifTools could be killed";
    ASSERT_TRUE(result) << result.error().full_report();
    EXPECT_TRUE(files_below(card).empty());  // no original left, and no ExifTool temporary file
    auto reader = open_exiftool();
    ASSERT_TRUE(reader);
    for (const std::string& name : stills)
        EXPECT_EQ(read_tag_text(*reader, input_ / "card" / name, ORIGINAL_PATH_TAG).value_or(""),
                  (card / name).string())
            << name;
}

TEST_F(ImportMedia, an_exiftool_that_ends_in_every_write_leaves_nothing_behind_and_every_file_is_told) {
    struct Case {
        const char* then;  // what the stand-in does after leaving its temporary file, before it ends
        bool copied;       // whether a new ExifTool could be had, so the untagged files were copied
    };
    for (const Case& c : {Case{"", true}, Case{"unlink $0;", false}}) {
        SCOPED_TRACE(c.then);
        TempDir dir;
        const fs::path card = dir / "card";
        const std::vector<std::string> stills = make_stills(card, 3);
        const fs::path input = dir / "INPUT";
        // Only the stand-in ExifTool can be found, so that none is left once it has removed itself.
        auto only_fakes = bin_.only_on_path();
        test::FakeExifTool fake(std::string(R"PERL(
sub answer {
    my $path = $_[-1];
    if ($path =~ m{^/dev/null/}) { ready(); return; }
    open(my $fh, '>', $path . '_exiftool_tmp') or die; print $fh 'half'; close $fh;
    )PERL") + c.then + R"PERL(
    kill 'KILL', $$;
}
)PERL");
        answer_with({card}, "No");
        auto result = import_media(input, false, progress_);
        // Copied without the tag, the files are imported and told in the warning; not copied, they fail
        // the import.
        ASSERT_EQ(!result, !c.copied);
        EXPECT_EQ(files_below(card), stills);  // every original kept, no temporary file left
        const std::string warning = warning_text();
        for (const std::string& name : stills) {
            if (c.copied) {
                EXPECT_NE(
                    warning.find((card / name).string() + ": the original was kept: ExifTool ended twice"),
                    std::string::npos)
                    << warning;
            } else {
                EXPECT_TRUE(names(result.error(), card / name)) << result.error().full_report();
            }
            EXPECT_EQ(fs::exists(input / "card" / name), c.copied) << name;
        }
        if (!c.copied) {
            EXPECT_EQ(result.error().message(), "3 of 3 files were not imported");
        }
        EXPECT_TRUE(test::child_pids().empty());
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

    auto copy = copy_into_input(file, progress, {card / "DCIM"}, dir / "in");
    ASSERT_TRUE(copy);
    EXPECT_EQ(progress.label(), "copied clip.bin as clip (2).bin");
    EXPECT_EQ(progress.position(), 1u);

    // The copy changes between the copy and the check (same size): the original must stay.
    dir.write_file("in/DCIM/clip (2).bin", "original BYTES");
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
