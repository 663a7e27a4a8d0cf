#include "exiftool/media_type.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "exiftool/exiftool_per_thread.hpp"
#include "exiftool/exiftool_process.hpp"
#include "platform/process.hpp"

namespace lumo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view MEDIA_TYPE_FORMAT = "${mimetype;s/\\/.*//}";

// The one-shot's arguments, which a stay-open request repeats word for word. The path goes last as one
// argument, made absolute or "./"-prefixed so it never reads as an option.
std::vector<std::string> media_type_arguments(const fs::path& path) {
    return {"-S", "-s3", "-p", std::string(MEDIA_TYPE_FORMAT), "-fast", exiftool_path_argument(path)};
}

std::string media_type_from_output(std::string_view output) {
    return std::string(trim_whitespace(to_utf8_lossy(output)));
}

// Something stands at the path that is not a regular file itself. A missing file is asked about as the
// one-shot would be.
bool is_other_than_a_file(const fs::path& file) {
    std::error_code error;
    const fs::file_type type = fs::symlink_status(file, error).type();
    return type != fs::file_type::regular && type != fs::file_type::not_found && type != fs::file_type::none;
}

}  // namespace

std::string read_media_type(const fs::path& path) {
    platform::ProcessRequest request;
    request.program = std::string(EXIFTOOL_PROGRAM);
    request.args = media_type_arguments(path);
    request.stdin_mode = platform::StreamMode::Discard;
    request.stdout_mode = platform::StreamMode::Piped;
    request.stderr_mode = platform::StreamMode::Discard;
    request.no_console = true;
    const auto output = platform::run_and_wait(request);
    if (!output) return std::string(UNIDENTIFIED_FILE_TYPE);
    return media_type_from_output(output->out);
}

MediaTypes::MediaTypes(std::vector<fs::path> files) : files_(std::move(files)) {}

std::string MediaTypes::operator()(const fs::path& file) {
    if (is_other_than_a_file(file)) return {};
    if (!asked_) {
        asked_ = true;
        ask_all();
    }
    if (const auto found = answers_.find(file.native()); found != answers_.end()) {
        if (const auto now = platform::file_stamp(file); now && *now == found->second.stamp) return found->second.type;
    }
    return read_media_type(file);
}

void MediaTypes::ask_all() {
    std::erase_if(files_, is_other_than_a_file);
    std::sort(files_.begin(), files_.end());
    files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
    std::vector<std::optional<Answer>> answers(files_.size());
    {
        ExifToolPerThread exiftools(ExifToolConfig::OneShotDefault);
        tbb::parallel_for(std::size_t{0}, files_.size(), [&](std::size_t i) {
            // The stamp comes first: a file changed while it is asked about no longer matches it later.
            const auto stamp = platform::file_stamp(files_[i]);
            if (!stamp) return;
            auto exiftool = exiftools.local();
            if (!exiftool) return;
            const auto output = run_request_output(exiftool->get(), media_type_arguments(files_[i]));
            if (!output) {
                // A process that no longer answers is replaced for the thread's next file.
                exiftools.drop_local();
                return;
            }
            answers[i] = Answer{*stamp, media_type_from_output(*output)};
        });
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (answers[i]) answers_.insert_or_assign(files_[i].native(), std::move(*answers[i]));
    }
    files_.clear();
}

}  // namespace lumo
