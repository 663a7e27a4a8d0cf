/*
 * Drives the FFmpeg install from question to PATH entry, against a local HTTPS server and fake
 * programs that record how they were called. A test publishes an archive and a digest, runs the
 * installer, and then reads the outcome from the cache folder, the dialogs, the recorded commands
 * and the progress label, whose last text tells how far the run came. The package manager route is
 * tested through install_ffmpeg itself. Further tests call the unpack, file name and download
 * steps directly, and the unpack runs in a child process so that it can give up root.
 */
#include "update/ffmpeg_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "install_fixture.hpp"
#include "platform/hashing.hpp"
#include "support/https_server.hpp"
#include "update/ffmpeg_archive.hpp"
#include "update/user_path.hpp"
#include "zip_maker.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Kind = ZipEntry::Kind;

constexpr const char* ARCHIVE_PATH = "/ffmpeg/builds/ffmpeg-release-essentials.zip";
constexpr const char* DIGEST_PATH = "/ffmpeg/builds/ffmpeg-release-essentials.zip.sha256";
constexpr const char* TOP = "ffmpeg-7.1-essentials_build/";

// Builds a release with one top folder and its programs in bin. The two folders come first and
// ffplay last, so code that inserts at a fixed position near the front works with or without
// ffplay. Leaving ffplay out gives an archive that unpacks well but lacks a program.
std::vector<ZipEntry> release_entries(bool with_ffplay = true) {
    std::vector<ZipEntry> entries = {
        {TOP, "", Kind::folder},
        {std::string(TOP) + "bin/", "", Kind::folder},
        {std::string(TOP) + "bin/ffmpeg", "#!/bin/sh\necho ffmpeg\n"},
        {std::string(TOP) + "bin/ffprobe", "#!/bin/sh\necho ffprobe\n"},
        {std::string(TOP) + "doc/readme.txt", "read me"},
    };
    if (with_ffplay) entries.push_back({std::string(TOP) + "bin/ffplay", "#!/bin/sh\necho ffplay\n"});
    return entries;
}

class FfmpegInstall : public InstallTest {
protected:
    // Serves `archive` and, beside it, the digest of `digest_of` (the archive itself by default).
    void publish(const std::string& archive, std::optional<std::string> digest_of = std::nullopt) {
        server.route(ARCHIVE_PATH, Route::answer(archive));
        // The line has the form sha256sum prints for a binary file: the hex digest, a space, then
        // an asterisk and the name. Passing a different digest_of gives a well-formed digest that
        // does not match the archive.
        server.route(DIGEST_PATH,
                     Route::answer(platform::sha256_hex(digest_of.value_or(archive)) + " *ffmpeg-release-essentials.zip\n"));
    }

    // Sets the archive address alone; the installer has to find the digest by itself, which
    // publish serves at the same path with .sha256 added. The CA bundle is needed for the local
    // server's certificate to be accepted.
    Status install() {
        FfmpegInstallSettings settings;
        settings.archive_url = server.url(ARCHIVE_PATH);
        settings.http.ca_bundle = HttpsServer::ca_bundle();
        return install_ffmpeg_from_archive(progress, settings);
    }

    fs::path cache() const { return home.data_home() / "Quorvell" / "Lumo" / "cache"; }

