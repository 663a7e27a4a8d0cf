#pragma once
// One ExifTool kept running in its stay-open mode and fed one request at a time through its standard input.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace lumo {

inline constexpr std::string_view EXIFTOOL_PROGRAM = "exiftool";

// Which configuration a stay-open ExifTool reads: ours, which defines the XMP group "XMP-custom" the import
// writes, or ExifTool's own default, as a one-shot "exiftool" started without options reads it.
enum class ExifToolConfig { Ours, OneShotDefault };

// A running "exiftool -stay_open True -@ -". Requests on one process run one after another under its own
// lock, so threads may share it. Dropping it shuts the process down (without throwing or hanging).
class ExifToolProcess {
public:
    ExifToolProcess(ExifToolProcess&&) noexcept;
    ExifToolProcess& operator=(ExifToolProcess&&) noexcept;
    ~ExifToolProcess();

    // The child's process id (for tests and diagnostics).
    int pid() const;
    // Requests sent so far: a reader that answers from the file name costs none.
    std::uint64_t request_count() const;
    // True once the process can answer no more: it has exited, or a request found its pipes broken or
    // its output closed. Such a process is dropped, never given back to a pool; a request that failed on
    // it says nothing about the file it asked of.
    bool has_ended() const;
    // Why the process was started without our configuration (it could not be written); none when it
    // has it. Reads work either way; a write of our own tag needs it.
    const std::optional<Error>& config_error() const;

    struct State;

private:
    friend Result<ExifToolProcess> open_exiftool(ExifToolConfig config);
    friend Result<std::string> run_request(ExifToolProcess& process, std::span<const std::string> arguments);
    friend Result<std::string> run_request_output(ExifToolProcess& process, std::span<const std::string> arguments);
    explicit ExifToolProcess(std::unique_ptr<State> state);
    void shut_down() noexcept;

    std::unique_ptr<State> state_;
};

// Starts "exiftool" (the bare name, found as every bare name is found), with our configuration (or, when
// it cannot be written, with none) or as a one-shot run starts, then "-stay_open", "True", "-@", "-".
// Fails with the start error, which names the cause.
Result<ExifToolProcess> open_exiftool(ExifToolConfig config = ExifToolConfig::Ours);

// Sends the arguments, then "-execute", and returns the standard output up to the "{ready}" line. An
// error-output line of this request that begins with "Error:" fails it. An argument holding a line break
// or another control character is sent in ExifTool's C-string form, so no argument can add a line.
Result<std::string> run_request(ExifToolProcess& process, std::span<const std::string> arguments);
inline Result<std::string> run_request(ExifToolProcess& process, const std::vector<std::string>& arguments) {
    return run_request(process, std::span<const std::string>(arguments));
}

// The "Error:" line ExifTool itself wrote, when `error` (or one of its causes) is the failure of a
// request that ExifTool reported: what a user can be shown, without the request's arguments.
std::optional<std::string> exiftool_own_message(const Error& error);

// The standard output of a request up to the "{ready}" line, whatever ExifTool wrote to its error output:
// what a one-shot run with the same arguments prints. Fails only when the request cannot be sent or its
// reply not read.
Result<std::string> run_request_output(ExifToolProcess& process, std::span<const std::string> arguments);

// The start-up probe: ExifTool is present when a stay-open process starts; it is shut down at once.
bool exiftool_is_present();

// A path as a request argument: its exact bytes, with "./" put before a relative path, so that a file
// named like an option ("-if", "-execute") is never read as one.
std::string exiftool_path_argument(const std::filesystem::path& path);

// The line that carries one argument, without its line break: the argument itself, or "#[CSTR]" and its
// C-escaped form when ExifTool would read it otherwise (line breaks, control characters, a leading '#'
// or blank). Fails for the few arguments ExifTool cannot be given at all.
Result<std::string> encode_request_argument(std::string_view argument);

}  // namespace lumo
