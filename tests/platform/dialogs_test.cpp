/*
 * Drives the desktop dialogs with a fake zenity placed first on PATH, so no window opens. Each
 * test scripts what zenity prints and how it exits, calls a dialog function, then checks both the
 * returned value and the exact arguments the fake recorded. Message dialogs, pickers and the crash
 * dialog go through this route; the last test feeds split_picked directly with raw output. The
 * fixture names a display, because without one the dialogs fall back to stderr and the fake is not
 * run.
 */
#include "platform/dialogs.hpp"

#include <gtest/gtest.h>

#include "app/crash_dialog.hpp"
#include "support/fake_bin.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using test::FakeBin;
using test::ScopedEnv;

class DialogTest : public ::testing::Test {
protected:
    // Must stay above path: members are initialised in declaration order, and path is built from
    // bin.
    FakeBin bin;
    // Only DISPLAY is named and WAYLAND_DISPLAY is unset, so a test that takes DISPLAY away really
    // has no display, even when run from a Wayland session.
    ScopedEnv env = [] {
        ScopedEnv display("DISPLAY", ":99");
        display.set("WAYLAND_DISPLAY", std::nullopt);
        return display;
    }();
    ScopedEnv path = bin.prepend_to_path();

    // Uses EXPECT rather than ASSERT because ASSERT macros need a function returning void. The
    // size is therefore checked again before calls[0], and a dialog that never ran zenity fails
    // the test instead of reading past the end.
    std::vector<std::string> only_call() {
        auto calls = bin.calls("zenity");
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? std::vector<std::string>{} : calls[0];
    }
};

TEST_F(DialogTest, crash_dialog_is_an_error_box_with_the_description_below_its_intro) {
    bin.add("zenity", "exit 0\n");
    crash_dialog("src/worker.cpp:12:5\nthe list was empty");
    EXPECT_EQ(only_call(), (std::vector<std::string>{
                               "--error", "--no-markup", "--title=Program has crashed",
                               "--text=an error occurred:\nsrc/worker.cpp:12:5\nthe list was empty"}));
}

TEST_F(DialogTest, outside_text_stays_one_argument_and_is_never_markup) {
    bin.add("zenity", "exit 0\n");
    // Passed as a separate argument, this title would be read as an option of zenity. Joined to
    // "--title=" it is only a value, and the same holds for the line "--extra-button=Evil" inside
    // the text.
    const std::string title = "--help";
    const std::string text = "<b>$(rm -rf ~)</b> & \"quoted\"\n--extra-button=Evil";
    EXPECT_EQ(message_dialog(DialogLevel::Info, DialogButtons::Ok, title, text), DialogAnswer::Ok);
    EXPECT_EQ(only_call(),
              (std::vector<std::string>{"--info", "--no-markup", "--title=" + title, "--text=" + text}));
}

struct QuestionCase {
    DialogButtons buttons;
    const char* script;  // what the user did, as zenity reports it
    DialogAnswer expected;
};

class QuestionTable : public DialogTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTable, answer_follows_the_button_clicked_and_closing_is_no_or_cancel) {
    const QuestionCase& c = GetParam();
    bin.add("zenity", c.script);
    EXPECT_EQ(message_dialog(DialogLevel::Info, c.buttons, "Import Files", "Keep originals after import?"),
              c.expected)
        << c.script;
    std::vector<std::string> args = only_call();
    for (const std::string& arg : args) EXPECT_TRUE(arg.starts_with("--")) << arg;
    auto has = [&](const std::string& arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
    EXPECT_TRUE(has("--question"));
    EXPECT_TRUE(has("--no-markup"));
    EXPECT_TRUE(has("--title=Import Files"));
    EXPECT_TRUE(has("--text=Keep originals after import?"));
    // Compares two truths, so the Cancel button must be there for YesNoCancel and must be absent
    // for YesNo.
    EXPECT_EQ(has("--extra-button=Cancel"), c.buttons == DialogButtons::YesNoCancel);
}

// A printed label decides before the exit status does: "out Yes" with exit 1 is Yes, while exit 1
// alone means the window was closed. Closing gives No for YesNo and Cancel for YesNoCancel, and an
// unknown label such as Maybe counts as closing too. The names end in the row's index, case_0 to
// case_11, as test names allow no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionTable,
    ::testing::Values(QuestionCase{DialogButtons::YesNo, "out Yes\nexit 1\n", DialogAnswer::Yes},
                      QuestionCase{DialogButtons::YesNo, "out No\nexit 1\n", DialogAnswer::No},
                      QuestionCase{DialogButtons::YesNo, "exit 1\n", DialogAnswer::No},    // window closed
                      QuestionCase{DialogButtons::YesNo, "exit 255\n", DialogAnswer::No},  // zenity's -1
                      QuestionCase{DialogButtons::YesNo, "exit 5\n", DialogAnswer::No},    // timed out
                      QuestionCase{DialogButtons::YesNo, "exit 0\n", DialogAnswer::Yes},  // a plain OK button
                      QuestionCase{DialogButtons::YesNoCancel, "out Yes\nexit 1\n", DialogAnswer::Yes},
                      QuestionCase{DialogButtons::YesNoCancel, "out No\nexit 1\n", DialogAnswer::No},
                      QuestionCase{DialogButtons::YesNoCancel, "out Cancel\nexit 1\n", DialogAnswer::Cancel},
                      QuestionCase{DialogButtons::YesNoCancel, "exit 1\n", DialogAnswer::Cancel},
                      QuestionCase{DialogButtons::YesNoCancel, "exit 255\n", DialogAnswer::Cancel},
                      QuestionCase{DialogButtons::YesNoCancel, "out Maybe\nexit 1\n", DialogAnswer::Cancel}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST_F(DialogTest, without_a_display_or_zenity_the_dialog_is_printed_and_counts_as_closed) {
    bin.add("zenity", "out Yes\nexit 1\n");
    struct Setting {
        const char* what;
        std::optional<std::string> display;
        bool zenity_on_path;
        const char* zenity_script;
    };
    // With no display the script would answer Yes, so getting Cancel shows that zenity was not
    // asked. In the last row zenity does run, and its exit 1 alone would look like a closed
    // window; the text on stderr shows the failure was noticed.
    for (const Setting& s : {Setting{"no display named", std::nullopt, true, "out Yes\nexit 1\n"},
                             Setting{"zenity missing", ":99", false, ""},
                             Setting{"display cannot be opened", ":99", true,
                                     "err (zenity:1): Gtk-WARNING **: cannot open display: :99\nexit 1\n"}}) {
        bin.add("zenity", s.zenity_script);
        ScopedEnv display("DISPLAY", s.display);
        // Declared outside the if so that the replaced PATH lasts for both dialogs of this pass.
        std::optional<ScopedEnv> only;
        if (!s.zenity_on_path) {
            FakeBin empty;
            only.emplace(empty.only_on_path());
        }
        ::testing::internal::CaptureStderr();
        DialogAnswer answer = message_dialog(DialogLevel::Info, DialogButtons::YesNoCancel, "Import Files",
                                             "Ready to import 3 files");
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, DialogAnswer::Cancel) << s.what;
        EXPECT_NE(printed.find("Import Files\nReady to import 3 files\n"), std::string::npos)
            << s.what << printed;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(pick_files("import files").empty()) << s.what;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("import files"), std::string::npos) << s.what;
    }
    // Only the dialog that had a display reached zenity.
    EXPECT_EQ(bin.calls("zenity").size(), 2u);
}

