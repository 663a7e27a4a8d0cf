#pragma once
// Reading a media file's device and creation time through ExifTool, and writing the import's own tag.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "exiftool/exif_datetime.hpp"
#include "exiftool/exiftool_process.hpp"
#include "timeline/data_entry.hpp"
#include "timeline/safe_name.hpp"

namespace lumo {

// The tags that name a device, read in this order and joined with "-".
inline constexpr std::array<std::string_view, 18> DEVICE_TAGS = {
    "Make",         "Model",         "Software",           "Artist",           "OwnerName",
    "OwnerID",      "CameraOwnerName", "SerialNumber",     "SerialNumber2",    "BodySerialNumber",
    "DeviceSerialNumber", "BodyID",  "CanonModelID",       "InternalSerialNumber", "InternalSerialNumber2",
    "CameraType",   "SonyDeviceID",  "MachineID",
};

// One step of the creation-time search: a date-time tag and, for the pair steps, the tag holding its
// fraction of a second.
struct CreationTimeStep {
    std::string_view datetime_tag;
    std::optional<std::string_view> subsecond_tag;
};

inline constexpr std::array<CreationTimeStep, 10> CREATION_TIME_TAGS = {{
    {"SubSecDateTimeOriginal", std::nullopt},
    {"SubSecCreateDate", std::nullopt},
    {"SubSecModifyDate", std::nullopt},
    {"DateTimeOriginal", "SubSecTimeOriginal"},
    {"CreateDate", "SubSecTimeDigitized"},
    {"ModifyDate", "SubSecTime"},
    {"MediaCreateDate", std::nullopt},
    {"TrackCreateDate", std::nullopt},
    {"Keys:CreationDate", std::nullopt},
    {"FileModifyDate", std::nullopt},
}};

// The group of the import's own tag, defined by our ExifTool configuration.
inline constexpr std::string_view CUSTOM_TAG_GROUP = "XMP-custom:";

// One tag of one file: the member named as the tag in the first object of ExifTool's JSON reply; JSON
// null when the reply has no such member. An empty or malformed reply is an error.
Result<nlohmann::json> read_json_tag(ExifToolProcess& process, const std::filesystem::path& path,
                                     std::string_view tag);

// The tag as one line of text (words joined by single blanks); none for an error, null or an empty text.
std::optional<std::string> read_tag_text(ExifToolProcess& process, const std::filesystem::path& path,
                                         std::string_view tag);

// The device that recorded the file: from the name of a processed file (no request), else from the 18
// device tags, always all of them. A tag that cannot be read counts as absent, unless the process ended
// under the request: then the device is unknown and the reading fails.
Result<DeviceId> read_device_id(const std::filesystem::path& path, ExifToolProcess& process);

// Milliseconds since 1970 (the recorder's wall clock taken as UTC): from the name of a processed file,
// else from the first creation-time step that gives a date. Fails with "No creation time found in " and
// the path when no step gives one, and at once when the process ended under a request.
Result<std::uint64_t> read_creation_time(const std::filesystem::path& path, ExifToolProcess& process);

// Writes `value` into the file as the tag "XMP-custom:" + sanitize_tag_name(key), keeping the file's
// modification time.
Status write_custom_tag(const std::filesystem::path& path, std::string_view key, std::string_view value,
                        ExifToolProcess& process);

}  // namespace lumo
