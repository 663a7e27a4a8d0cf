#pragma once
// The project's store of facts, and its JSON form for timeline.json.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "timeline/data_entry.hpp"
#include "timeline/seeded_hash.hpp"

namespace lumo {

// One clock sighting: the client's reading and the camera's reading of the same instant.
struct ChainConnection {
    DeviceTime client;
    DeviceTime camera;
    friend auto operator<=>(const ChainConnection&, const ChainConnection&) = default;
};

std::uint64_t seeded_hash(const ChainConnection& connection, std::uint64_t seed) noexcept;

// Each container made anew takes its own hash seed: iteration orders differ between containers and
// runs, and nothing may depend on them. Compare two containers with same_contents, not ==.
using DataEntrySet = std::unordered_set<DataEntry, SeededHash<DataEntry>>;
using TimeChain = std::set<std::uint64_t>;  // one device's sighting times, ascending
using TimeChains = std::unordered_map<DeviceId, TimeChain, SeededHash<DeviceId>>;
using ChainConnectionSet = std::unordered_set<ChainConnection, SeededHash<ChainConnection>>;

struct Timeline {
    DataEntrySet entries;                  // facts found by processing, not yet taken by the sort
    TimeChains time_chains;                // per device, every local time of a clock sighting
    ChainConnectionSet chain_connections;  // every clock sighting
    DataEntrySet metadata;                 // the sort's working set of the other facts

    // Equal contents in all four containers, whatever their seeds and orders.
    friend bool operator==(const Timeline& a, const Timeline& b);
};

// A timeline whose four containers are empty, each with a fresh seed.
Timeline empty_timeline();

// An independent deep copy (fresh seeds, equal contents); the display copy of a held timeline.
Timeline clone_timeline(const Timeline& timeline);

// A device as text: a client's number in decimal, a camera's name unchanged.
std::string device_id_text(const DeviceId& id);

// The JSON form of timeline.json: "entries", "time_chains", "chain_connections", "metadata", in this
// order. Sets are written in their iteration order. "time_chains" is an array of
// {"device_id": {...}, "times": [ascending]}. Texts and paths that are not valid UTF-8 are written with
// U+FFFD in place of the bad bytes, so that the project's state is always saved.
nlohmann::ordered_json timeline_json(const Timeline& timeline);

// The JSON form read back: a write then a read gives an equal timeline (texts that were not UTF-8 come
// back with their U+FFFD). Anything the form never holds fails the whole read, naming the place: a
// missing or unknown member, an unknown device or fact kind, a number out of its type's range. Nothing of
// a file is taken in part, so a file this version does not understand is not half-read.
Result<Timeline> timeline_from_json(const nlohmann::json& document);
// The same from the file's text; text that is not JSON (a truncated file among it) fails as "not JSON: ".
Result<Timeline> parse_timeline_json(std::string_view text);

// The held-value form of the timeline slot; never fails (see timeline_json).
Result<nlohmann::ordered_json> to_held_json(const Timeline& timeline);

// The JSON forms of the parts, as timeline_json writes them.
nlohmann::ordered_json device_id_json(const DeviceId& id);
nlohmann::ordered_json device_time_json(const DeviceTime& time);
nlohmann::ordered_json data_entry_json(const DataEntry& entry);
// One fact read back from that form; fails, naming the place, as timeline_from_json does.
Result<DataEntry> data_entry_from_json(const nlohmann::json& value);

}  // namespace lumo
