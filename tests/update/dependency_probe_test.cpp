#include "update/dependency_probe.hpp"

#include <gtest/gtest.h>

#include "support/fake_bin.hpp"
#include "support/fake_task.hpp"

namespace lumo::test {
namespace {

// Every check runs whatever the earlier ones found; only the first missing program is offered.
TEST(DependencyProbe, OffersOneInstallForTheFirstMissingProgram) {
    struct Case {
        bool ffmpeg, exiftool, imagemagick;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {true, true, true, {}},
        {false, false, false, {"Install FFmpeg"}},
        {false, true, true, {"Install FFmpeg"}},
        {true, false, false, {"Install ExifTool"}},
        {true, false, true, {"Install ExifTool"}},
        {true, true, false, {"Install ImageMagick"}},
    };
    auto gate = std::make_shared<Gate>();
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        auto check = [&asked](std::string name, bool present) {
            return [&asked, name, present] {
                asked.push_back(name);
                return present;
            };
        };
        auto install = [&gate](std::string name) {
            return [&gate, name] { return make_fake({name}, gate); };
        };
        AppState state;
        probe_dependencies(
            state,
            {check("ffmpeg", c.ffmpeg), check("exiftool", c.exiftool), check("imagemagick", c.imagemagick)},
            {install("Install FFmpeg"), install("Install ExifTool"), install("Install ImageMagick")});
        std::vector<std::string> queued;
        for (const auto& task : state.tasks) queued.emplace_back(task->name());
        EXPECT_EQ(queued, c.queued) << c.ffmpeg << c.exiftool << c.imagemagick;
        EXPECT_EQ(asked, (std::vector<std::string>{"ffmpeg", "exiftool", "imagemagick"}));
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
