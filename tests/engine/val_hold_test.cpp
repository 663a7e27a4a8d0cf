/*
 * Exercises a slot that lends its value to one task at a time and, when the value is put back,
 * also stores it as JSON in the configuration folder. The tests drive take, put_back and
 * release_if_orphaned, then compare the slot's state, the error text and the bytes on disk. A file
 * gets there in two ways: put_back writes it, or prepare_held_file writes it beforehand and
 * put_back receives the resulting HeldFile. Tests that put values back create TempUserDirs first,
 * because the folder is resolved from environment variables.
 */
#include "engine/val_hold.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/held_file_read.hpp"
#include "platform/project_dirs.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "timeline/save_location_options.hpp"

namespace lumo {
namespace {

using Path = std::filesystem::path;
using Paths = std::vector<Path>;

// Folds availability, value and holder into one string so that a case compares the whole state at
// once: "/v" taken by 7 gives "Held(/v) by 7". The holder is appended whatever the availability
// says, so a free slot that kept its holder would read "Free(/v) by 7" and fail.
std::string describe(const ValHold<Path>& slot) {
    std::string text = slot.is_available() ? "Free(" : "Held(";
    text += slot.view().string() + ")";
    if (slot.holder()) text += " by " + std::to_string(*slot.holder());
    return text;
}

TEST(ValHold, Transitions) {
    test::TempUserDirs dirs;
    struct Case {
        std::string name;
        std::function<void(ValHold<Path>&)> before;        // brings the slot "/v" into the case's state
        std::function<std::string(ValHold<Path>&)> event;  // "" for success, else the error message
        std::string answer;
        std::string after;
    };
    // A failed ASSERT leaves only this lambda, so the case would still go on to its event.
    auto held_by_7 = [](ValHold<Path>& slot) { ASSERT_TRUE(slot.take(7)); };
    auto nothing = [](ValHold<Path>&) {};
    // Success becomes "", but only if the value handed out is "/v"; another value gives a "took
    // ..." text that matches no expected answer.
    auto take = [](TaskId holder) {
        return [holder](ValHold<Path>& slot) {
            auto taken = slot.take(holder);
            if (!taken) return taken.error().message();
            return taken->string() == "/v" ? std::string() : "took " + taken->string();
        };
    };
    // Puts back "/w", not the "/v" the slot starts with, so the state afterwards tells a stored
    // value, "Free(/w)", from a refused one, "Free(/v)".
    auto put_back = [](ValHold<Path>& slot) {
        Status put = slot.put_back("/w", "input_folder");
        return put ? std::string() : put.error().message();
    };
    // The list is captured by value because the returned closure outlives the parameter. The call
    // reports nothing, so only the state afterwards can fail such a case.
    auto release = [](TaskIds live) {
        return [live](ValHold<Path>& slot) {
            slot.release_if_orphaned(live);
            return std::string();
        };
    };
    // The large id is 2^64 - 2: printed through a signed 64-bit type it would read -2.
    const Case cases[] = {
        {"take a free value", nothing, take(42), "", "Held(/v) by 42"},
        {"take a held value", held_by_7, take(42), "The value is being used by: tasl:7", "Held(/v) by 7"},
        {"take names the full id", [](ValHold<Path>& s) { ASSERT_TRUE(s.take(18446744073709551614ull)); },
         take(1), "The value is being used by: tasl:18446744073709551614",
         "Held(/v) by 18446744073709551614"},
        {"put back into a held slot, whoever holds it", held_by_7, put_back, "", "Free(/w)"},
        {"put back into a free slot", nothing, put_back, "value is already populated", "Free(/v)"},
        {"release an orphan", held_by_7, release({1, 2}), "", "Free(/v)"},
        {"release a listed holder", held_by_7, release({7}), "", "Held(/v) by 7"},
        {"release a free slot", nothing, release({}), "", "Free(/v)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValHold<Path> slot("/v");
        c.before(slot);
        // The event changes the slot, so it has to run before the state is described.
        EXPECT_EQ(c.event(slot), c.answer);
        EXPECT_EQ(describe(slot), c.after);
    }
}

// Edits through the pointer land in the slot itself, so the value task 3 takes already has
// popup_open set. While the value is out the pointer is null, so callers must test it on each use.
TEST(ValHold, EditsOnlyAFreeValue) {
    ValHold<SaveLocationOptions> options;
    ASSERT_NE(options.edit_if_free(), nullptr);
    options.edit_if_free()->popup_open = true;
    auto taken = options.take(3);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->popup_open);
    EXPECT_EQ(options.edit_if_free(), nullptr);
    EXPECT_TRUE(options.view().popup_open);  // the copy made at take
}

// The refusal protects only the slot: the file ends up with "/given" while the slot keeps "/kept".
// A failed put_back therefore does not mean that nothing was written.
TEST(ValHold, PutBackIntoAFreeSlotStillWritesTheFile) {
    test::TempUserDirs dirs;
    ValHold<Path> slot("/kept");
    EXPECT_FALSE(slot.put_back("/given", "output_folder"));
    EXPECT_EQ(test::read_file(dirs.config_dir() / "output_folder.json"), "\"/given\"");
    EXPECT_EQ(slot.view(), "/kept");
}

// A file that cannot be written must not cost the value: it goes back into its slot and the write's
// error is reported after, whether the file was written by the put-back or beforehand by a worker.
TEST(ValHold, FailedWriteStillPutsTheValueBack) {
    test::TempUserDirs dirs;
    // Only the parent is created; a regular file then takes the folder's own name. Every path
    // below it fails with ENOTDIR, even for root, whom permission bits would not stop.
    std::filesystem::create_directories(dirs.config_dir().parent_path());
    std::ofstream(dirs.config_dir()) << "a file where the configuration folder belongs";

    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "file prepared by a worker" : "file written by the put-back");
        ValHold<Paths> slot(Paths{"/old"});
        ASSERT_TRUE(slot.take(5));
        const Paths value{"/a", "/b"};
        // In the prepared round the write fails on the worker's thread, and the error travels
        // inside the HeldFile until put_back reports it. get() waits for the worker, so capturing
        // value by reference is sound.
        Status put = prepared
                         ? slot.put_back(value, "new_files",
                                         std::async(std::launch::async, [&] { return prepare_held_file(value); }).get())
                         : slot.put_back(value, "new_files");
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().message(), errno_text(ENOTDIR));
        EXPECT_TRUE(slot.is_available());
        EXPECT_EQ(slot.view(), value);
    }
}

