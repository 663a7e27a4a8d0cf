// The processing task as the program runs it, when something besides the files fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pipeline/process_new_files.hpp"
#include "support/headless_program.hpp"
#include "support/media_files.hpp"
#include "support/paths.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_user_dirs.hpp"
#include "tasks/catalogue.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// With the configuration folder full, no file moves (its facts could not be kept), and the user is told
// of every file left in the input folder and of the put-back that failed, not of one in place of the other.
TEST(ProcessingTask, AFullConfigurationFolderTellsTheFilesLeftBesideThePutBackError) {
    test::TempUserDirs dirs;
    const char* path = std::getenv("PATH");
    dirs.set_env("PATH", test::exe_dir().string() + ":" + (path ? path : ""));
    test::SmallTmpfs config(dirs.config_dir(), 128 * 1024);
    if (!config.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const fs::path input = dirs.data_home() / "Quorvell" / "Lumo" / "data" / "INPUT";
    fs::create_directories(input);
    std::vector<fs::path> stills;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        stills.push_back(input / name);
        test::run_tool("convert", {"-size", "8x8", "xc:gray", stills.back().string()});
        test::write_tags(stills.back(),
                         {"-Make=Lumo", "-Model=Cam1", "-DateTimeOriginal=2023:05:01 12:00:00"});
    }
    test::HeadlessProgram program;
    ASSERT_TRUE(program.told().empty());
    ASSERT_EQ(program.state().new_files.view().size(), 2u);
    config.fill();

    program.run(new_process_input_files_task());
    // The rescans that follow cannot put their listings back either, and say so in reports of their own.
    const auto report = std::find_if(
        program.told().begin(), program.told().end(),
        [](const FailureReport& r) { return r.text.find("process new files") != std::string::npos; });
    ASSERT_NE(report, program.told().end());
    const std::string& told = report->text;
    EXPECT_NE(told.find("2 of 2 files " + std::string(FILES_NOT_PROCESSED)), std::string::npos) << told;
    for (const fs::path& still : stills) {
        EXPECT_NE(told.find(still.string() + ": "), std::string::npos) << told;
        EXPECT_TRUE(fs::exists(still));
    }
    // Each file's reason, then the put-back's own.
    EXPECT_EQ(count_of(told, "No space left on device"), 3u) << told;
}

}  // namespace
}  // namespace lumo
