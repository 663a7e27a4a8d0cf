#pragma once
// The FFmpeg archive: downloaded over HTTPS, checked against the digest published beside it, and
// unpacked into the install folder.
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/http.hpp"

namespace lumo {

inline constexpr const char* FFMPEG_WORK_FOLDER = "ffmpeg_release_temp";
// The build site publishes each archive's SHA-256 digest at the archive's address with this ending.
inline constexpr const char* FFMPEG_DIGEST_SUFFIX = ".sha256";

inline constexpr const char* NO_FILE_NAME = "Failed to get filename";
inline constexpr const char* DOWNLOAD_FAILED = "Failed to download ffmpeg";
inline constexpr const char* DOWNLOAD_CREATE_FAILED = "Failed to create file for ffmpeg download";
inline constexpr const char* DOWNLOAD_WRITE_FAILED = "Failed to write ffmpeg download to file";
inline constexpr const char* DIGEST_FETCH_FAILED = "Failed to get the published FFmpeg archive checksum";
inline constexpr const char* DIGEST_MISMATCH = "FFmpeg archive checksum mismatch: expected ";
inline constexpr const char* OPEN_ARCHIVE_FAILED = "Failed to open archive file";
inline constexpr const char* READ_ZIP_FAILED = "Failed to read ZIP archive";
inline constexpr const char* UNPACK_FAILED = "Failed to unpack ffmpeg";
inline constexpr const char* NO_INNER_FOLDER = "Failed to get inner folder";

// The last segment of the address's path ("" when there is none).
std::string archive_file_name(const std::string& url);

// GETs `url` into `folder`, under the last segment of its path (an older file is replaced).
Result<std::filesystem::path> download_ffmpeg_archive(const std::string& url, const std::filesystem::path& folder,
                                                      const platform::HttpSettings& http);

// Compares the archive's SHA-256 digest with the one published at `digest_url` (its first word, 64
// hexadecimal digits). On a mismatch the archive is deleted.
Status verify_ffmpeg_archive(const std::filesystem::path& archive, const std::string& digest_url,
                             const platform::HttpSettings& http);

// Unpacks the ZIP into a fresh work folder in `install_folder`, moves "bin/ffmpeg" (and "bin/ffprobe",
// "bin/ffplay" when present) of its one top folder into `install_folder` with mode 0755, then removes
// the work folder and the archive. Entries that would land outside the work folder, and links, are
// refused. Every folder unpacked gets the owner's read, write and search rights and every file the
// owner's read and write rights, whatever the archive says; a work folder left by an earlier run gets
// them back before it is removed.
Status unpack_ffmpeg_archive(const std::filesystem::path& archive, const std::filesystem::path& install_folder);

}  // namespace lumo
