#include "update/user_path.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install_fixture.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 'User' asks for the per-user value alone. The process's own PATH also holds the machine's
// entries, which a write would then copy into the user's value.
const std::string READ_COMMAND = "[Environment]::GetEnvironmentVariable('PATH', 'User')";

// Puts the value in as given, so tests with quotes in a path spell out the doubled form
// themselves.
std::string write_command(const std::string& escaped_value) {
    return "[Environment]::SetEnvironmentVariable('PATH', '" + escaped_value + "', 'User')";
}

class UserPath : public InstallTest {};

struct AppendCase {
    const char* name;
    std::string stored;       // what the read prints
    std::string folder;
    std::string written;      // the value written; empty: nothing written
};

TEST_F(UserPath, AppendsTheFolderOnlyWhenNoEntryEqualsItExactly) {
    // Blanks around the output and around single entries are ignored, but the comparison is
    // otherwise exact, letter case included. Blank output counts as an empty PATH, so the folder
    // is written without a leading ";".
    const std::vector<AppendCase> cases = {
        {"empty", "", "/home/u/cache", "/home/u/cache"},
        {"blank output", " \r\n", "/home/u/cache", "/home/u/cache"},
        {"other entries, output trimmed", "  C:\\Tools;D:\\bin \r\n", "/home/u/cache",
         "C:\\Tools;D:\\bin;/home/u/cache"},
        {"present", "C:\\Tools;/home/u/cache", "/home/u/cache", ""},
        {"present with blanks around it", "C:\\Tools;  /home/u/cache  ;D:\\bin", "/home/u/cache", ""},
        {"other letter case", "/HOME/U/CACHE", "/home/u/cache", "/HOME/U/CACHE;/home/u/cache"},
        {"only a longer entry", "/home/u/cache/bin", "/home/u/cache", "/home/u/cache/bin;/home/u/cache"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        bin_dir_file(USER_PATH_FILE, c.stored);
        // Calls pile up over the cases, so those made earlier are cut off below. The first three
        // cases read and write, which makes 6 calls before the fourth, whose single read is then
        // all that remains.
        const auto before = bin.calls("powershell").size();
        auto change = append_to_user_path(c.folder);
        ASSERT_TRUE(change) << change.error().full_report();
        auto calls = bin.calls("powershell");
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        ASSERT_GE(calls.size(), 1u);
        EXPECT_THAT(calls[0], ElementsAre("-NoProfile", "-Command", READ_COMMAND));
        if (c.written.empty()) {
            EXPECT_EQ(*change, UserPathChange::already_present);
            EXPECT_EQ(calls.size(), 1u);
        } else {
            EXPECT_EQ(*change, UserPathChange::written);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_THAT(calls[1], ElementsAre("-NoProfile", "-Command", write_command(c.written)));
        }
        // Expected for folders that were already present as well as for written ones.
        EXPECT_THAT(added_path_folders(), Contains(c.folder));
    }
}

TEST_F(UserPath, EveryKindOfSingleQuoteIsDoubledInTheWrittenValue) {
    // PowerShell takes the four curly quotes as single quotes too, so each of them would end the
    // quoted value unless doubled. The pair at the end must become four, since every quote is
    // doubled on its own.
    const std::string folder = "/home/o'brien/\u2018a\u2019b\u201Ac\u201Bd''";
    ASSERT_TRUE(append_to_user_path(folder));
    EXPECT_EQ(powershell_commands().back(),
              write_command("/home/o''brien/\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd''''"));
}

TEST_F(UserPath, AFailedReadNeverLeadsToAWrite) {
    // The first number is the exit status of the read, the second that of the write. Writing after
    // a failed read would replace the whole stored PATH with this one folder.
    script_powershell(1, 0);
    auto change = append_to_user_path("/home/u/cache");
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().full_report(), USER_PATH_READ_FAILED);
    EXPECT_THAT(powershell_commands(), ElementsAre(READ_COMMAND));

    // No powershell at all: the same message, with the start failure as its cause.
    ScopedEnv empty_path = FakeBin().only_on_path();
    change = append_to_user_path("/home/u/cache");
    ASSERT_FALSE(change);
    // message() leaves out the causes, which the next line checks separately.
    EXPECT_EQ(change.error().message(), USER_PATH_READ_FAILED);
    EXPECT_FALSE(change.error().causes().empty());
}

