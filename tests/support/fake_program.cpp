// The one fake program behind every FakeBin stand-in; fake_bin.hpp describes its script format.
//
// Log record, one per call, appended to "<name>.calls" in a single write under an exclusive lock so that
// calls running at once never interleave: "R <count>\n", then <count> fields, each "<length>:<bytes>\n".
// Fields: the name, the process id, the current folder, the number k of recorded variables, k variables
// ("=NAME=value", or "!NAME" when unset), then the arguments.
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// An unknown code stands for itself, which is also how a double backslash becomes one. A lone
// backslash at the end of the text is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char code = text[++i];
        switch (code) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case 'x':
                // Both hex digits must be there: in "\x41" i is 1 at the x, and 3 is below the
                // size of 4, so the result is "A".
                if (i + 2 < text.size()) {
                    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                }
                break;
            default:
                out += code;
                break;
        }
    }
    return out;
}

// write() may take only part of the data, as on a pipe, so the loop goes on from what was taken.
// An error other than an interruption drops the rest silently.
void write_fd(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Returns once every writer has closed its end; a read error also ends it, with the bytes received
// so far.
std::string read_all(int fd) {
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// The length counts the field's bytes without the closing line break, so "ab" becomes "2:ab" and
// an empty field "0:".
void add_field(std::string& record, const std::string& field) {
    record += std::to_string(field.size()) + ":" + field + "\n";
}

std::string in_folder(const std::string& folder, const std::string& file) {
    return !file.empty() && file[0] == '/' ? file : folder + "/" + file;
}

}  // namespace

int main(int argc, char** argv) {
    // The path the stand-in was started by names it and its folder; /proc/self/exe would name this program.
    std::string started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    // Started as "/tmp/x/zenity", it takes "/tmp/x" as its folder and "zenity" as its name.
    std::size_t slash = started_as.rfind('/');
    std::string folder = slash == std::string::npos ? "." : started_as.substr(0, slash);
    std::string name = slash == std::string::npos ? started_as : started_as.substr(slash + 1);

    // The script is read whole before anything runs, because it is walked twice: first for the env
    // directives that go into the record, then to act it out.
    std::vector<std::pair<std::string, std::string>> script;
    {
        std::ifstream in(folder + "/" + name + ".script", std::ios::binary);
        std::string line;
        // A missing script file leaves the stream failed, so the loop does not run and the script
        // stays empty.
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Only the first blank splits: "out a b" gives "out" and "a b", and "always" gets an
            // empty argument.
            std::size_t blank = line.find(' ');
            script.emplace_back(line.substr(0, blank),
                                blank == std::string::npos ? "" : line.substr(blank + 1));
        }
    }

    // The order of the fields must match what parse_call_log in fake_bin.cpp expects.
    std::vector<std::string> fields{name, std::to_string(::getpid())};
    char cwd[4096];
    fields.emplace_back(::getcwd(cwd, sizeof cwd) ? cwd : "");
    std::vector<std::string> env_fields;
    // This pass does not look at only-if-arg, so an env line inside such a section is recorded for
    // every call.
    for (const auto& [directive, argument] : script) {
        if (directive != "env") continue;
        const char* value = std::getenv(argument.c_str());
        // The leading mark keeps a variable set to nothing, "=A=", apart from an unset one, "!A".
        env_fields.push_back(value ? "=" + argument + "=" + value : "!" + argument);
    }
    fields.push_back(std::to_string(env_fields.size()));
    fields.insert(fields.end(), env_fields.begin(), env_fields.end());
    for (int i = 1; i < argc; ++i) fields.emplace_back(argv[i]);
    // The count covers every field: name, id, folder, variable count, one variable and two
    // arguments make "R 7".
    std::string record = "R " + std::to_string(fields.size()) + "\n";
    for (const std::string& field : fields) add_field(record, field);
    int log =
        ::open((folder + "/" + name + ".calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // If the log cannot be opened, the call goes unrecorded but the script still runs.
    if (log >= 0) {
        ::flock(log, LOCK_EX);
        write_fd(log, record);
        ::close(log);
    }

    // Directives after "only-if-arg N PREFIX" run only when argument N (from 1) begins with PREFIX, up to
    // the next "only-if-arg" or "always".
    bool active = true;
    for (const auto& [directive, argument] : script) {
        // Tested before the check of active, so a new condition replaces the one before it and
        // conditions do not nest.
        if (directive == "only-if-arg") {
            std::size_t blank = argument.find(' ');
            const int index = std::atoi(argument.substr(0, blank).c_str());
            const std::string prefix = blank == std::string::npos ? "" : unescape(argument.substr(blank + 1));
            // N indexes argv directly, since argv[0] is the program. A missing argument or an N
            // that is not a number (atoi gives 0) switches the section off, and an empty prefix
            // matches whatever argument is there.
            active = index >= 1 && index < argc && std::string(argv[index]).starts_with(prefix);
            continue;
        }
        if (directive == "always") {
            active = true;
            continue;
        }
        if (!active) continue;
        // Output goes straight to the descriptor and not through a stdio buffer, so it is out
        // before a following sleep or signal.
        if (directive == "out") {
            write_fd(STDOUT_FILENO, unescape(argument) + "\n");
        } else if (directive == "out-n") {
            write_fd(STDOUT_FILENO, unescape(argument));
        } else if (directive == "err") {
            write_fd(STDERR_FILENO, unescape(argument) + "\n");
        } else if (directive == "err-n") {
            write_fd(STDERR_FILENO, unescape(argument));
        } else if (directive == "out-file") {
            std::ifstream in(in_folder(folder, argument), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            write_fd(STDOUT_FILENO, content.str());
        } else if (directive == "stdin-to") {
            // Blocks until the caller closes its end of standard input.
            std::string data = read_all(STDIN_FILENO);
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the next directive.
            std::ofstream(in_folder(folder, argument), std::ios::binary) << data;
        } else if (directive == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argument.c_str())));
        } else if (directive == "signal") {
            // An ignored signal stays ignored across exec, so the default action is restored
            // first; otherwise raise() could return and the script go on.
            std::signal(std::atoi(argument.c_str()), SIG_DFL);
            std::raise(std::atoi(argument.c_str()));
        } else if (directive == "exit") {
            return std::atoi(argument.c_str());
        } else if (directive != "env") {
            // A misspelt directive ends the run with 99 and a message, but only when its section
            // is active. The call is already in the log by then.
            write_fd(STDERR_FILENO, "fake program: unknown directive " + directive + "\n");
            return 99;
        }
    }
    return 0;
}
