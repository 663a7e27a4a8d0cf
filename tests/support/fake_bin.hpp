#pragma once
// Stand-ins for outside programs (zenity, xdg-open, powershell, cmd, winget, msiexec, ffmpeg, ...).
//
// A FakeBin is a temporary folder of symbolic links to the one fake program (lumo_fake_program). Put the
// folder first on PATH and the process layer finds the stand-in under the name asked for. Each run of a
// stand-in appends one record of its call (arguments, current folder, chosen variables) to
// "<name>.calls" in the folder, then acts out "<name>.script" if there is one (none: it ends with 0).
//
// Script format: one directive a line, run in order; blank lines and lines starting with '#' are skipped.
// TEXT takes the escapes \n \t \r \\ \0 and \xHH, so any bytes can be written.
//   out TEXT        TEXT and a line break on standard output
//   out-n TEXT      TEXT alone on standard output
//   err TEXT        TEXT and a line break on standard error
//   err-n TEXT      TEXT alone on standard error
//   out-file FILE   the content of FILE on standard output
//   stdin-to FILE   reads standard input to its end into FILE
//   sleep MS        waits MS milliseconds
//   env NAME        records NAME's value (or that it is unset) with the call; runs before anything else
//   signal N        ends by signal N
//   exit CODE       ends at once with CODE
//   only-if-arg N PREFIX  the directives that follow run only when argument N (from 1) begins with
//                   PREFIX (escapes as in TEXT), up to the next only-if-arg or always
//   always          the directives that follow run for every call again
// A relative FILE is taken in the fake folder. The call is recorded before the script runs, so a stand-in
// killed while it sleeps is still seen as called.
//
// Use:
//   FakeBin bin;
//   auto path = bin.prepend_to_path();
//   bin.add("winget", "out Found ImageMagick\nexit 0\n");
//   ... run the code under test ...
//   EXPECT_EQ(bin.calls("winget"), (std::vector<std::vector<std::string>>{{"install", "..."}}));
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::test {

struct Invocation {
    std::string name;               // the name it was started under
    int pid = 0;                    // its process id
    std::vector<std::string> args;  // argv after argv[0]
    std::filesystem::path cwd;
    std::map<std::string, std::optional<std::string>> env;  // the variables its script asked for
};

class FakeBin {
public:
    FakeBin();

    const std::filesystem::path& dir() const { return dir_.path(); }

    // Adds (or rescripts) the stand-in `name`; returns its path.
    std::filesystem::path add(const std::string& name, std::string_view script = {});

    // The arguments of each call of `name` so far, in order.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    std::vector<Invocation> invocations(const std::string& name) const;
    // Waits until `name` has been called `count` times (for programs nobody waits for); false after
    // `limit`.
    bool wait_for_calls(const std::string& name, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // PATH with the fake folder first; restored at the end of the guard's scope.
    [[nodiscard]] ScopedEnv prepend_to_path() const;
    // PATH holding the fake folder only: the real programs cannot be found.
    [[nodiscard]] ScopedEnv only_on_path() const;

private:
    TempDir dir_;
};

// True once no process has the id `pid` any more, not even a zombie waiting to be reaped; false if it
// is still there after `limit`. Shows that a child was killed and reaped, or that nothing waits for it.
bool wait_until_gone(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Parses a call log (exposed for the fake program's own test).
std::vector<Invocation> parse_call_log(std::string_view log);

}  // namespace lumo::test