    std::vector<std::string> cache_names() const {
        std::vector<std::string> names;
        // With an error code a missing cache folder ends the loop at once instead of throwing, so
        // an empty result stands for a missing folder as well as an empty one. Names are sorted
        // because directory order is unspecified.
        std::error_code error;
        for (fs::directory_iterator it(cache(), error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The failure dialog's text, checked to be the only one after the question.
    std::string failure_text() const {
        const auto shown = dialogs();
        // ASSERT macros need a function returning void, so a wrong count is returned as text and
        // shows up in the caller's comparison. It also keeps shown[1] from being read when it does
        // not exist.
        if (shown.size() != 2) return "dialogs shown: " + std::to_string(shown.size());
        EXPECT_EQ(shown[1].kind, "--error");
        EXPECT_EQ(shown[1].title, "Failed to Install FFmpeg");
        EXPECT_TRUE(shown[1].text.ends_with("\nPlease install FFmpeg manually.")) << shown[1].text;
        return shown[1].text;
    }

    HttpsServer server;
    // The starting label matters: a declined install is expected to leave exactly this text.
    TaskProgress progress{"Installing FFmpeg"};
};

TEST_F(FfmpegInstall, PutsTheCheckedProgramsIntoTheCacheFolderAndItOnThePath) {
    set_user_path("C:\\Tools");
    publish(make_zip(release_entries()));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().full_report();

    EXPECT_THAT(cache_names(), ElementsAre("ffmpeg", "ffplay", "ffprobe")) << "archive and work folder removed";
    for (const char* name : {"ffmpeg", "ffplay", "ffprobe"}) {
        struct stat info {};
        ASSERT_EQ(::stat((cache() / name).c_str(), &info), 0);
        // The mask drops the file type and keeps the special bits along with the rights, so a
        // setuid or sticky bit would fail the check too.
        EXPECT_EQ(info.st_mode & 07777, 0755u) << name;
    }
    EXPECT_EQ(read_file(cache() / "ffprobe"), "#!/bin/sh\necho ffprobe\n");
    EXPECT_EQ(progress.label(), "FFmpeg installed successfully");
    // The user's PATH is written back whole, the old value first and the cache folder after a
    // semicolon. The write is the last PowerShell command, hence back().
    EXPECT_EQ(powershell_commands().back(),
              "[Environment]::SetEnvironmentVariable('PATH', 'C:\\Tools;" + cache().string() + "', 'User')");
    EXPECT_THAT(added_path_folders(), ::testing::Contains(cache().string()));
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "--question");
    EXPECT_EQ(shown[0].title, "Install FFmpeg");
    EXPECT_EQ(shown[0].text, "This software requires FFmpeg. Would you like to download it now?");
}

// Here FFmpeg comes from the distribution's packages: a failing package manager is reported, and the
// error keeps the restart from following; a decline starts nothing.
TEST_F(FfmpegInstall, OnThisPlatformThePackageManagerInstallsItAndItsFailureIsReported) {
    // The rest holds only where install_ffmpeg takes the package manager route, so the test stops
    // here if the constant says otherwise.
    ASSERT_FALSE(FFMPEG_FROM_ARCHIVE);
    // The exit status 100 is tied to the install call: update passes, install fails, and both
    // calls are recorded below.
    bin.add("apt-get", "only-if-arg 1 install\nexit 100\n");
    // Run as an ordinary user, the installer asks pkexec to run the package manager as root.
    bin_dir_file("pkexec", "#!/bin/sh\nexec \"$@\"\n");
    // The file is written as plain text and needs the execute right before it can be started. Its
    // exec replaces the shell with the command it was given, so the fake apt-get sees the same
    // arguments whether or not pkexec comes first.
    fs::permissions(bin.dir() / "pkexec", fs::perms::owner_all);
    auto installed = install_ffmpeg(progress);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().full_report(), "FFmpeg installer failed");
    EXPECT_EQ(failure_text(), "FFmpeg installer failed\nPlease install FFmpeg manually.");
    EXPECT_EQ(progress.label(), "The package manager failed (exit status 100)");
    EXPECT_EQ(bin.calls("apt-get"), (std::vector<std::vector<std::string>>{{"update"}, {"install", "-y", "ffmpeg"}}));
    EXPECT_FALSE(fs::exists(cache()));

    answer(false);
    installed = install_ffmpeg(progress);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().full_report(), "User chose not to install");
    // The record carries on across both runs, so the two calls are those of the first one.
    EXPECT_EQ(bin.calls("apt-get").size(), 2u);
}

