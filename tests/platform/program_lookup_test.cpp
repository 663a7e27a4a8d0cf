#include "platform/program_lookup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/paths.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the test body in `folder` as the current folder and comes back.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

fs::path make_program(const TempDir& tmp, const fs::path& relative) {
    fs::path file = tmp.write_file(relative, "#!/bin/sh\nexit 0\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

struct LookupCase {
    const char* what;
    // Programs made, relative to the temporary folder; "!" in front makes a non-executable file and
    // "/" at the end a folder.
    std::vector<std::string> made;
    // The own folder and the PATH entries, relative to the temporary folder unless starting with '@'
    // (taken literally).
    std::string own;
    std::vector<std::string> path_entries;
    // The expected find, relative to the temporary folder; empty for "not found".
    std::string expected;
};

class LookupTable : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTable, finds_the_first_executable_in_order) {
    const LookupCase& c = GetParam();
    TempDir tmp;
    for (const std::string& entry : c.made) {
        if (entry.ends_with("/")) {
            fs::create_directories(tmp / entry);
        } else if (entry.starts_with("!")) {
            tmp.write_file(entry.substr(1), "not a program");
        } else {
            make_program(tmp, entry);
        }
    }
    auto place = [&](const std::string& entry) {
        return entry.starts_with("@") ? entry.substr(1) : (tmp / entry).string();
    };
    LookupPlaces places{c.own.empty() ? fs::path() : fs::path(place(c.own)), ""};
    for (std::size_t i = 0; i < c.path_entries.size(); ++i) {
        if (i) places.path_value += ":";
        places.path_value += place(c.path_entries[i]);
    }
    // The current folder holds a "prog" of its own, which must never be taken.
    make_program(tmp, "cwd/prog");
    InFolder in_cwd(tmp / "cwd");

    auto found = find_program("prog", places);
    if (c.expected.empty()) {
        ASSERT_FALSE(found) << c.what << ": found " << found->string();
        EXPECT_NE(found.error().message().find("\"prog\""), std::string::npos) << found.error().message();
    } else {
        ASSERT_TRUE(found) << c.what << ": " << found.error().message();
        EXPECT_EQ(*found, tmp / c.expected) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTable,
    ::testing::Values(
        LookupCase{"own folder before PATH", {"own/prog", "p1/prog"}, "own", {"p1"}, "own/prog"},
        LookupCase{"PATH in order", {"p1/prog", "p2/prog"}, "own", {"p1", "p2"}, "p1/prog"},
        LookupCase{"later PATH folder when earlier lack it", {"p2/prog"}, "own", {"p1", "p2"}, "p2/prog"},
        LookupCase{"non-executable file skipped", {"!p1/prog", "p2/prog"}, "", {"p1", "p2"}, "p2/prog"},
        LookupCase{"folder of that name skipped", {"p1/prog/", "p2/prog"}, "", {"p1", "p2"}, "p2/prog"},
        LookupCase{"no extension appended", {"p1/prog.exe"}, "", {"p1"}, ""},
        LookupCase{"empty PATH entry is not the current folder", {}, "", {"@", "p1"}, ""},
        LookupCase{"relative PATH entries skipped", {}, "", {"@.", "@../cwd", "@cwd"}, ""},
        LookupCase{"nothing anywhere", {}, "own", {}, ""}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

TEST(ProgramLookup, a_name_with_a_slash_is_a_path_made_absolute) {
    TempDir tmp;
    make_program(tmp, "sub/tool");
    InFolder in_tmp(tmp.path());
    auto found = find_program("sub/tool", LookupPlaces{});
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, tmp / "sub/tool");
    auto missing = find_program("./nope", LookupPlaces{});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("./nope"), std::string::npos);
    EXPECT_FALSE(find_program("", LookupPlaces{}));
}

TEST(ProgramLookup, own_folder_is_the_folder_of_the_running_program) {
    // Test binaries are built one folder above the fake program's.
    EXPECT_EQ(own_folder(), test::fake_program().parent_path().parent_path());
    EXPECT_EQ(current_lookup_places().own_folder, own_folder());
}

}  // namespace
}  // namespace lumo::platform
