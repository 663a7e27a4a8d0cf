#include "update/dependency_probe.hpp"

#include <gtest/gtest.h>

#include "support/fake_bin.hpp"
#include "support/fake_task.hpp"

namespace lumo::test {
namespace {

// Every check runs whatever the earlier ones found; only the first missing program is offered. While an
// install of an earlier run still runs, none is: the user is told instead, and only when a program is missing
// is the temporary folder looked at.
TEST(DependencyProbe, OffersOneInstallForTheFirstMissingProgram) {
    // A row reads from answers to outcome: {true, false, true, false} means ExifTool alone is
    // missing and no install is running, so one ExifTool task is queued and "installing" is asked
    // as a fourth question.
    struct Case {
        bool ffmpeg, exiftool, imagemagick;
        bool installing;
        std::vector<std::string> queued;
        std::vector<std::string> asked_after;  // beyond the three checks
        int told;
    };
    const Case cases[] = {
        {true, true, true, false, {}, {}, 0},
        {false, false, false, false, {"Install FFmpeg"}, {"installing"}, 0},
        {false, true, true, false, {"Install FFmpeg"}, {"installing"}, 0},
        {true, false, false, false, {"Install ExifTool"}, {"installing"}, 0},
        {true, false, true, false, {"Install ExifTool"}, {"installing"}, 0},
        {true, true, false, false, {"Install ImageMagick"}, {"installing"}, 0},
        {true, true, true, true, {}, {}, 0},
        {false, false, false, true, {}, {"installing"}, 1},
        {true, false, true, true, {}, {"installing"}, 1},
        {true, true, false, true, {}, {"installing"}, 1},
    };
    // The install factories hold this by reference, so it has to outlive each probe made in the
    // loop.
    auto gate = std::make_shared<Gate>();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ffmpeg << c.exiftool << c.imagemagick << c.installing);
        std::vector<std::string> asked;
        // The name and answer are copied into the returned lambda, which is called after this one
        // has returned; the list is shared by reference so that the order across checks is kept.
        auto check = [&asked](std::string name, bool answer) {
            return [&asked, name, answer] {
                asked.push_back(name);
                return answer;
            };
        };
        // A factory makes its task when the probe calls it, so a row's queue shows which factory
        // was chosen.
        auto install = [&gate](std::string name) {
            return [&gate, name] { return make_fake({name}, gate); };
        };
        int told = 0;
        AppState state;
        probe_dependencies(state,
                           {check("ffmpeg", c.ffmpeg), check("exiftool", c.exiftool),
                            check("imagemagick", c.imagemagick), check("installing", c.installing)},
                           {install("Install FFmpeg"), install("Install ExifTool"),
                            install("Install ImageMagick"), [&told] { ++told; }});
        std::vector<std::string> queued;
        for (const auto& task : state.tasks) queued.emplace_back(task->name());
        EXPECT_EQ(queued, c.queued);
        std::vector<std::string> expected_asks = {"ffmpeg", "exiftool", "imagemagick"};
        // The three checks are expected in every row, even when the first already fails; with
        // everything present nothing is added, so a needless look for a running install would fail
        // the comparison.
        expected_asks.insert(expected_asks.end(), c.asked_after.begin(), c.asked_after.end());
        EXPECT_EQ(asked, expected_asks);
        EXPECT_EQ(told, c.told);
    }
}

TEST(DependencyProbe, FfmpegIsPresentOnlyWhenItRunsAndEndsWithZero) {
    struct Case {
        std::optional<std::string> script;  // none: no ffmpeg to be found
        bool present;
    };
    const Case cases[] = {{"exit 0\n", true}, {"err nope\nexit 1\n", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        FakeBin bin;
        // Held in a variable so that the narrowed PATH lasts through the check; the row without a
        // script then cannot find an ffmpeg of the host.
        auto path = bin.only_on_path();
        if (c.script) bin.add("ffmpeg", *c.script);
        EXPECT_EQ(ffmpeg_is_present(), c.present) << c.script.value_or("(none)");
        if (c.script) {
            EXPECT_EQ(bin.calls("ffmpeg"), (std::vector<std::vector<std::string>>{{"-version"}}));
        }
    }
}

}  // namespace
}  // namespace lumo::test