// Files prepared by workers are renamed into place at the put-back: a reader never finds the file
// half-written, the last value put back is the one it holds, and no prepared file is left behind.
TEST(ValHold, FileIsWholeAfterManyQuickPutBacks) {
    test::TempUserDirs dirs;
    const Path file = dirs.config_dir() / "new_files.json";
    // Round n yields n * 300 paths: 300 in round 1, 12000 in round 40. A complete file of any
    // round thus has a length divisible by 300, which is what the reader checks.
    auto value_of = [](int round) {
        Paths paths;
        for (int i = 0; i < round * 300; ++i) paths.push_back("/in/clip_" + std::to_string(i) + ".mp4");
        return paths;
    };

    std::atomic<bool> done{false};
    std::atomic<int> whole_reads{0};
    // Needs no lock: the reader thread alone appends, and the main thread looks only after join().
    std::vector<std::string> broken;
    std::thread reader([&] {
        while (!done.load()) {
            std::ifstream in(file, std::ios::binary);
            // Until the first put-back there is no file, so a failed open is not counted as a
            // broken read.
            if (!in) continue;
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // With false as the last argument a syntax error gives a discarded value instead of an
            // exception, which would end the whole program if it left the thread.
            const auto json = nlohmann::json::parse(text, nullptr, false);
            if (json.is_discarded() || !json.is_array() || json.size() % 300 != 0) {
                broken.push_back(text.substr(0, 80));
            } else {
                ++whole_reads;
            }
        }
    });

    ValHold<Paths> slot;
    constexpr int ROUNDS = 40;
    for (int round = 1; round <= ROUNDS; ++round) {
        const Paths value = value_of(round);
        HeldFile prepared = std::async(std::launch::async, [&] { return prepare_held_file(value); }).get();
        ASSERT_TRUE(slot.take(static_cast<TaskId>(round)));
        ASSERT_TRUE(slot.put_back(value, "new_files", std::move(prepared)));
    }
    // Has to come before join(), since the reader loops until it sees the flag.
    done.store(true);
    reader.join();

    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(broken.empty()) << broken.size() << " broken reads, the first: " << broken.front();
    // Without this the test could pass although the reader never once opened the file.
    EXPECT_GT(whole_reads.load(), 0);
    EXPECT_EQ(test::read_file(file), to_held_json(value_of(ROUNDS))->dump(2));
    // Iteration order is unspecified, but a single name is expected, so no sorting is needed; a
    // leftover prepared file would show up as a second one.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dirs.config_dir()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"new_files.json"}));
}

