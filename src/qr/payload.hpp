#pragma once
// Settings payloads: the lines "client id,client clock,key,value" that client devices show as QR codes
// and that settings text files hold.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "timeline/data_entry.hpp"

namespace lumo {

// The lines of a payload: split at "\n", a "\r" right before it dropped with it; the text after the
// last "\n" counts only when it is not empty.
std::vector<std::string_view> payload_lines(std::string_view text);

// The facts of every line that reads, in line order; lines that fail are skipped.
// `camera` is the device in whose frame the payload was seen, none for a text file.
std::vector<DataEntry> parse_payload(std::string_view text, const std::optional<DeviceId>& camera);

// The fact of one line, or why it does not read.
Result<DataEntry> parse_payload_line(std::string_view line, const std::optional<DeviceId>& camera);

}  // namespace lumo