TEST_F(FfmpegInstall, DecliningTouchesNothing) {
    answer(false);
    // A complete, matching release is published so that nothing but the answer can stop the
    // install; zero hits then show that the question comes before the download.
    publish(make_zip(release_entries()));
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().full_report(), "User chose not to install");
    EXPECT_EQ(installed.error().telling(), Telling::cancelled_by_user);
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_EQ(server.hits(ARCHIVE_PATH), 0);
    EXPECT_THAT(bin.calls("powershell"), IsEmpty());
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(progress.label(), "Installing FFmpeg");
}

TEST_F(FfmpegInstall, AnArchiveThatIsNotThePublishedOneIsDeletedUnopened) {
    publish(make_zip(release_entries()), std::string("another archive"));
    auto installed = install();
    ASSERT_FALSE(installed);
    // The message goes on after the constant, so just its start is compared, here and in the
    // dialog.
    EXPECT_THAT(installed.error().message(), StartsWith(DIGEST_MISMATCH));
    EXPECT_THAT(failure_text(), StartsWith(DIGEST_MISMATCH));
    EXPECT_THAT(cache_names(), IsEmpty());
    EXPECT_THAT(bin.calls("powershell"), IsEmpty());
    // The label is still that of the download, which shows that the digest is compared before
    // unpacking begins.
    EXPECT_EQ(progress.label(), "Downloading FFmpeg archive...");
}

TEST_F(FfmpegInstall, AMissingOrMalformedDigestStopsTheInstall) {
    for (const std::string& published : {std::string("not a digest\n"), std::string()}) {
        SCOPED_TRACE(published);
        // The routes are set by hand because publish would supply a valid digest. The first round
        // answers 200 with text that is no digest, the second answers 404; both have to end in the
        // same message and leave no archive behind.
        server.route(ARCHIVE_PATH, Route::answer(make_zip(release_entries())));
        server.route(DIGEST_PATH, Route::answer(published, published.empty() ? 404 : 200));
        auto installed = install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message(), DIGEST_FETCH_FAILED);
        EXPECT_THAT(cache_names(), IsEmpty());
    }
}

struct BadArchiveCase {
    const char* name;
    // A function rather than a string, so each zip is built when its case comes up.
    std::function<std::string()> archive;
    const char* message;  // the top message of the error
    const char* label;    // where the label stays
};

TEST_F(FfmpegInstall, ArchivesThatCannotBeUnpackedSafelyAreReported) {
    const std::vector<BadArchiveCase> cases = {
        {"not a zip", [] { return std::string("<html>not found</html>"); }, READ_ZIP_FAILED, "Unpacking binaries..."},
        {"entry escaping with ..",
         [] {
             auto entries = release_entries();
             // The top folder is one level below the unpack folder, so going up twice leaves it.
             entries.push_back({std::string(TOP) + "../../escaped.txt", "out"});
             return make_zip(entries);
         },
         UNPACK_FAILED, "Unpacking binaries..."},
        {"absolute entry",
         [] {
             auto entries = release_entries();
             entries.push_back({"/tmp/lumo-absolute-entry.txt", "out"});
             return make_zip(entries);
         },
         UNPACK_FAILED, "Unpacking binaries..."},
        {"link entry",
         [] {
             auto entries = release_entries();
             // For a link entry the content is the link's target, here a folder outside the unpack
             // folder.
             entries.push_back({std::string(TOP) + "bin/outside", "/etc", Kind::symlink});
             return make_zip(entries);
         },
         UNPACK_FAILED, "Unpacking binaries..."},
        {"two top folders",
         [] {
             auto entries = release_entries();
             // The installer looks for a single inner folder; two of them give the same error as
             // the empty archive below.
             entries.push_back({"second/bin/ffmpeg", "x"});
             return make_zip(entries);
         },
         NO_INNER_FOLDER, "Unpacking binaries..."},
        {"empty archive", [] { return make_zip({}); }, NO_INNER_FOLDER, "Unpacking binaries..."},
        {"missing ffplay", [] { return make_zip(release_entries(false)); }, "Failed to add FFmpeg to PATH",
         "Adding FFmpeg to PATH..."},
    };
    for (const BadArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own data folder, so leftovers of one archive cannot decide the
        // result of the next.
        TempUserDirs fresh_home;
        const fs::path fresh_cache = fresh_home.data_home() / "Quorvell" / "Lumo" / "cache";
        // Dialogs pile up over the cases, so the count is taken relative to this one: a question
        // and an error are added per case.
        const auto dialogs_before = dialogs().size();
        publish(c.archive());
        auto installed = install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message(), c.message) << installed.error().full_report();
        EXPECT_EQ(progress.label(), c.label);
        const auto shown = dialogs();
        ASSERT_EQ(shown.size(), dialogs_before + 2);
        EXPECT_EQ(shown.back().title, "Failed to Install FFmpeg");
        // The user is shown the full report with its causes, not just the top message compared
        // above.
        EXPECT_EQ(shown.back().text, installed.error().full_report() + "\nPlease install FFmpeg manually.");
        EXPECT_FALSE(fs::exists(fresh_home.data_home() / "Quorvell" / "escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/lumo-absolute-entry.txt"));
        EXPECT_FALSE(fs::exists(fresh_cache / FFMPEG_WORK_FOLDER / TOP / "bin" / "outside"));
    }
    const auto shown = dialogs();
    // This reads the dialog of the last case, so "missing ffplay" has to stay at the end of the
    // table. There the unpack succeeds and the missing program is noticed at the PATH step.
    EXPECT_THAT(shown.back().text, HasSubstr("Caused by:\n    Expected binary not found after unpack: "));
    EXPECT_THAT(shown.back().text, HasSubstr("/Quorvell/Lumo/cache/ffplay\n"));
}

