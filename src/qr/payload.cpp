/*
 * Turns settings text into typed timeline entries. The text is cut into lines, each line into
 * comma-separated fields, and the key field then selects which entry type the value field becomes.
 * Lines and fields are views into the caller's text, and names are copied into strings only when
 * an entry is built. Errors travel up as far as the single-line parser's result; the whole-payload
 * parser discards them together with their line.
 */
#include "qr/payload.hpp"

#include <cstdint>

#include "base/decimal.hpp"

namespace lumo {

namespace {

constexpr char LINE_BREAK = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr char FIELD_SEPARATOR = ',';
constexpr std::size_t FIELD_COUNT = 4;

constexpr std::string_view LINE_FIELD_COUNT = "payload line does not have exactly four fields";
constexpr std::string_view KEY_VALUE_FAILED = "failed to parse key value pair; ";

constexpr std::string_view KEY_IS_MASTER = "isMaster";
constexpr std::string_view KEY_IS_DIRECTOR = "isDirector";
constexpr std::string_view KEY_IS_OPERATOR = "isOperator";
constexpr std::string_view KEY_PRODUCTION_NAME = "productionName";
constexpr std::string_view KEY_ENABLE_OPERATOR_NAME = "enableOperatorName";
constexpr std::string_view KEY_OPERATOR_NAME = "operatorName";
constexpr std::string_view KEY_ENABLE_SCENE_NAME = "enableSceneName";
constexpr std::string_view KEY_SCENE_NAME = "sceneName";
constexpr std::string_view KEY_ENABLE_TAKE_NUMBER = "enableTakeNumber";
constexpr std::string_view KEY_TAKE_NUMBER = "takeNumber";
constexpr std::string_view KEY_RENAME_DEVICE = "renameDevice";

// Client apps write booleans either way; anything else (TRUE, 1, " true") is a mistake, not a guess.
std::optional<bool> parse_yes_no(std::string_view value) {
    if (value == "true" || value == "True") return true;
    if (value == "false" || value == "False") return false;
    return std::nullopt;
}

// Names the offending pair in the error: key "isMaster" with value "1" gives "failed to parse key
// value pair; isMaster:1".
std::unexpected<Error> key_value_failed(std::string_view key, std::string_view value) {
    std::string message(KEY_VALUE_FAILED);
    message.append(key).append(":").append(value);
    return fail(std::move(message));
}

// `Variant` is the entry type to wrap the boolean in, so one check of the spelling serves all the
// yes/no keys.
template <class Variant>
Result<EntryValue> yes_no_value(std::string_view key, std::string_view value) {
    const auto yes = parse_yes_no(value);
    if (!yes) return key_value_failed(key, value);
    return EntryValue{Variant{*yes}};
}

// Keys must match exactly, case and spaces included, and an unknown key is an error. Names are
// taken as they stand, so an empty value gives an empty name.
Result<EntryValue> entry_value(std::string_view key, std::string_view value,
                               const std::optional<DeviceId>& camera) {
    if (key == KEY_IS_MASTER) return yes_no_value<IsMaster>(key, value);
    if (key == KEY_IS_DIRECTOR) return yes_no_value<IsDirector>(key, value);
    if (key == KEY_IS_OPERATOR) return yes_no_value<IsOperator>(key, value);
    if (key == KEY_PRODUCTION_NAME) return EntryValue{ProductionName{std::string(value)}};
    if (key == KEY_ENABLE_OPERATOR_NAME) return yes_no_value<EnableOperatorName>(key, value);
    if (key == KEY_OPERATOR_NAME) return EntryValue{OperatorName{std::string(value)}};
    if (key == KEY_ENABLE_SCENE_NAME) return yes_no_value<EnableSceneName>(key, value);
    if (key == KEY_SCENE_NAME) return EntryValue{SceneName{std::string(value)}};
    if (key == KEY_ENABLE_TAKE_NUMBER) return yes_no_value<EnableTakeNumber>(key, value);
    if (key == KEY_TAKE_NUMBER) {
        auto take = parse_decimal_as<std::uint32_t>(value);
        // Passes on the number parser's own error, without the key and value that the other
        // failures name.
        if (!take) return fail(std::move(take.error()));
        return EntryValue{TakeNumber{*take}};
    }
    if (key == KEY_RENAME_DEVICE) {
        // The new name belongs to the camera that filmed the code; a text file names no camera.
        if (!camera) return key_value_failed(key, value);
        return EntryValue{RenameDevice{*camera, std::string(value)}};
    }
    return key_value_failed(key, value);
}

}  // namespace

// The views point into `text`, whose characters must outlive them. "a\r\n\nb" gives "a", "" and
// "b": an empty line in the middle is kept, while empty text gives no lines.
std::vector<std::string_view> payload_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find(LINE_BREAK);
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        auto line = text.substr(0, end);
        if (line.ends_with(CARRIAGE_RETURN)) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<DataEntry> parse_payload(std::string_view text, const std::optional<DeviceId>& camera) {
    std::vector<DataEntry> entries;
    for (const auto line : payload_lines(text)) {
        // A line that does not read costs only itself; the client may have sent the rest right.
        if (auto entry = parse_payload_line(line, camera)) entries.push_back(std::move(*entry));
    }
    return entries;
}

Result<DataEntry> parse_payload_line(std::string_view line, const std::optional<DeviceId>& camera) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = line.find(FIELD_SEPARATOR);
        // Without a comma left, `comma` is npos and substr takes the whole rest, so the last field
        // is stored before the loop ends. A line ending in a comma therefore has an empty last
        // field.
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    // There is no quoting: a comma inside a value, as in "7,1200,sceneName,a,b", makes five fields
    // and the line fails.
    if (fields.size() != FIELD_COUNT) return fail(std::string(LINE_FIELD_COUNT));

    // The clock is read before the client id, so when both are bad the error returned is the
    // clock's.
    auto clock = parse_decimal_as<std::uint64_t>(fields[1]);
    if (!clock) return fail(std::move(clock.error()));
    auto client = parse_decimal_as<std::uint16_t>(fields[0]);
    if (!client) return fail(std::move(client.error()));

    auto value = entry_value(fields[2], fields[3], camera);
    if (!value) return fail(std::move(value.error()));
    // "7,1200,isMaster,true" becomes clock 1200 of client 7 with IsMaster holding true.
    return DataEntry{DeviceTime{*clock, ClientId{*client}}, std::move(*value)};
}

}  // namespace lumo
