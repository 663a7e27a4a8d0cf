#include "data/media_type.hpp"

#include "data/exiftool_process.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace lumo {

namespace {

constexpr std::string_view MEDIA_TYPE_FORMAT = "${mimetype;s/\\/.*//}";

}  // namespace

std::string read_media_type(const std::filesystem::path& path) {
    platform::ProcessRequest request;
    request.program = std::string(EXIFTOOL_PROGRAM);
    // The path goes last as one argument, made absolute or "./"-prefixed so it never reads as an option.
    request.args = {"-S", "-s3", "-p", std::string(MEDIA_TYPE_FORMAT), "-fast", exiftool_path_argument(path)};
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Discard;
    request.no_console = true;
    const auto output = platform::run_and_wait(request);
    if (!output) return std::string(UNIDENTIFIED_FILE_TYPE);
    return std::string(trim_whitespace(to_utf8_lossy(output->out)));
}

}  // namespace lumo