TEST_F(DialogTest, picking_several_files_gives_every_path_in_order) {
    bin.add("zenity", "out /media/card/DCIM/IMG 0001.JPG|//|/home/u/odd\\nname|//|/home/u/c.mov\n");
    // The start folder is given without a trailing slash and must reach zenity with one, as
    // "--filename=/media/card/".
    auto picked = pick_files("import files", "/media/card");
    EXPECT_EQ(picked,
              (std::vector<fs::path>{"/media/card/DCIM/IMG 0001.JPG", "/home/u/odd\nname", "/home/u/c.mov"}));
    EXPECT_EQ(only_call(), (std::vector<std::string>{"--file-selection", "--multiple", "--separator=|//|",
                                                     "--title=import files", "--filename=/media/card/"}));
}

TEST_F(DialogTest, picking_several_folders_and_one_folder) {
    bin.add("zenity", "out /media/card/DCIM|//|/media/other card\n");
    EXPECT_EQ(pick_folders("import from folders"),
              (std::vector<fs::path>{"/media/card/DCIM", "/media/other card"}));
    bin.add("zenity", "out /home/u/new output\n");
    EXPECT_EQ(pick_folder("new output folder"), fs::path("/home/u/new output"));
    bin.add("zenity", "out /home/u/input\n");
    // This start folder already ends in a slash, which must not be doubled.
    EXPECT_EQ(pick_folder("new input folder", "/home/u/old input/"), fs::path("/home/u/input"));
    // The recorded calls add up although the script was replaced between them, so all three are
    // compared here. Only the picker for several folders passes --multiple and a separator.
    auto calls = bin.calls("zenity");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--file-selection", "--directory", "--multiple",
                                                  "--separator=|//|", "--title=import from folders"}));
    EXPECT_EQ(calls[1],
              (std::vector<std::string>{"--file-selection", "--directory", "--title=new output folder"}));
    EXPECT_EQ(calls[2],
              (std::vector<std::string>{"--file-selection", "--directory", "--title=new input folder",
                                        "--filename=/home/u/old input/"}));
}

TEST_F(DialogTest, a_cancelled_picker_gives_nothing) {
    // Here the exit status outranks the output, unlike in a question: a path printed with exit 1
    // is dropped. Exit 0 with nothing printed also gives no path, rather than an empty one.
    for (const char* script :
         {"exit 1\n", "exit 5\n", "exit 255\n", "out /printed/anyway\nexit 1\n", "exit 0\n"}) {
        bin.add("zenity", script);
        EXPECT_TRUE(pick_files("import files").empty()) << script;
        EXPECT_TRUE(pick_folders("import from folders").empty()) << script;
        EXPECT_EQ(pick_folder("new output folder"), std::nullopt) << script;
    }
}

TEST(SplitPicked, separates_paths_whatever_their_names_hold) {
    struct Case {
        std::string output;
        std::vector<fs::path> expected;
    };
    // Only one final line break is zenity's own, so "/c\n\n" yields "/c\n". A single bar, or "/|"
    // within a name, does not split; only the whole "|//|" does. Empty output and a lone line
    // break give an empty list, not a list with one empty path.
    for (const Case& c : std::vector<Case>{
             {"/a\n", {"/a"}},
             {"/|//|/a\n", {"/", "/a"}},                          // the root next to a separator
             {"/a|b|//|/c\n\n", {"/a|b", "/c\n"}},                // a name ending in a line break
             {"/x y/|z|//|/q|//|/r\n", {"/x y/|z", "/q", "/r"}},  // bars and blanks in names
             {"", {}},
             {"\n", {}},
         })
        EXPECT_EQ(split_picked(c.output), c.expected) << c.output;
}

}  // namespace
}  // namespace lumo::platform
