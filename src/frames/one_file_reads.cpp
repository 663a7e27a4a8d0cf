#include "frames/one_file_reads.hpp"

#include "base/assets.hpp"
#include "platform/config_file.hpp"

namespace lumo {

namespace {

constexpr const char* PROTOCOL_WHITELIST_OPTION = "-protocol_whitelist";
constexpr const char* FILE_PROTOCOL_ONLY = "file";
constexpr const char* FORMAT_WHITELIST_OPTION = "-format_whitelist";
// The containers cameras record into and the plain streams some write, each holding its media within the
// file. Left out on purpose: hls, dash, concat, imf, image2 (sequences by pattern), vobsub, sdp, rtp,
// rtsp, lavfi and every other demuxer that opens further files, addresses or devices.
constexpr const char* SELF_CONTAINED_DEMUXERS =
    "mov,mp4,m4a,3gp,3g2,mj2,mpegts,matroska,webm,mpeg,mpegvideo,asf,avi,dv,mxf,flv,ogg,gif,apng,h264,hevc,"
    "m4v,mjpeg,mpjpeg,ivf,nut,r3d,yuv4mpegpipe,cine,obu,vc1";

// FFmpeg's words when the probed format of the input is not among the allowed ones.
constexpr std::string_view FFMPEG_REFUSAL = "Format not on whitelist";
constexpr std::string_view CONTEXT_SEPARATOR = " @ ";

constexpr const char* MAGICK_CONFIGURE_PATH = "MAGICK_CONFIGURE_PATH";
constexpr const char* POLICY_FILE = "imagemagick/policy.xml";
constexpr std::string_view POLICY_WRITE_FAILED = "failed to write the ImageMagick policy";
// ImageMagick's words, 6 and 7 alike, for a coder or delegate the policy refuses; the format follows quoted.
constexpr std::string_view MAGICK_REFUSAL = "not allowed by the security policy `";
constexpr char MAGICK_QUOTE_END = '\'';

constexpr std::string_view REFUSED_FORMAT = "refused: the file's content is in the format ";
constexpr std::string_view REFUSED_WHY = ", which is not read, as it may open other files or addresses";

}  // namespace

std::vector<std::string> ffmpeg_one_file_options() {
    return {PROTOCOL_WHITELIST_OPTION, FILE_PROTOCOL_ONLY, FORMAT_WHITELIST_OPTION, SELF_CONTAINED_DEMUXERS};
}

std::optional<std::string> ffmpeg_refused_format(std::string_view line) {
    // "[hls @ 0x55...] [error] Format not on whitelist '...'": the context names the probed format.
    if (!line.starts_with('[')) return std::nullopt;
    const std::size_t context_end = line.find(CONTEXT_SEPARATOR);
    const std::size_t prefix_end = line.find("] ");
    if (context_end == std::string_view::npos || prefix_end == std::string_view::npos ||
        context_end > prefix_end)
        return std::nullopt;
    std::string_view rest = line.substr(prefix_end + 2);
    while (rest.starts_with('[')) {
        const std::size_t end = rest.find("] ");
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 2);
    }
    if (!rest.starts_with(FFMPEG_REFUSAL)) return std::nullopt;
    return std::string(line.substr(1, context_end - 1));
}

Status confine_imagemagick(platform::ProcessRequest& command) {
    const auto policy = assets::imagemagick_policy_xml();
    auto file = config_file(POLICY_FILE, {reinterpret_cast<const char*>(policy.data()), policy.size()},
                            POLICY_WRITE_FAILED);
    if (!file) return fail(file.error());
    command.environment.emplace_back(MAGICK_CONFIGURE_PATH, file->parent_path().string());
    return {};
}

std::optional<std::string> imagemagick_refused_format(std::string_view errors, std::string_view path_text) {
    std::string own;
    if (!path_text.empty()) {
        // The name could itself hold the words; only what ImageMagick says around it counts.
        for (std::size_t at = 0; at < errors.size();) {
            const std::size_t found = errors.find(path_text, at);
            own.append(
                errors.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
            if (found == std::string_view::npos) break;
            at = found + path_text.size();
        }
        errors = own;
    }
    const std::size_t at = errors.find(MAGICK_REFUSAL);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = errors.substr(at + MAGICK_REFUSAL.size());
    return std::string(rest.substr(0, rest.find(MAGICK_QUOTE_END)));
}

Error refused_format_error(std::string_view format) {
    return Error(std::string(REFUSED_FORMAT) + std::string(format) + std::string(REFUSED_WHY));
}

}  // namespace lumo
