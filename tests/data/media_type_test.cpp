#include <gtest/gtest.h>

#include "data/media_type.hpp"
#include "platform/process.hpp"
#include "support/child_processes.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo {
namespace {

namespace fs = std::filesystem;

TEST(ReadMediaType, OneShotExifToolGivesThePartBeforeTheSlash) {
    test::TempDir dir("lumo-media-type-");
    // Named like an option: the path must reach ExifTool as a file, never as "-if".
    const fs::path odd = dir / "-if.jpg";
    platform::ProcessRequest convert;
    convert.program = "convert";
    convert.args = {"-size", "8x8", "xc:red", odd.string()};
    const auto made = platform::run_and_wait(convert);
    ASSERT_TRUE(made && made->status.success());
    const fs::path text = dir.write_file("notes.txt", "just words\n");

    EXPECT_EQ(read_media_type(odd), "image");
    EXPECT_EQ(read_media_type(text), "text");
    // ExifTool prints nothing for a file it cannot read: an empty text, so no level.
    EXPECT_EQ(read_media_type(dir / "no such file.mp4"), "");
    {
        const test::TempDir empty("lumo-no-exiftool-");
        test::ScopedEnv path("PATH", empty.path().string());
        EXPECT_EQ(read_media_type(odd), UNIDENTIFIED_FILE_TYPE);
    }
    EXPECT_TRUE(test::child_pids().empty());
}

}  // namespace
}  // namespace lumo
