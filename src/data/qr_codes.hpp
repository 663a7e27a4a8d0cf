#pragma once
// QR codes in camera frames: finding and decoding them, and the clock codes that client devices show.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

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

}  // namespace lumo
