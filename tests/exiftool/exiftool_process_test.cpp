/*
 * Tests the link to a long-running ExifTool process: how arguments are encoded, which
 * configuration it starts with, and how replies and errors are matched to requests. Most tests
 * construct a FakeExifTool, whose Perl sub answer scripts the output for each request, before they
 * open the process. A reply on standard output ends at the {ready} marker, while errors arrive on
 * a separate stream and have to be assigned to the right request.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "exiftool/exiftool_config.hpp"
#include "exiftool/exiftool_process.hpp"
#include "support/child_processes.hpp"
#include "support/fake_exiftool.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"

namespace lumo {
namespace {

using test::FakeExifTool;

class ExifToolProcessTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are destroyed, so any child still listed outlived its
    // ExifToolProcess.
    void TearDown() override { EXPECT_TRUE(test::child_pids().empty()) << "an ExifTool child was left running"; }
};

// Throws because ASSERT macros work only in functions returning void; GoogleTest reports the
// exception as a failure of the running test.
ExifToolProcess open_or_die() {
    auto process = open_exiftool();
    if (!process) throw std::runtime_error(process.error().full_report());
    return std::move(*process);
}

TEST(EncodeRequestArgument, PlainWhenExifToolReadsTheLineAsItIs) {
    struct Case {
        std::string argument;
        std::string line;
    };
    // In the C-string form only line feed, carriage return and backslash are escaped here; a
    // quote, a tab or the byte 01 goes through raw. A blank right after "=" forces that form,
    // whereas one further into the value, as in "-Tag=v w", does not.
    const Case cases[] = {
        {"-json", "-json"},
        {"/media/card/a b.mp4", "/media/card/a b.mp4"},
        {"/media/a$b@c.mp4", "/media/a$b@c.mp4"},
        {"-XMP-custom:OriginalFilePath=/in/a b.mp4", "-XMP-custom:OriginalFilePath=/in/a b.mp4"},
        {"./-execute", "./-execute"},
        // Lines ExifTool would split, skip or tidy go in the C-string form.
        {"a\nb", "#[CSTR]a\\nb"},
        {"a\rb", "#[CSTR]a\\rb"},
        {"back\\slash\n", "#[CSTR]back\\\\slash\\n"},
        {"quote\"\x01\t", "#[CSTR]quote\"\x01\t"},
        {"", "#[CSTR]"},
        {"#comment", "#[CSTR]#comment"},
        {" lead", "#[CSTR] lead"},
        {"-Tag = v", "#[CSTR]-Tag = v"},
        {"-Tag= v", "#[CSTR]-Tag= v"},
        {"-Tag<= v", "#[CSTR]-Tag<= v"},
        {"-Tag=v w", "-Tag=v w"},
    };
    for (const auto& c : cases) {
        const auto line = encode_request_argument(c.argument);
        ASSERT_TRUE(line.has_value()) << c.argument;
        EXPECT_EQ(*line, c.line) << c.argument;
    }
    // In the C-string form ExifTool alters '$' and '@' beyond repair.
    for (const std::string argument : {"a\n$b", "a\n@b", "#$"}) {
        EXPECT_FALSE(encode_request_argument(argument).has_value()) << argument;
    }
}

// The prefix depends on the path being relative, not on a leading dash: "sub/x.jpg" gets "./" too,
// while "/in/-if" already starts with a slash.
TEST(ExifToolPathArgument, ARelativePathNeverReadsAsAnOption) {
    EXPECT_EQ(exiftool_path_argument("/in/-if"), "/in/-if");
    EXPECT_EQ(exiftool_path_argument("-execute"), "./-execute");
    EXPECT_EQ(exiftool_path_argument("sub/x.jpg"), "./sub/x.jpg");
    EXPECT_EQ(exiftool_path_argument("bad\xFF.jpg"), "./bad\xFF.jpg");  // the exact bytes, not a repaired text
}

TEST_F(ExifToolProcessTest, StartsWithOurConfigurationFirstThenStayOpen) {
    FakeExifTool fake("sub answer { out(\"ok\\n\"); ready(); }");
    {
        auto process = open_or_die();
        EXPECT_EQ(run_request(process, {"-ver"}), "ok\n");
        EXPECT_EQ(process.request_count(), 1u);
    }
    {
        // As a one-shot "exiftool" starts: ExifTool's own default configuration.
        auto process = open_exiftool(ExifToolConfig::OneShotDefault);
        ASSERT_TRUE(process);
        EXPECT_EQ(run_request(*process, {"-ver"}), "ok\n");
    }
    const auto config = exiftool_config_path();
    ASSERT_TRUE(config.has_value());
    const auto starts = fake.starts();
    ASSERT_EQ(starts.size(), 2u);
    // ExifTool honours -config only as the first argument, so the order matters. "-@ -" makes it
    // read arguments from standard input, and -stay_open keeps it waiting for more.
    EXPECT_EQ(starts[0], (std::vector<std::string>{"-config", config->string(), "-stay_open", "True", "-@", "-"}));
    EXPECT_EQ(starts[1], (std::vector<std::string>{"-stay_open", "True", "-@", "-"}));
}

// Written once into the per-user configuration folder; a file that differs is replaced whole.
TEST(ExifToolConfig, LivesInTheConfigurationFolderAndIsRewrittenOnlyWhenItDiffers) {
    namespace fs = std::filesystem;
    // Taken from a first run and reused below, so the test does not repeat the configuration's
    // text.
    std::string ours;
    {
        test::TempUserDirs home;
        const auto config = exiftool_config_path();
        ASSERT_TRUE(config.has_value()) << config.error().full_report();
        EXPECT_EQ(*config, home.config_dir() / "exiftool_config.pl");
        ours = test::read_file(*config);
        EXPECT_NE(ours.find("XMP-custom"), std::string::npos);
    }
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same);
        test::TempUserDirs home;
        const fs::path file = home.config_dir() / "exiftool_config.pl";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << (same ? ours : std::string("1;  # someone else's"));
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        // This call does the work under test, so the two stat calls must stand on either side of
        // it.
        ASSERT_EQ(exiftool_config_path(), file);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(test::read_file(file), ours);
        // An in-place rewrite would leave the right text but keep the inode; a new inode shows
        // that another file took the name.
        EXPECT_EQ(before.st_ino == after.st_ino, same) << "left alone, or replaced by another file";
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    }
    // XDG_DATA_HOME now names a regular file, so no folder can be created below it.
    test::TempUserDirs home;
    std::ofstream(home.root() / "a-file") << "x";
    test::ScopedEnv data_home("XDG_DATA_HOME", (home.root() / "a-file").string());
    const auto blocked = exiftool_config_path();
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().message(), "failed to write the ExifTool configuration");
}

// "split" delivers the marker in three pieces, "{rea", "dy" and "}\n". "crlf" sends the marker's
// own line end late: a reader that stopped at "{ready}" would leave "\r\n" to turn up at the start
// of the next reply.
TEST_F(ExifToolProcessTest, TheMarkerIsFoundAcrossReads) {
    FakeExifTool fake(R"PERL(
sub answer {
    my @args = @_;
    if ($args[0] eq 'crlf') { out("[1]\r\n{ready}"); nap(0.05); out("\r\n"); return; }
    out('[{"a":'); nap(0.05); out("1}]\n{rea"); nap(0.05); out("dy"); nap(0.05); out("}\n");
}
)PERL");
    auto process = open_or_die();
    EXPECT_EQ(run_request(process, {"split"}), "[{\"a\":1}]\n");
    EXPECT_EQ(run_request(process, {"crlf"}), "[1]\r\n");
    EXPECT_EQ(run_request(process, {"split"}), "[{\"a\":1}]\n");  // nothing of the earlier replies is left over
}

TEST_F(ExifToolProcessTest, ErrorOutputBeforeTheMarkerBelongsToItsRequest) {
    FakeExifTool fake(R"PERL(
sub answer {
    my @args = @_;
    my $case = $args[0];
    out("[{\"SourceFile\":\"x\"}]\n");
    if ($case eq 'not-found') { err("Warning: first\n"); err("Error: File not found - /in/x.jpg\n"); }
    if ($case eq 'warning') { err("Warning: [minor] odd maker notes\n"); }
    if ($case eq 'other') { err("Warning: w\nError: Bad format\n"); }
    if ($case eq 'partial') { err("Error: no line end"); }
    ready();
    if ($case eq 'late') { nap(0.05); err("Error: after the marker\n"); }
}
)PERL");
    auto process = open_or_die();

    // The warning comes first on the error stream, yet the message names only the missing file, so
    // the error line is picked out wherever it stands.
    const auto not_found = run_request(process, {"not-found", "-json"});
    ASSERT_FALSE(not_found.has_value());
    EXPECT_EQ(not_found.error().message(), "file not found: /in/x.jpg");

    EXPECT_TRUE(run_request(process, {"warning"}).has_value());

    const auto other = run_request(process, {"other", "-json", "/in/x.jpg"});
    ASSERT_FALSE(other.has_value());
    const std::string& message = other.error().message();
    // Other errors carry the error line, the request's arguments and the complete error output,
    // warnings included.
    EXPECT_NE(message.find("Error: Bad format"), std::string::npos) << message;
    EXPECT_NE(message.find("other -json /in/x.jpg"), std::string::npos) << message;
    EXPECT_NE(message.find("Warning: w\nError: Bad format"), std::string::npos) << message;

    // The error text has no line end, so waiting for complete lines would miss it.
    EXPECT_FALSE(run_request(process, {"partial"}).has_value());

    // What a one-shot run would print: the reply, whatever the error output says.
    for (const char* with_error : {"not-found", "other", "partial"}) {
        EXPECT_EQ(run_request_output(process, std::vector<std::string>{with_error}), "[{\"SourceFile\":\"x\"}]\n")
            << with_error;
    }

    // An error written after the marker belongs to no request: the next one discards it.
    EXPECT_TRUE(run_request(process, {"late"}).has_value());
    // The fake writes the late error 50 ms after its marker. Waiting 150 ms lets it arrive before
    // the next request starts; otherwise it could be charged to that request.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(run_request(process, {"warning"}).has_value());
}

// The process exits after "[{" without a marker, so the request has to end on the closed stream
// and not wait for {ready}. The failure is lasting: later requests fail as well, including those
// through run_request_output, which otherwise ignores error text.
TEST_F(ExifToolProcessTest, AProcessThatDiesFailsItsRequestsAndShutsDownQuietly) {
    FakeExifTool fake(R"PERL(
sub answer { my @args = @_; if ($args[0] eq 'die') { out("[{"); err("Error: dying\n"); exit 3; } out("[]\n"); ready(); }
)PERL");
    auto process = open_or_die();
    EXPECT_TRUE(run_request(process, {"live"}).has_value());
    const auto died = run_request(process, {"die"});
    ASSERT_FALSE(died.has_value());
    EXPECT_FALSE(run_request(process, {"live"}).has_value());
    EXPECT_FALSE(run_request(process, {"live"}).has_value());
    EXPECT_FALSE(run_request_output(process, std::vector<std::string>{"live"}).has_value());
}

// The failure shows when the process is opened, not at the first request, and the report names the
// program.
TEST_F(ExifToolProcessTest, AMissingProgramIsAStartError) {
    test::ScopedEnv path("PATH", "/nonexistent-lumo-folder");
    const auto process = open_exiftool();
    ASSERT_FALSE(process.has_value());
    EXPECT_NE(process.error().full_report().find("exiftool"), std::string::npos) << process.error().full_report();
    EXPECT_FALSE(exiftool_is_present());
}

TEST_F(ExifToolProcessTest, ArgumentsArriveOneLineEachAndUnsendableOnesSendNothing) {
    FakeExifTool fake("sub answer { ready(); }");
    auto process = open_or_die();
    ASSERT_TRUE(run_request(process, {"-json", "-Make", "/in/we\nird.jpg"}).has_value());
    // The third argument cannot be encoded, yet the two before it must not reach the process
    // either: half a request would mix with the next one. Both the counter and the fake's log stay
    // at one.
    EXPECT_FALSE(run_request(process, {"-json", "-Make", "/in/a\n$b.jpg"}).has_value());
    EXPECT_EQ(process.request_count(), 1u);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::vector<std::string>{"-json", "-Make", "#[CSTR]/in/we\\nird.jpg"}));
}

TEST_F(ExifToolProcessTest, ThreadsSharingAProcessGetTheirOwnReplies) {
    FakeExifTool fake("sub answer { my @args = @_; nap(0.001); out(\"$args[0]\\n\"); ready(); }");
    auto process = open_or_die();
    constexpr int THREADS = 6, REQUESTS = 20;
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < REQUESTS; ++r) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(r);
                // Tags such as "3-17" are unique across threads, so a reply that went to the wrong
                // thread cannot match. A failed request counts as a mismatch too.
                if (run_request(process, {tag}) != tag + "\n") ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(process.request_count(), static_cast<std::uint64_t>(THREADS * REQUESTS));
}

// The fixture's TearDown adds a second check: the probe must not leave its child running.
TEST_F(ExifToolProcessTest, ProbeFindsAStartableExifTool) {
    FakeExifTool fake("sub answer { ready(); }");
    EXPECT_TRUE(exiftool_is_present());
}

}  // namespace
}  // namespace lumo