TEST_F(FfmpegInstall, AWorkFolderLeftByAnEarlierRunIsNotTakenForTheArchive) {
    const fs::path work = cache() / FFMPEG_WORK_FOLDER;
    // Left in place, the old build would be a second folder beside the new one, and its name sorts
    // before "ffmpeg-7.1-essentials_build". A successful install with the new content shows that
    // it was cleared first.
    fs::create_directories(work / "aaa-old-build" / "bin");
    std::ofstream(work / "aaa-old-build" / "bin" / "ffmpeg") << "stale";
    publish(make_zip(release_entries()));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().full_report();
    EXPECT_EQ(read_file(cache() / "ffmpeg"), "#!/bin/sh\necho ffmpeg\n");
    EXPECT_FALSE(fs::exists(work));
}

// Root passes over the rights a folder gives, so the unpack runs as an unprivileged user, to whom the
// read-only folders of the archive (and of an earlier run's work folder) are as real as to any user.
TEST(FfmpegUnpack, AZipWithReadOnlyFoldersInstallsAndSoDoesTheNextOne) {
    constexpr uid_t UNPRIVILEGED = 65534;
    std::vector<ZipEntry> entries = release_entries();
    // Without the write right on a folder, an ordinary user can neither create files in it nor
    // delete them, which affects both the unpacking and the later removal of the work folder.
    for (ZipEntry& entry : entries) entry.mode = entry.kind == Kind::folder ? 0555 : 0444;
    // Placed third, after the top folder and bin, so that doc precedes the file inside it. It is
    // added after the loop above and therefore carries its own mode.
    entries.insert(entries.begin() + 2, {std::string(TOP) + "doc/", "", Kind::folder, 0555});
    // Read-only by Unix rights (0555 folders, 0444 files), then by the DOS attribute; each installed twice.
    const std::string unix_zip = make_zip(entries);
    const std::string dos_zip = as_made_on_dos_read_only(make_zip(release_entries()));
    const std::string zips[] = {unix_zip, unix_zip, dos_zip, dos_zip};

    TempDir root;
    const fs::path install = root.path() / "cache";
    const fs::path archive = root.path() / "ffmpeg-release-essentials.zip";
    // What an earlier unpack of such an archive left behind.
    const fs::path stale = install / FFMPEG_WORK_FOLDER / "old-build";
    fs::create_directories(stale / "bin");
    std::ofstream(stale / "bin" / "ffmpeg") << "stale";
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        // The unprivileged user must own the root to create and delete in it, and must own the
        // stale folders to change their rights. The iterator below does not visit the root itself,
        // hence this separate call.
        ASSERT_EQ(::chown(root.path().c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
        for (const auto& entry : fs::recursive_directory_iterator(root.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
    }
    // Comes after the stale tree is filled, since an ordinary user could no longer add anything to
    // folders with 0555.
    for (const fs::path& folder : {stale / "bin", stale}) fs::permissions(folder, static_cast<fs::perms>(0555));

    // The block runs in a child process, so the test program itself keeps its user. Groups and gid
    // are changed before the uid, because the right to change them is lost with root. Status 2
    // means the user could not be changed, 1 that a run failed, with the reason on stderr.
    EXPECT_EXIT(
        {
            if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(UNPRIVILEGED) != 0 || ::setuid(UNPRIVILEGED) != 0))
                std::_Exit(2);
            for (int run = 1; run <= 4; ++run) {
                // The archive is written anew for each run because a successful unpack deletes it.
                // The temporary stream closes at the end of this statement, so the data is on file
                // before the unpack reads it.
                std::ofstream(archive, std::ios::binary) << zips[run - 1];
                auto unpacked = unpack_ffmpeg_archive(archive, install);
                if (!unpacked) {
                    std::fprintf(stderr, "run %d: %s\n", run, unpacked.error().full_report().c_str());
                    std::_Exit(1);
                }
                struct stat info {};
                // A run counts as done when the program is in place with 0755, whatever mode the
                // zip gave it, and both the work folder and the archive are gone.
                if (::stat((install / "ffmpeg").c_str(), &info) != 0 || (info.st_mode & 07777) != 0755 ||
                    fs::exists(install / FFMPEG_WORK_FOLDER) || fs::exists(archive)) {
                    std::fprintf(stderr, "run %d: not in place\n", run);
                    std::_Exit(1);
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(install / "ffmpeg"), "#!/bin/sh\necho ffmpeg\n");
}

TEST(FfmpegArchiveName, IsTheLastSegmentOfTheAddressPath) {
    EXPECT_EQ(archive_file_name("https://h.example/ffmpeg/builds/ffmpeg-release-essentials.zip"),
              "ffmpeg-release-essentials.zip");
    // The query and fragment are cut off before the last segment is taken. An empty result means
    // that there is no usable name, which covers a trailing slash, a bare host and "..", which
    // would name a folder.
    EXPECT_EQ(archive_file_name("https://h.example/a/b.zip?x=1#y"), "b.zip");
    EXPECT_EQ(archive_file_name("https://h.example/a/"), "");
    EXPECT_EQ(archive_file_name("https://h.example"), "");
    EXPECT_EQ(archive_file_name("https://h.example/a/.."), "");
}

TEST(FfmpegDownload, EachFailingStepHasItsMessage) {
    TempDir folder;
    platform::HttpSettings http;
    http.ca_bundle = HttpsServer::ca_bundle();
    auto no_name = download_ffmpeg_archive("https://127.0.0.1/", folder.path(), http);
    ASSERT_FALSE(no_name);
    // The full report is compared, so this error must come without causes; the refused connection
    // below has to carry at least one.
    EXPECT_EQ(no_name.error().full_report(), NO_FILE_NAME);

    auto refused = download_ffmpeg_archive("https://127.0.0.1:" + std::to_string(closed_port()) + "/a.zip",
                                           folder.path(), http);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), DOWNLOAD_FAILED);
    EXPECT_FALSE(refused.error().causes().empty());

    HttpsServer server;
    server.route("/a.zip", Route::answer("zip"));
    // The server does answer for this file, so the missing target folder is what makes the step
    // fail.
    auto no_folder = download_ffmpeg_archive(server.url("/a.zip"), folder.path() / "missing", http);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message(), DOWNLOAD_CREATE_FAILED);
}

}  // namespace
}  // namespace lumo::test