// Decoding it with replacement characters and writing it back would corrupt the first entry for good.
TEST_F(UserPath, AStoredValueThatIsNotUtf8IsNeverWrittenBack) {
    // Octal 351 is the byte 0xE9, which in UTF-8 starts a three-byte sequence; the "/" after it
    // cannot continue one, so the value is invalid.
    const std::string stored = "/home/jos\351/bin;/usr/local/tools";
    bin_dir_file(USER_PATH_FILE, stored);
    TempDir folder;
    // With all three programs present, add_to_user_path gets past its own check and reaches the
    // read.
    for (const char* name : {"ffmpeg", "ffplay", "ffprobe"}) folder.write_file(name);

    auto change = append_to_user_path("/home/u/cache");
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().message(), USER_PATH_READ_FAILED);
    EXPECT_THAT(change.error().causes(), ElementsAre(USER_PATH_NOT_UTF8));
    auto added = add_to_user_path(folder.path());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), USER_PATH_READ_FAILED);
    EXPECT_THAT(powershell_commands(), ElementsAre(READ_COMMAND, READ_COMMAND)) << "read, never written";
    EXPECT_EQ(read_file(bin.dir() / USER_PATH_FILE), stored);
}

TEST_F(UserPath, AWriteThatFailsIsReported) {
    script_powershell(0, 1);
    auto change = append_to_user_path("/home/u/cache");
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().full_report(), USER_PATH_WRITE_NONZERO);
    // One read and one write: a failed write is not tried again.
    EXPECT_EQ(powershell_commands().size(), 2u);
}

TEST_F(UserPath, AddToUserPathChecksTheThreeProgramsFirst) {
    TempDir folder;
    folder.write_file("ffmpeg");
    folder.write_file("ffprobe");
    auto added = add_to_user_path(folder.path());
    ASSERT_FALSE(added);
    // The error names the full path of the missing program, and powershell has not even been asked
    // for the stored value.
    EXPECT_EQ(added.error().full_report(), BINARY_MISSING + (folder.path() / "ffplay").string());
    EXPECT_THAT(bin.calls("powershell"), IsEmpty());

    folder.write_file("ffplay");
    ASSERT_TRUE(add_to_user_path(folder.path()));
    EXPECT_EQ(powershell_commands().back(), write_command(folder.path().string()));
}

TEST_F(UserPath, AFolderThatIsNotUtf8IsNotWritten) {
    TempDir parent;
    // A lone 0xE9 byte at the end of the name is not valid UTF-8. The three programs are put in
    // the folder, so its name is all that can be refused.
    const fs::path folder = parent.path() / "caf\xe9";
    fs::create_directories(folder);
    for (const char* name : {"ffmpeg", "ffplay", "ffprobe"}) std::ofstream(folder / name) << "x";
    auto added = add_to_user_path(folder);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().full_report(), INSTALL_PATH_NOT_UTF8);
    EXPECT_THAT(bin.calls("powershell"), IsEmpty());
}

// The list belongs to the process and may also hold folders recorded by other tests, so the checks
// look for single parts instead of comparing the whole string.
TEST(AddedPathFolders, ExtendAProcessPathOnceEach) {
    record_added_path_folder("/opt/lumo-test/one");
    record_added_path_folder("/opt/lumo-test/two");
    record_added_path_folder("/opt/lumo-test/one");
    record_added_path_folder("/opt/lumo-test/with:colon");
    const std::string extended = path_with_added_folders("/usr/bin:/opt/lumo-test/two");
    EXPECT_TRUE(extended.starts_with("/usr/bin:/opt/lumo-test/two")) << extended;
    EXPECT_NE(extended.find(":/opt/lumo-test/one"), std::string::npos) << extended;
    // "/usr/bin:" takes 9 characters, so the given entry starts at index 9. Searching from 10
    // skips it and would find only a second copy.
    EXPECT_EQ(extended.find("/opt/lumo-test/two", 10), std::string::npos) << "present already: " << extended;
    EXPECT_EQ(extended.find("colon"), std::string::npos) << "cannot be a PATH entry: " << extended;
    // Extending a PATH that is already extended changes nothing, so it can be done repeatedly.
    EXPECT_EQ(path_with_added_folders(extended), extended);
}

}  // namespace
}  // namespace lumo::test
