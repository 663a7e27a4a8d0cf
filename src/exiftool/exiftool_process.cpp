#include "exiftool/exiftool_process.hpp"

#include <poll.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "exiftool/exiftool_config.hpp"
#include "platform/process.hpp"

namespace lumo {

namespace {

constexpr std::string_view ARG_CONFIG = "-config";
constexpr std::string_view ARG_STAY_OPEN = "-stay_open";
constexpr std::string_view ARG_TRUE = "True";
constexpr std::string_view ARG_ARGFILE = "-@";
constexpr std::string_view ARG_STDIN = "-";
constexpr std::string_view EXECUTE_LINE = "-execute\n";
constexpr std::string_view STOP_COMMAND = "-stay_open\nFalse\n-execute\n";
constexpr std::string_view READY_MARKER = "{ready}\n";
constexpr std::string_view READY_MARKER_CRLF = "{ready}\r\n";
constexpr std::string_view CSTR_PREFIX = "#[CSTR]";
constexpr std::string_view ERROR_PREFIX = "Error:";
constexpr std::string_view FILE_NOT_FOUND_PREFIX = "Error: File not found - ";

constexpr std::string_view START_FAILED = "failed to start ExifTool";
constexpr std::string_view TERMINATED = "ExifTool terminated unexpectedly";
constexpr std::string_view WRITE_FAILED = "failed to send a request to ExifTool";
constexpr std::string_view READ_FAILED = "failed to read the reply of ExifTool";
constexpr std::string_view FILE_NOT_FOUND = "file not found: ";
constexpr std::string_view PROCESS_ERROR = "ExifTool reported an error: ";
constexpr std::string_view UNSENDABLE = "argument cannot be passed to ExifTool: ";

constexpr std::size_t READ_CHUNK = 64 * 1024;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_word(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ExifTool tidies plain argument lines that look like "-TAG = VALUE": blanks before the '=' (or "+=",
// "-=", "<=") and one blank after it disappear. True when that would change `arg`.
bool plain_line_would_be_tidied(std::string_view arg) {
    if (arg.empty() || arg[0] != '-') return false;
    std::size_t i = 1;
    while (i < arg.size() && (arg[i] == '-' || arg[i] == ':' || is_word(static_cast<unsigned char>(arg[i])))) ++i;
    if (i == 1) return false;
    if (i < arg.size() && arg[i] == '#') ++i;
    const std::size_t blanks_start = i;
    while (i < arg.size() && arg[i] == ' ') ++i;
    const bool blanks_before = i > blanks_start;
    std::size_t equals;
    if (i < arg.size() && arg[i] == '=') {
        equals = i;
    } else if (i + 1 < arg.size() && (arg[i] == '-' || arg[i] == '+' || arg[i] == '<') && arg[i + 1] == '=') {
        equals = i + 1;
    } else {
        return false;
    }
    return blanks_before || (equals + 1 < arg.size() && arg[equals + 1] == ' ');
}

// ExifTool reads a plain line with leading blanks removed, skips empty lines and lines starting with '#',
// and tidies "-TAG = VALUE"; any such argument must go in the C-string form.
bool needs_c_string(std::string_view arg) {
    if (arg.empty() || arg.front() == '#' || arg.front() == ' ') return true;
    for (const char c : arg) {
        if (is_control(static_cast<unsigned char>(c))) return true;
    }
    return plain_line_would_be_tidied(arg);
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

Result<std::string> encode_request_argument(std::string_view argument) {
    if (!needs_c_string(argument)) return std::string(argument);
    // In the C-string form ExifTool turns every '$' and '@' into "\$" and "\@", and no escape gives them
    // back: such an argument cannot be sent faithfully, and an altered path or value must not be sent.
    if (argument.find_first_of("$@") != std::string_view::npos) {
        return fail(std::string(UNSENDABLE) + std::string(argument));
    }
    std::string line(CSTR_PREFIX);
    for (const char c : argument) {
        switch (c) {
            case '\\': line += "\\\\"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
        }
    }
    return line;
}

std::string exiftool_path_argument(const std::filesystem::path& path) {
    if (path.is_absolute()) return path.native();
    return "./" + path.native();
}

struct ExifToolProcess::State {
    platform::Child child;
    std::mutex lock;
    std::atomic<std::uint64_t> requests{0};
    // Standard output read past the last reply's marker: the start of the next reply.
    std::string out_buffer;
    // Error output of the running request: complete lines, and a line still being written.
    std::vector<std::string> err_lines;
    std::string err_partial;
    bool err_open = true;
    // Set when a request found the process gone: its output ended, its input pipe broke or its reply
    // could not be read.
    std::atomic<bool> ended{false};

    // Why the process runs without our configuration; none when it has it.
    std::optional<Error> config_error;

    State(platform::Child c, std::optional<Error> config_failure)
        : child(std::move(c)), config_error(std::move(config_failure)) {}

    int out_fd() { return child.stdout_pipe().get(); }
    int err_fd() { return err_open ? child.stderr_pipe().get() : -1; }

    // Reads what the error output holds now, without waiting (`wait_ms` 0), or waits that long for it.
    void read_error_output(int wait_ms) {
        while (err_open) {
            pollfd fd{err_fd(), POLLIN, 0};
            const int ready = ::poll(&fd, 1, wait_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            read_error_chunk();
            wait_ms = 0;
        }
    }

    void read_error_chunk() {
        char buffer[4096];
        const auto got = platform::read_some(err_fd(), buffer);
        if (!got || *got == 0) {
            err_open = false;
            return;
        }
        err_partial.append(buffer, *got);
        std::size_t start = 0;
        for (std::size_t nl; (nl = err_partial.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = err_partial.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            err_lines.push_back(std::move(line));
        }
        err_partial.erase(0, start);
    }

    // The error lines of the request: those complete and a last one not yet ended.
    std::vector<std::string> take_error_lines() {
        if (!err_partial.empty()) err_lines.push_back(std::exchange(err_partial, {}));
        return std::exchange(err_lines, {});
    }

    // The reply before the first marker, once the collected output holds one.
    std::optional<std::string> take_reply() {
        std::size_t at = out_buffer.find(READY_MARKER);
        std::size_t length = READY_MARKER.size();
        if (at == std::string::npos) {
            at = out_buffer.find(READY_MARKER_CRLF);
            length = READY_MARKER_CRLF.size();
        }
        if (at == std::string::npos) return std::nullopt;
        std::string reply = out_buffer.substr(0, at);
        out_buffer.erase(0, at + length);
        return reply;
    }

    // Reads both outputs until the reply is complete; error output is read alongside, so ExifTool never
    // stalls on a full error pipe while we wait for its standard output.
    Result<std::string> read_reply() {
        std::string chunk(READ_CHUNK, '\0');
        for (;;) {
            if (auto reply = take_reply()) {
                // ExifTool writes its messages before the marker: whatever it wrote is in the pipe now.
                read_error_output(0);
                return std::move(*reply);
            }
            pollfd fds[2] = {{out_fd(), POLLIN, 0}, {err_fd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail(Error(errno_text(errno)).context(std::string(READ_FAILED)));
            }
            if (fds[1].revents != 0) read_error_chunk();
            if (fds[0].revents == 0) continue;
            const auto got = platform::read_some(out_fd(), chunk);
            if (!got) return fail(got.error().context(std::string(READ_FAILED)));
            if (*got == 0) {
                read_error_output(0);
                ended = true;
                return fail(std::string(TERMINATED));
            }
            out_buffer.append(chunk.data(), *got);
        }
    }

    // One request sent, and what came back: the reply, or why it could not be read, and the error-output
    // lines of this request.
    struct Exchange {
        Result<std::string> reply;
        std::vector<std::string> error_lines;
    };

    Result<Exchange> exchange(std::span<const std::string> arguments) {
        std::string text;
        for (const auto& argument : arguments) {
            auto line = encode_request_argument(argument);
            if (!line) return fail(line.error());
            text += *line;
            text += '\n';
        }
        text += EXECUTE_LINE;

        std::lock_guard guard(lock);
        requests.fetch_add(1);
        // Lines that came after an earlier reply's marker belong to no request.
        read_error_output(0);
        take_error_lines();

        if (auto written = platform::write_all(child.stdin_pipe().get(), text); !written) {
            ended = true;
            return fail(written.error().context(std::string(WRITE_FAILED)));
        }
        auto reply = read_reply();
        if (!reply) ended = true;
        return Exchange{std::move(reply), take_error_lines()};
    }
};

ExifToolProcess::ExifToolProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExifToolProcess::ExifToolProcess(ExifToolProcess&&) noexcept = default;

ExifToolProcess& ExifToolProcess::operator=(ExifToolProcess&& other) noexcept {
    if (this != &other) {
        shut_down();
        state_ = std::move(other.state_);
    }
    return *this;
}

ExifToolProcess::~ExifToolProcess() { shut_down(); }

int ExifToolProcess::pid() const { return state_ ? state_->child.pid() : -1; }

std::uint64_t ExifToolProcess::request_count() const { return state_ ? state_->requests.load() : 0; }

const std::optional<Error>& ExifToolProcess::config_error() const {
    static const std::optional<Error> none;
    return state_ ? state_->config_error : none;
}

bool ExifToolProcess::has_ended() const {
    if (!state_) return true;
    if (state_->ended) return true;
    std::lock_guard guard(state_->lock);
    if (state_->child.try_wait()) state_->ended = true;
    return state_->ended;
}

void ExifToolProcess::shut_down() noexcept {
    if (!state_) return;
    try {
        std::lock_guard guard(state_->lock);
        // Asked to stop, then ended at once: nothing waits for ExifTool to obey.
        (void)platform::write_all(state_->child.stdin_pipe().get(), STOP_COMMAND);
        state_->child.kill();
        (void)state_->child.wait();
    } catch (...) {
        // Shutting down ignores every failure; the Child's own destructor still reaps the process.
    }
    state_.reset();
}

Result<ExifToolProcess> open_exiftool(ExifToolConfig config) {
    platform::ProcessRequest request;
    request.program = std::string(EXIFTOOL_PROGRAM);
    std::optional<Error> config_error;
    if (config == ExifToolConfig::Ours) {
        auto file = exiftool_config_path();
        if (!file) config_error = file.error();
        // ExifTool reads "-config" only as its very first argument. Without our configuration it still reads
        // every tag; only our own tag cannot be written. An empty name keeps it from loading any other
        // configuration instead, so reads give the same answers either way.
        request.args = {std::string(ARG_CONFIG), file ? file->native() : std::string()};
    }
    request.args.insert(request.args.end(), {std::string(ARG_STAY_OPEN), std::string(ARG_TRUE),
                                             std::string(ARG_ARGFILE), std::string(ARG_STDIN)});
    request.stdin_mode = platform::StreamMode::Piped;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Piped;
    request.no_console = true;
    auto child = platform::start_process(request);
    if (!child) return fail(child.error());
    return ExifToolProcess(std::make_unique<ExifToolProcess::State>(std::move(*child), std::move(config_error)));
}

Result<std::string> run_request(ExifToolProcess& process, std::span<const std::string> arguments) {
    auto* state = process.state_.get();
    if (state == nullptr) return fail(std::string(TERMINATED));
    auto exchanged = state->exchange(arguments);
    if (!exchanged) return fail(exchanged.error());
    const std::vector<std::string>& lines = exchanged->error_lines;
    for (const auto& line : lines) {
        if (!line.starts_with(ERROR_PREFIX)) continue;
        if (line.starts_with(FILE_NOT_FOUND_PREFIX)) {
            return fail(std::string(FILE_NOT_FOUND) + line.substr(FILE_NOT_FOUND_PREFIX.size()));
        }
        return fail(std::string(PROCESS_ERROR) + line + "\narguments: " + join(arguments, " ") +
                    "\nerror output:\n" + join(lines, "\n"));
    }
    return std::move(exchanged->reply);
}

std::optional<std::string> exiftool_own_message(const Error& error) {
    const auto own_line = [](std::string_view text) -> std::optional<std::string> {
        if (!text.starts_with(PROCESS_ERROR)) return std::nullopt;
        text.remove_prefix(PROCESS_ERROR.size());
        return std::string(text.substr(0, text.find('\n')));
    };
    if (auto line = own_line(error.message())) return line;
    for (const std::string& cause : error.causes()) {
        if (auto line = own_line(cause)) return line;
    }
    return std::nullopt;
}

Result<std::string> run_request_output(ExifToolProcess& process, std::span<const std::string> arguments) {
    auto* state = process.state_.get();
    if (state == nullptr) return fail(std::string(TERMINATED));
    auto exchanged = state->exchange(arguments);
    if (!exchanged) return fail(exchanged.error());
    return std::move(exchanged->reply);
}

bool exiftool_is_present() { return open_exiftool().has_value(); }

}  // namespace lumo