// The order of the put-backs decides, not the order in which the workers wrote.
TEST(ValHold, LastPutBackWinsWhateverWasWrittenFirst) {
    test::TempUserDirs dirs;
    ValHold<Path> slot;
    // prepare_held_file gets a value but no key; the key comes with put_back. Two prepared files
    // for the same key can therefore wait side by side.
    HeldFile first = prepare_held_file(Path("/first"));
    HeldFile second = prepare_held_file(Path("/second"));
    ASSERT_TRUE(slot.take(1));
    ASSERT_TRUE(slot.put_back("/second", "input_folder", std::move(second)));
    ASSERT_TRUE(slot.take(2));
    ASSERT_TRUE(slot.put_back("/first", "input_folder", std::move(first)));
    EXPECT_EQ(test::read_file(dirs.config_dir() / "input_folder.json"), "\"/first\"");
}

// Both variables must go, because HOME is the fallback when XDG_DATA_HOME is unset. The write then
// has no target, yet the slot still becomes free with the new value.
TEST(ValHold, WithoutAnApplicationDataFolderTheValueStillGoesBack) {
    test::TempUserDirs dirs;
    dirs.set_env("XDG_DATA_HOME", std::nullopt);
    dirs.set_env("HOME", std::nullopt);
    EXPECT_EQ(project_dirs().error().message(), PROJECT_DIRS_ERROR);

    ValHold<Path> slot("/old");
    ASSERT_TRUE(slot.take(5));
    Status put = slot.put_back("/new", "input_folder");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().message(), PROJECT_DIRS_ERROR);
    EXPECT_EQ(describe(slot), "Free(/new)");
}

TEST(ProjectDirs, FoldersUnderTheLocalApplicationData) {
    test::TempUserDirs dirs;
    auto found = project_dirs();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->config_dir, dirs.data_home() / "Quorvell" / "Lumo" / "config");
    EXPECT_EQ(found->data_dir, dirs.data_home() / "Quorvell" / "Lumo" / "data");
    EXPECT_EQ(found->cache_dir, dirs.data_home() / "Quorvell" / "Lumo" / "cache");
    EXPECT_FALSE(std::filesystem::exists(found->config_dir));  // nothing is made by asking

    // With XDG_DATA_HOME unset the base becomes .local/share below the home folder.
    dirs.set_env("XDG_DATA_HOME", std::nullopt);
    ASSERT_TRUE(project_dirs());
    EXPECT_EQ(project_dirs()->cache_dir, dirs.home() / ".local" / "share" / "Quorvell" / "Lumo" / "cache");
}

