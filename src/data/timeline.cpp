/*
 * Turns a Timeline into JSON, and also hashes, compares and copies timeline data. timeline_json
 * walks the four containers, and every entry passes through data_entry_json, which joins the
 * entry's device time to its tagged value. Device ids all end in device_id_json, whether they come
 * from a time, a chain or a rename. ordered_json keeps members in insertion order, so the order of
 * the assignments below is the order in the output, while array elements follow the iteration
 * order of their containers.
 */
#include "data/timeline.hpp"

#include <type_traits>

#include "base/text.hpp"

namespace lumo {

using nlohmann::ordered_json;

namespace {

// These strings are the member names in the output, so changing one changes the JSON that readers
// get.
constexpr const char* KEY_ENTRIES = "entries";
constexpr const char* KEY_TIME_CHAINS = "time_chains";
constexpr const char* KEY_CHAIN_CONNECTIONS = "chain_connections";
constexpr const char* KEY_METADATA = "metadata";
constexpr const char* KEY_TIME = "time";
constexpr const char* KEY_VAL = "val";
constexpr const char* KEY_INTERNAL_CLOCK = "internal_clock";
constexpr const char* KEY_DEVICE_ID = "device_id";
constexpr const char* KEY_TIMES = "times";

// Outside texts (payloads, tags) may hold bytes that are not UTF-8; the JSON writer would refuse them.
ordered_json text_json(const std::string& text) { return to_utf8_lossy(text); }

ordered_json single_member(std::string_view key, ordered_json value) {
    ordered_json object = ordered_json::object();
    object[std::string(key)] = std::move(value);
    return object;
}

// Wraps the payload under the alternative's NAME, so a reader can tell which kind of value it
// holds. Renaming client 7 to "A" gives one member whose payload is [{ClientId::NAME: 7}, "A"].
ordered_json entry_value_json(const EntryValue& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            ordered_json payload;
            // The named types must be tested before the branch that looks at T::value, since that
            // expression does not compile for a type without such a member.
            if constexpr (std::is_same_v<T, ClockOffset>) {
                payload = device_time_json(v.camera);
            } else if constexpr (std::is_same_v<T, MediaCreated>) {
                payload = path_text_lossy(v.path);
            } else if constexpr (std::is_same_v<T, RenameDevice>) {
                payload = ordered_json::array({device_id_json(v.device), text_json(v.name)});
            } else if constexpr (std::is_same_v<decltype(T::value), std::string>) {
                payload = text_json(v.value);
            } else {
                payload = v.value;
            }
            return single_member(T::NAME, std::move(payload));
        },
        value);
}

ordered_json entries_json(const DataEntrySet& entries) {
    // Starting from an explicit array makes an empty set come out as [] and not as null.
    ordered_json array = ordered_json::array();
    for (const auto& entry : entries) array.push_back(data_entry_json(entry));
    return array;
}

ordered_json time_chains_json(const TimeChains& chains) {
    ordered_json array = ordered_json::array();
    for (const auto& [device, times] : chains) {
        ordered_json chain = ordered_json::object();
        chain[KEY_DEVICE_ID] = device_id_json(device);
        // Set before the loop so that a device without times still gets an empty array.
        chain[KEY_TIMES] = ordered_json::array();
        for (const std::uint64_t t : times) chain[KEY_TIMES].push_back(t);
        array.push_back(std::move(chain));
    }
    return array;
}

ordered_json chain_connections_json(const ChainConnectionSet& connections) {
    ordered_json array = ordered_json::array();
    for (const auto& connection : connections) {
        // Position tells the two ends apart: client first, camera second.
        array.push_back(ordered_json::array({device_time_json(connection.client), device_time_json(connection.camera)}));
    }
    return array;
}

}  // namespace

// The client's hash seeds the camera's, so both ends and their roles count towards the result.
std::uint64_t seeded_hash(const ChainConnection& connection, std::uint64_t seed) noexcept {
    return seeded_hash(connection.camera, seeded_hash(connection.client, seed));
}

bool operator==(const Timeline& a, const Timeline& b) {
    return same_contents(a.entries, b.entries) && same_contents(a.time_chains, b.time_chains) &&
           same_contents(a.chain_connections, b.chain_connections) && same_contents(a.metadata, b.metadata);
}

Timeline empty_timeline() { return Timeline{}; }

Timeline clone_timeline(const Timeline& timeline) {
    // Built element by element rather than copied, so the copy's containers take seeds of their own.
    Timeline copy;
    copy.entries.insert(timeline.entries.begin(), timeline.entries.end());
    copy.time_chains.insert(timeline.time_chains.begin(), timeline.time_chains.end());
    copy.chain_connections.insert(timeline.chain_connections.begin(), timeline.chain_connections.end());
    copy.metadata.insert(timeline.metadata.begin(), timeline.metadata.end());
    return copy;
}

// Gives the bare id without its kind: client 12 and a camera named "12" both yield "12". Camera
// text is returned byte for byte, without the UTF-8 repair done for JSON.
std::string device_id_text(const DeviceId& id) {
    if (const auto* client = std::get_if<ClientId>(&id)) return std::to_string(client->value);
    return std::get<CameraId>(id).value;
}

// Unlike device_id_text, keeps the kind as the member's key.
ordered_json device_id_json(const DeviceId& id) {
    if (const auto* client = std::get_if<ClientId>(&id)) return single_member(ClientId::NAME, client->value);
    return single_member(CameraId::NAME, text_json(std::get<CameraId>(id).value));
}

ordered_json device_time_json(const DeviceTime& time) {
    ordered_json object = ordered_json::object();
    object[KEY_INTERNAL_CLOCK] = time.internal_clock;
    object[KEY_DEVICE_ID] = device_id_json(time.device_id);
    return object;
}

ordered_json data_entry_json(const DataEntry& entry) {
    ordered_json object = ordered_json::object();
    object[KEY_TIME] = device_time_json(entry.time);
    object[KEY_VAL] = entry_value_json(entry.val);
    return object;
}

// Metadata takes the same path as entries, so both arrays have elements of one shape. An empty
// timeline yields four empty arrays.
ordered_json timeline_json(const Timeline& timeline) {
    ordered_json object = ordered_json::object();
    object[KEY_ENTRIES] = entries_json(timeline.entries);
    object[KEY_TIME_CHAINS] = time_chains_json(timeline.time_chains);
    object[KEY_CHAIN_CONNECTIONS] = chain_connections_json(timeline.chain_connections);
    object[KEY_METADATA] = entries_json(timeline.metadata);
    return object;
}

Result<ordered_json> to_held_json(const Timeline& timeline) { return timeline_json(timeline); }

}  // namespace lumo
