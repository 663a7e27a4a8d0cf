#include "exiftool/file_metadata.hpp"

#include <vector>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "timeline/processed_name.hpp"

namespace lumo {

namespace {

constexpr std::string_view ARG_JSON = "-json";
constexpr std::string_view ARG_PRESERVE_TIME = "-P";
constexpr std::string_view ARG_OVERWRITE = "-overwrite_original";
constexpr std::string_view EMPTY_REPLY = "empty reply from ExifTool";
constexpr std::string_view NOT_JSON = "the reply of ExifTool is not one JSON document";
constexpr std::string_view NOT_ARRAY = "the reply of ExifTool is not a list of files";
constexpr std::string_view NO_CREATION_TIME = "No creation time found in ";
constexpr std::string_view EXIFTOOL_ENDED = "ExifTool ended while reading the tag ";
constexpr std::string_view DEVICE_UNREAD = "could not read the device of ";
constexpr std::string_view CREATION_TIME_UNREAD = "could not read the creation time of ";
constexpr std::string_view WRITE_FAILED_START = "failed to write metadata tag '";
constexpr std::string_view WRITE_FAILED_MIDDLE = "' to ";
constexpr std::string_view NOTHING_WRITTEN = "ExifTool wrote nothing: ";
constexpr std::string_view FILES_UPDATED = " image files updated";
constexpr std::string_view FILES_UNCHANGED = " image files unchanged";
constexpr std::size_t SUBSECOND_DIGITS = 3;

std::string file_stem(const std::filesystem::path& path) { return path.filename().stem().native(); }

// The failure of a tag read whose process has ended: no answer about the tag at all, so the reading
// cannot go on as if the tag were absent. None when the read succeeded or the process still answers.
std::optional<Error> ended_while_reading(ExifToolProcess& process, const Result<nlohmann::json>& value,
                                         std::string_view tag) {
    if (value || !process.has_ended()) return std::nullopt;
    return value.error().context(std::string(EXIFTOOL_ENDED) + std::string(tag));
}

// A date-time tag's milliseconds; none when the tag is absent or no date-time.
Result<std::optional<std::uint64_t>> read_datetime_tag(ExifToolProcess& process,
                                                       const std::filesystem::path& path,
                                                       std::string_view tag) {
    const auto value = read_json_tag(process, path, tag);
    if (auto ended = ended_while_reading(process, value, tag)) return fail(std::move(*ended));
    if (!value || !value->is_string()) return std::nullopt;
    const auto millis = parse_exif_datetime(value->get_ref<const std::string&>());
    if (!millis) return std::nullopt;
    return *millis;
}

// A fraction of a second as cameras write it ("5" is half a second): its first three characters,
// padded on the right with '0'. Anything that is no such number counts as 0.
Result<std::uint64_t> read_subsecond_millis(ExifToolProcess& process, const std::filesystem::path& path,
                                            std::string_view tag) {
    const auto value = read_json_tag(process, path, tag);
    if (auto ended = ended_while_reading(process, value, tag)) return fail(std::move(*ended));
    if (!value || !value->is_string()) return 0;
    const std::string& text = value->get_ref<const std::string&>();
    std::string digits;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < SUBSECOND_DIGITS; ++characters) {
        const auto decoded = decode_utf8_at(text, i);
        const std::size_t n = decoded ? decoded->length : 1;
        digits.append(text, i, n);
        i += n;
    }
    digits.append(SUBSECOND_DIGITS - characters, '0');
    const auto millis = parse_decimal(digits, UINT64_MAX);
    return millis ? *millis : 0;
}

// A tag's value as one line of text; none for null or an empty text.
std::optional<std::string> tag_value_text(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    std::string text;
    if (value.is_string()) {
        text = collapse_whitespace(value.get_ref<const std::string&>());
    } else {
        text = collapse_whitespace(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    if (text.empty()) return std::nullopt;
    return text;
}

// ExifTool reports a tag it does not know, or a file it cannot write, only as a warning and a count of
// 0: a write counts as done only when its summary names a file updated (or left as it already was).
bool reply_reports_a_written_file(std::string_view reply) {
    for (const auto summary : {FILES_UPDATED, FILES_UNCHANGED}) {
        const std::size_t at = reply.find(summary);
        if (at == std::string_view::npos) continue;
        std::size_t start = at;
        while (start > 0 && reply[start - 1] >= '0' && reply[start - 1] <= '9') --start;
        const auto count = parse_decimal(reply.substr(start, at - start), UINT64_MAX);
        if (count && *count > 0) return true;
    }
    return false;
}

}  // namespace

Result<nlohmann::json> read_json_tag(ExifToolProcess& process, const std::filesystem::path& path,
                                     std::string_view tag) {
    std::string tag_argument = "-";
    tag_argument += tag;
    const std::vector<std::string> arguments = {std::string(ARG_JSON), std::move(tag_argument),
                                                exiftool_path_argument(path)};
    auto reply = run_request(process, arguments);
    if (!reply) return fail(reply.error());
    if (reply->empty()) return fail(std::string(EMPTY_REPLY));
    const nlohmann::json document = nlohmann::json::parse(*reply, nullptr, false);
    if (document.is_discarded()) return fail(std::string(NOT_JSON));
    if (!document.is_array() || document.empty()) return fail(std::string(NOT_ARRAY));
    const nlohmann::json& first = document.front();
    if (!first.is_object()) return nlohmann::json();
    if (const auto member = first.find(std::string(tag)); member != first.end()) return *member;
    // ExifTool names a member by the bare tag name: "Keys:CreationDate" comes back as "CreationDate".
    // Looking only for the qualified name would make that step of the creation-time search dead.
    if (const std::size_t colon = tag.rfind(':'); colon != std::string_view::npos) {
        if (const auto member = first.find(std::string(tag.substr(colon + 1))); member != first.end()) {
            return *member;
        }
    }
    return nlohmann::json();
}

std::optional<std::string> read_tag_text(ExifToolProcess& process, const std::filesystem::path& path,
                                         std::string_view tag) {
    const auto value = read_json_tag(process, path, tag);
    if (!value) return std::nullopt;
    return tag_value_text(*value);
}

Result<DeviceId> read_device_id(const std::filesystem::path& path, ExifToolProcess& process) {
    if (auto text = device_text_from_stem(file_stem(path))) {
        if (const auto client = parse_decimal(*text, UINT16_MAX)) {
            return ClientId{static_cast<std::uint16_t>(*client)};
        }
        return CameraId{std::move(*text)};
    }
    std::string joined;
    bool any = false;
    for (const auto tag : DEVICE_TAGS) {
        const auto value = read_json_tag(process, path, tag);
        if (auto ended = ended_while_reading(process, value, tag)) {
            return fail(ended->context(std::string(DEVICE_UNREAD) + path_text_lossy(path)));
        }
        const auto text = value ? tag_value_text(*value) : std::nullopt;
        if (!text) continue;
        if (any) joined += '-';
        joined += *text;
        any = true;
    }
    return CameraId{safe_file_name(joined)};
}

Result<std::uint64_t> read_creation_time(const std::filesystem::path& path, ExifToolProcess& process) {
    if (const auto millis = creation_time_from_stem(file_stem(path))) return *millis;
    const auto unread = [&path](const Error& error) {
        return fail(error.context(std::string(CREATION_TIME_UNREAD) + path_text_lossy(path)));
    };
    for (const auto& step : CREATION_TIME_TAGS) {
        const auto millis = read_datetime_tag(process, path, step.datetime_tag);
        if (!millis) return unread(millis.error());
        if (!*millis) continue;
        if (!step.subsecond_tag) return **millis;
        const auto subsecond = read_subsecond_millis(process, path, *step.subsecond_tag);
        if (!subsecond) return unread(subsecond.error());
        return **millis + *subsecond;
    }
    return fail(std::string(NO_CREATION_TIME) + path_text_lossy(path));
}

Status write_custom_tag(const std::filesystem::path& path, std::string_view key, std::string_view value,
                        ExifToolProcess& process) {
    const std::string tag = std::string(CUSTOM_TAG_GROUP) + sanitize_tag_name(key);
    // "-P" keeps the file's modification time: the import must not make an original look newly changed.
    std::string assignment = "-";
    assignment.append(tag).append("=").append(value);
    const std::vector<std::string> arguments = {std::move(assignment), std::string(ARG_PRESERVE_TIME),
                                                std::string(ARG_OVERWRITE), exiftool_path_argument(path)};
    const std::string failure = std::string(WRITE_FAILED_START) + tag + std::string(WRITE_FAILED_MIDDLE) + path_text_lossy(path);
    // Our tag exists only in our configuration: without it the write could not succeed.
    if (process.config_error()) return fail(process.config_error()->context(failure));
    auto reply = run_request(process, arguments);
    if (!reply) return fail(reply.error().context(failure));
    if (!reply_reports_a_written_file(*reply)) {
        return fail(Error(std::string(NOTHING_WRITTEN) + collapse_whitespace(*reply)).context(failure));
    }
    return {};
}

}  // namespace lumo
