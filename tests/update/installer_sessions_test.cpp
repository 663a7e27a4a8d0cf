// Every program that installs runs in a session of its own, apart from the group that ends with us.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "install_fixture.hpp"
#include "update/embedded_installer.hpp"
#include "update/imagemagick_install.hpp"
#include "update/update_install.hpp"
#include "update/user_path.hpp"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

class InstallerSessions : public InstallTest {
protected:
    // A line "<session> <process id>" for each run, written by the installer itself.
    std::string record() const {
        // The script's own shell expands `$$` to its process id, and inside `$(...)` it still
        // names that outer shell. The sixth field of /proc/PID/stat is the session id, counted
        // here by single spaces, so a script name holding a space would shift it.
        return "echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\" >> '" + (bin.dir() / "sessions").string() + "'\n";
    }
    // Puts a shell script in place of the stand-in `name`.
    void script(const std::string& name, const std::string& body) const {
        const fs::path file = bin.dir() / name;
        // Removing the old entry first makes the stream create a new file instead of writing
        // through whatever stood there.
        fs::remove(file);
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    TaskProgress progress{"Installing"};
};

TEST_F(InstallerSessions, EveryInstallerRunsInASessionOfItsOwn) {
    const std::string installer = "#!/bin/sh\n" + record();
    const InstallerTexts texts = {"installer", "write failed", "execute failed", "installer failed",
                                  "installed"};
    struct Case {
        const char* name;
        std::function<void()> install;
    };
    const Case cases[] = {
        {"the installers the program carries",
         [&] {
             const auto* bytes = reinterpret_cast<const unsigned char*>(installer.data());
             EXPECT_TRUE(run_embedded_installer(progress, {bytes, installer.size()}, texts));
         }},
        {"ImageMagick's install command",
         [&] {
             script("cmd", record() + "exit 1\n");
             EXPECT_FALSE(run_imagemagick_install(progress));
         }},
        {"the PowerShell that writes the user PATH",
         [&] {
             // The program is called as `-NoProfile -Command TEXT`, so `$3` is the command text.
             // The read matches no branch, prints nothing and ends with 0, which counts as an
             // empty user PATH; only the write leaves a record.
             script("powershell", "case \"$3\" in *SetEnvironmentVariable*) " + record() + ";; esac\n");
             EXPECT_TRUE(append_to_user_path("/opt/tool"));
         }},
        {"msiexec",
         [&] {
             // A shell passes on only the low eight bits, so 1603 arrives as 67 (1603 - 6 * 256),
             // which is still a failure.
             script("msiexec", record() + "exit 1603\n");
             EXPECT_FALSE(run_msi_installer(home.root() / "update.msi"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must read its own record, not a line left by the case before it.
        fs::remove(bin.dir() / "sessions");
        c.install();
        std::istringstream line(read_file(bin.dir() / "sessions"));
        pid_t session = 0;
        pid_t pid = -1;
        ASSERT_TRUE(line >> session >> pid) << "the installer did not run";
        // A process that leads a session has a session id equal to its process id, for example
        // "4711 4711". A child that merely inherited a session would show two different numbers.
        EXPECT_EQ(session, pid);
        EXPECT_NE(session, ::getsid(0));
    }
}

}  // namespace
}  // namespace lumo::test