// The files are written byte for byte: two blanks a level, no final line break.
TEST(HeldFiles, ExactText) {
    test::TempUserDirs dirs;
    struct Case {
        std::string name;
        std::function<Status()> put;
        std::string key;
        std::string text;
    };
    // Arguments are captured by value since the closures are stored in the table and run later.
    // The take comes first because put_back on a free slot returns an error, which would fail the
    // case.
    auto put_path = [](Path value, std::string key) {
        return [value, key] {
            ValHold<Path> slot;
            (void)slot.take(1);
            return slot.put_back(value, key);
        };
    };
    auto put_paths = [](Paths value) {
        return [value] {
            ValHold<Paths> slot;
            (void)slot.take(1);
            return slot.put_back(value, "unsorted_files");
        };
    };
    // The options keep the order popup_open, file_type, date and so on, which a map sorted by name
    // would not give. The byte FF is stored as the replacement character EF BF BD, so such a path
    // does not survive the file unchanged. Its literal is split before "b" because b is a hex
    // digit and would extend the escape.
    const Case cases[] = {
        {"start sort options",
         [] {
             ValHold<SaveLocationOptions> slot;
             (void)slot.take(1);
             return slot.put_back(SaveLocationOptions{}, "save_location_options");
         },
         "save_location_options",
         "{\n  \"popup_open\": false,\n  \"file_type\": true,\n  \"date\": true,\n  \"scene\": true,\n"
         "  \"take\": true,\n  \"device\": true\n}"},
        {"empty path", put_path("", "input_folder"), "input_folder", "\"\""},
        {"escapes and non-ASCII", put_path("C:\\media\\Ä \"x\"\t", "output_folder"), "output_folder",
         "\"C:\\\\media\\\\Ä \\\"x\\\"\\t\""},
        {"bytes that are not UTF-8",
         put_path("/in/a\xFF"
                  "b",
                  "unsorted_folder"),
         "unsorted_folder",
         "\"/in/a\xEF\xBF\xBD"
         "b\""},
        {"empty list", put_paths({}), "unsorted_files", "[]"},
        {"one path", put_paths({"D:\\clip.mp4"}), "unsorted_files", "[\n  \"D:\\\\clip.mp4\"\n]"},
        {"two paths, in order", put_paths({"/b", "/a"}), "unsorted_files", "[\n  \"/b\",\n  \"/a\"\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.put());
        EXPECT_EQ(test::read_file(dirs.config_dir() / (c.key + ".json")), c.text);
    }
}

// What stands at a key's name instead of its file (a FIFO, a link to a file elsewhere or to a device, a
// link to nothing) never stalls the program nor is read or written through: reading it back is refused
// with the reason and the name, and a put-back replaces it with the value's own file.
TEST(HeldFiles, WhatIsNoRegularFileAtAKeysNameIsRefusedWhenReadAndReplacedWhenWritten) {
    test::TempUserDirs dirs;
    const Path file = dirs.config_dir() / "new_files.json";
    const Path elsewhere = dirs.root() / "elsewhere.json";
    struct Case {
        std::string name;
        std::function<void()> make;
    };
    // Each entry would go wrong differently if it were simply opened: a FIFO without a writer
    // blocks the reader, /dev/zero never ends, and writing through a dangling link creates its
    // target.
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"link to a file elsewhere", [&] { std::filesystem::create_symlink(elsewhere, file); }},
        {"link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"link to nothing", [&] { std::filesystem::create_symlink(dirs.root() / "nothing.json", file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and does not follow it, so clearing the previous case
        // leaves the target alone.
        std::filesystem::remove_all(dirs.config_dir());
        std::filesystem::create_directories(dirs.config_dir());
        { std::ofstream(elsewhere) << "[\"the user's\"]"; }
        c.make();

        // The read has to precede the put-back, which turns the entry into a regular file.
        const auto read = read_held_file_text("new_files");
        ASSERT_FALSE(read);
        const std::string report = read.error().full_report();
        EXPECT_NE(report.find("not a regular file"), std::string::npos) << report;
        EXPECT_NE(report.find(file.string()), std::string::npos) << report;

        ValHold<Paths> slot;
        ASSERT_TRUE(slot.take(1));
        ASSERT_TRUE(slot.put_back({"/a"}, "new_files"));
        // symlink_status looks at the entry itself; plain status would follow a link and accept
        // one that leads to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(test::read_file(file), "[\n  \"/a\"\n]");
        EXPECT_EQ(test::read_file(elsewhere), "[\"the user's\"]");
        EXPECT_FALSE(std::filesystem::exists(dirs.root() / "nothing.json"));
    }
}

}  // namespace
}  // namespace lumo
