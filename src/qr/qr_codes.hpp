#pragma once
// QR codes in camera frames: finding and decoding them, and the clock codes that client devices show.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "qr/qr_first_look.hpp"
#include "timeline/data_entry.hpp"

namespace lumo {

// A client's clock reading and its id, as a clock code "clock-id" carries them.
struct ClockCode {
    std::uint64_t clock = 0;
    std::uint16_t client = 0;
    friend bool operator==(const ClockCode&, const ClockCode&) = default;
};

// Splits at the first "-"; both parts must be decimal numbers of their width.
Result<ClockCode> parse_clock_code(std::string_view text);

// The camera's clock at a frame: the frame time in milliseconds (32-bit float arithmetic, rounded half
// away from zero, saturated into 0..2^64-1) added to the creation time, saturating.
std::uint64_t frame_camera_time(float frame_time_s, std::uint64_t creation_ms);

// The texts of the QR codes found in a width x height grey picture (one byte per pixel, row by row),
// in the detector's order. Codes that fail to decode or whose content is not UTF-8 are left out; a
// picture with fewer than width x height bytes yields nothing. The bytes are read in place.
std::vector<std::string> decode_qr_texts(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         std::uint32_t height);

// The texts of the codes read in a part of the picture as the read of the whole picture reads them: a code
// that lies in the part with a few modules to spare around it is read there whenever the whole picture's
// read reads it. The part's left and top edges may move back by a few pixels; nothing is read when the
// picture is too small to be read that way.
std::vector<std::string> decode_qr_texts_in_part(std::span<const std::uint8_t> frame, std::uint32_t width,
                                                 std::uint32_t height, PictureRegion part);

// The facts of one frame's decoded texts, appended to `entries`: the first text with a "," is a
// settings payload and makes all the frame's facts; without one, the clock codes together make one
// clock sighting at `camera_time` (the largest clock, the last code's id), or nothing when any of
// them is malformed or the largest clock is 0.
void append_frame_facts(const std::vector<std::string>& texts, std::vector<DataEntry>& entries,
                        const DeviceId& camera, std::uint64_t camera_time);

// Finds and decodes the QR codes in one frame of a camera's file and appends their facts to the
// file's entries. Never fails: a frame without usable codes appends nothing.
void decode_frame_codes(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                        std::vector<DataEntry>& entries, const DeviceId& camera, std::uint64_t creation_ms,
                        float frame_time_s);

}  // namespace lumo
