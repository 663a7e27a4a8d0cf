/*
 * Turns a timeline into JSON and back, and compares, copies and hashes its parts. Writing goes
 * down from timeline_json through one function per container to the entries, device times and
 * device ids; reading mirrors it with a read function for each shape. The readers return the first
 * error they meet, with its place in the document carried along as a chain of Where nodes. A
 * change to the written form needs the same change on the reading side, since members that are
 * missing or unknown are refused.
 */
#include "timeline/timeline.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "base/text.hpp"

namespace lumo {

using nlohmann::ordered_json;

namespace {

// Writer and readers share these names. Renaming one changes both sides at once, and documents
// written with the former name are then refused for a missing member.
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

// The form of a variant: an object whose one key names the alternative and whose value is the
// payload. only_member takes it apart again.
ordered_json single_member(std::string_view key, ordered_json value) {
    ordered_json object = ordered_json::object();
    object[std::string(key)] = std::move(value);
    return object;
}

ordered_json entry_value_json(const EntryValue& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The kinds with a payload of their own shape come first, because the later branches
            // ask for the type of T::value. A new kind without a member of that name needs its own
            // branch before them, here and in read_payload.
            ordered_json payload;
            if constexpr (std::is_same_v<T, ClockOffset>) {
                payload = device_time_json(v.camera);
            } else if constexpr (std::is_same_v<T, MediaCreated>) {
                payload = path_text_lossy(v.path);
            } else if constexpr (std::is_same_v<T, RenameDevice>) {
                // Position carries the meaning here: device first, name second, as read_payload
                // expects.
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
    // Made as an array at once: a default-made value is null, so an empty set would be written as
    // null and expect_array would refuse it. The elements follow the iteration order of the set,
    // so equal timelines can be written in different orders.
    ordered_json array = ordered_json::array();
    for (const auto& entry : entries) array.push_back(data_entry_json(entry));
    return array;
}

ordered_json time_chains_json(const TimeChains& chains) {
    ordered_json array = ordered_json::array();
    for (const auto& [device, times] : chains) {
        ordered_json chain = ordered_json::object();
        // The device stands as a member, not as the key of an object, because its JSON form is
        // itself an object that tells client from camera.
        chain[KEY_DEVICE_ID] = device_id_json(device);
        // Set before the loop, so that a chain without times still has its "times" member, which
        // the reader demands.
        chain[KEY_TIMES] = ordered_json::array();
        for (const std::uint64_t t : times) chain[KEY_TIMES].push_back(t);
        array.push_back(std::move(chain));
    }
    return array;
}

ordered_json chain_connections_json(const ChainConnectionSet& connections) {
    ordered_json array = ordered_json::array();
    for (const auto& connection : connections) {
        // The client's time comes first and the camera's second; read_chain_connections tells them
        // apart by position alone.
        array.push_back(ordered_json::array({device_time_json(connection.client), device_time_json(connection.camera)}));
    }
    return array;
}

}  // namespace

std::uint64_t seeded_hash(const ChainConnection& connection, std::uint64_t seed) noexcept {
    // The hash of the client's time becomes the seed for the camera's, so both ends count and
    // exchanging them generally gives another hash.
    return seeded_hash(connection.camera, seeded_hash(connection.client, seed));
}

bool operator==(const Timeline& a, const Timeline& b) {
    // A container added to Timeline must be added here, in clone_timeline, in timeline_json and in
    // timeline_from_json; otherwise its contents are lost or ignored without an error.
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

std::string device_id_text(const DeviceId& id) {
    // The kind is not part of this text: client 7 and a camera named "7" both give "7". Where the
    // two must stay apart, device_id_json keeps the kind as the key.
    if (const auto* client = std::get_if<ClientId>(&id)) return std::to_string(client->value);
    return std::get<CameraId>(id).value;
}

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

ordered_json timeline_json(const Timeline& timeline) {
    ordered_json object = ordered_json::object();
    object[KEY_ENTRIES] = entries_json(timeline.entries);
    object[KEY_TIME_CHAINS] = time_chains_json(timeline.time_chains);
    object[KEY_CHAIN_CONNECTIONS] = chain_connections_json(timeline.chain_connections);
    object[KEY_METADATA] = entries_json(timeline.metadata);
    return object;
}

// This conversion has no error path of its own; the Result gives it the same shape as the
// to_held_json of the sort options.
Result<ordered_json> to_held_json(const Timeline& timeline) { return timeline_json(timeline); }

// Reading the form back.

namespace {

using nlohmann::json;

// The texts that end in an open quote are followed by a name and QUOTE, those that end in a colon
// by the refused value or the parser's message; the others stand alone.
constexpr const char* NOT_JSON = "not JSON: ";
constexpr const char* NOT_AN_OBJECT = "not an object";
constexpr const char* NOT_AN_ARRAY = "not an array";
constexpr const char* NOT_A_PAIR = "not an array of two elements";
constexpr const char* NOT_A_STRING = "not a string";
constexpr const char* NOT_A_BOOLEAN = "not true or false";
constexpr const char* NOT_AN_UNSIGNED = "not a whole number from 0";
constexpr const char* OUT_OF_RANGE = "out of range: ";
constexpr const char* MISSING_MEMBER = "missing member \"";
constexpr const char* UNKNOWN_MEMBER = "unknown member \"";
constexpr const char* NOT_ONE_MEMBER = "not an object of exactly one member";
constexpr const char* UNKNOWN_DEVICE_KIND = "unknown device kind \"";
constexpr const char* UNKNOWN_FACT_KIND = "unknown fact kind \"";
constexpr const char* QUOTE = "\"";
constexpr const char* SEPARATOR = ": ";

// Where in the document a value stands, as a chain up to the root. The text is made only for an error,
// so reading a large timeline builds no strings for the places it passes.
struct Where {
    // Neither the parent nor the key is owned. A node must not outlive the node it was made from
    // or the text its key views, which holds here because nodes are only passed down the call
    // chain.
    const Where* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;

    Where member(std::string_view name) const { return {this, name, 0, false}; }
    Where element(std::size_t i) const { return {this, {}, i, true}; }

    std::string text() const {
        // Walks up to the root first and then appends its own step, which gives places such as
        // "entries[3].time.device_id". The root has no key and adds nothing, so the first member
        // gets no leading dot.
        std::string above = parent ? parent->text() : std::string();
        if (is_index) return above + "[" + std::to_string(index) + "]";
        if (key.empty()) return above;
        return above.empty() ? std::string(key) : above + "." + std::string(key);
    }
};

std::unexpected<Error> fail_at(const Where& where, std::string why) {
    const std::string place = where.text();
    // A fault at the root has no place to name, so the reason stands alone; elsewhere it reads
    // like "entries[3].time: not an object".
    return fail(place.empty() ? std::move(why) : place + SEPARATOR + why);
}

Status expect_object(const json& value, const Where& where) {
    if (!value.is_object()) return fail_at(where, NOT_AN_OBJECT);
    return {};
}

Status expect_array(const json& value, const Where& where) {
    if (!value.is_array()) return fail_at(where, NOT_AN_ARRAY);
    return {};
}

// An object holding exactly the members `keys`: a member this form never writes means the file is not
// the form, and reading past it would lose what it says.
template <std::size_t N>
Status expect_members(const json& value, const char* const (&keys)[N], const Where& where) {
    if (Status object = expect_object(value, where); !object) return object;
    // Missing members are looked for first. Once this loop is through, all N distinct keys are
    // there, so a different size can only mean extra members, and the scan below merely finds the
    // name of one to report.
    for (const char* key : keys) {
        if (!value.contains(key)) return fail_at(where, MISSING_MEMBER + std::string(key) + QUOTE);
    }
    if (value.size() != N) {
        for (const auto& [key, member] : value.items()) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) return fail_at(where, UNKNOWN_MEMBER + key + QUOTE);
        }
    }
    return {};
}

template <class Unsigned>
Result<Unsigned> read_unsigned(const json& value, const Where& where) {
    // The parser holds whole numbers from 0 as unsigned and negative ones as signed, so -5 is
    // reported as out of range, while 2.0, a floating-point value, is not a whole number here.
    if (!value.is_number_unsigned()) {
        if (value.is_number_integer()) return fail_at(where, OUT_OF_RANGE + value.dump());
        return fail_at(where, NOT_AN_UNSIGNED);
    }
    const auto number = value.get<std::uint64_t>();
    // The bound is that of the target type: for a 16-bit client id 65535 passes and 65536 is
    // refused, where the cast alone would turn it into 0.
    if (number > std::numeric_limits<Unsigned>::max()) return fail_at(where, OUT_OF_RANGE + value.dump());
    return static_cast<Unsigned>(number);
}

Result<std::string> read_string(const json& value, const Where& where) {
    if (!value.is_string()) return fail_at(where, NOT_A_STRING);
    return value.get<std::string>();
}

Result<bool> read_bool(const json& value, const Where& where) {
    if (!value.is_boolean()) return fail_at(where, NOT_A_BOOLEAN);
    return value.get<bool>();
}

// The one member of a variant's object: its name and its payload.
Result<std::pair<const std::string*, const json*>> only_member(const json& value, const Where& where) {
    if (Status object = expect_object(value, where); !object) return fail(std::move(object.error()));
    if (value.size() != 1) return fail_at(where, NOT_ONE_MEMBER);
    const auto member = value.items().begin();
    // Both pointers lead into the document, which must stay alive and unchanged while they are
    // used.
    return std::pair{&member.key(), &member.value()};
}

Result<DeviceId> read_device_id(const json& value, const Where& where) {
    auto member = only_member(value, where);
    if (!member) return fail(std::move(member.error()));
    const auto& [name, payload] = *member;
    // From here on the place includes the kind, so a bad payload is reported under its name; an
    // unknown kind is reported at the object that holds it.
    const Where inner = where.member(*name);
    if (*name == ClientId::NAME) {
        auto number = read_unsigned<std::uint16_t>(*payload, inner);
        if (!number) return fail(std::move(number.error()));
        return DeviceId{ClientId{*number}};
    }
    if (*name == CameraId::NAME) {
        auto text = read_string(*payload, inner);
        if (!text) return fail(std::move(text.error()));
        return DeviceId{CameraId{std::move(*text)}};
    }
    return fail_at(where, UNKNOWN_DEVICE_KIND + *name + QUOTE);
}

Result<DeviceTime> read_device_time(const json& value, const Where& where) {
    static constexpr const char* KEYS[] = {KEY_INTERNAL_CLOCK, KEY_DEVICE_ID};
    // Must come before the indexing below: operator[] on a const json has undefined behaviour for
    // a key that is not there.
    if (Status members = expect_members(value, KEYS, where); !members)
        return fail(std::move(members.error()));
    auto clock = read_unsigned<std::uint64_t>(value[KEY_INTERNAL_CLOCK], where.member(KEY_INTERNAL_CLOCK));
    if (!clock) return fail(std::move(clock.error()));
    auto device = read_device_id(value[KEY_DEVICE_ID], where.member(KEY_DEVICE_ID));
    if (!device) return fail(std::move(device.error()));
    return DeviceTime{*clock, std::move(*device)};
}

// The payload of the fact kind T, the inverse of what the writer puts under its name.
template <class T>
Result<EntryValue> read_payload(const json& payload, const Where& where) {
    // The branches stand in the writer's order for the same reason: T::value is only named once
    // the kinds with their own shape are dealt with.
    if constexpr (std::is_same_v<T, ClockOffset>) {
        auto camera = read_device_time(payload, where);
        if (!camera) return fail(std::move(camera.error()));
        return EntryValue{ClockOffset{std::move(*camera)}};
    } else if constexpr (std::is_same_v<T, MediaCreated>) {
        auto path = read_string(payload, where);
        if (!path) return fail(std::move(path.error()));
        return EntryValue{MediaCreated{std::filesystem::path(std::move(*path))}};
    } else if constexpr (std::is_same_v<T, RenameDevice>) {
        // The size is checked before indexing, since reading past the end of a const json array is
        // undefined.
        if (!payload.is_array() || payload.size() != 2) return fail_at(where, NOT_A_PAIR);
        auto device = read_device_id(payload[0], where.element(0));
        if (!device) return fail(std::move(device.error()));
        auto name = read_string(payload[1], where.element(1));
        if (!name) return fail(std::move(name.error()));
        return EntryValue{RenameDevice{std::move(*device), std::move(*name)}};
    } else if constexpr (std::is_same_v<decltype(T::value), std::string>) {
        auto text = read_string(payload, where);
        if (!text) return fail(std::move(text.error()));
        return EntryValue{T{std::move(*text)}};
    } else if constexpr (std::is_same_v<decltype(T::value), bool>) {
        // Flags need a branch of their own: read_unsigned accepts numbers only and would refuse
        // true and false.
        auto flag = read_bool(payload, where);
        if (!flag) return fail(std::move(flag.error()));
        return EntryValue{T{*flag}};
    } else {
        // The field's own type sets the range, so a number too large for it is an error and is not
        // cut down.
        auto number = read_unsigned<decltype(T::value)>(payload, where);
        if (!number) return fail(std::move(number.error()));
        return EntryValue{T{*number}};
    }
}

// Finds the fact kind by its name among the variant's alternatives, in their order.
template <std::size_t I = 0>
Result<EntryValue> read_entry_value_named(const std::string& name, const json& payload, const Where& where) {
    // Ends the recursion, which runs over the alternatives at compile time: index 0 is compared
    // first, then 1, and one past the last means that no name matched. A new alternative is found
    // without a change here, provided it has a NAME and read_payload can handle it.
    if constexpr (I == std::variant_size_v<EntryValue>) {
        return fail_at(where, UNKNOWN_FACT_KIND + name + QUOTE);
    } else {
        using T = std::variant_alternative_t<I, EntryValue>;
        if (name == T::NAME) return read_payload<T>(payload, where.member(name));
        return read_entry_value_named<I + 1>(name, payload, where);
    }
}

Result<EntryValue> read_entry_value(const json& value, const Where& where) {
    auto member = only_member(value, where);
    if (!member) return fail(std::move(member.error()));
    // Takes the pair apart through its pointers; the name then selects the type that the payload
    // is read as.
    return read_entry_value_named(*member->first, *member->second, where);
}

Result<DataEntry> read_data_entry(const json& value, const Where& where) {
    static constexpr const char* KEYS[] = {KEY_TIME, KEY_VAL};
    if (Status members = expect_members(value, KEYS, where); !members)
        return fail(std::move(members.error()));
    auto time = read_device_time(value[KEY_TIME], where.member(KEY_TIME));
    if (!time) return fail(std::move(time.error()));
    auto val = read_entry_value(value[KEY_VAL], where.member(KEY_VAL));
    if (!val) return fail(std::move(val.error()));
    return DataEntry{std::move(*time), std::move(*val)};
}

Status read_entries(const json& value, const Where& where, DataEntrySet& into) {
    if (Status array = expect_array(value, where); !array) return array;
    into.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto entry = read_data_entry(value[i], where.element(i));
        if (!entry) return fail(std::move(entry.error()));
        // Equal entries fall together in the set, so an entry listed twice is kept once and does
        // not count as an error. After a failure the set still holds the entries read before it.
        into.insert(std::move(*entry));
    }
    return {};
}

Status read_time_chains(const json& value, const Where& where, TimeChains& into) {
    static constexpr const char* KEYS[] = {KEY_DEVICE_ID, KEY_TIMES};
    if (Status array = expect_array(value, where); !array) return array;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Where chain_at = where.element(i);
        const json& chain = value[i];
        // Checked for each chain before its members are indexed, as in read_device_time.
        if (Status members = expect_members(chain, KEYS, chain_at); !members) return members;
        auto device = read_device_id(chain[KEY_DEVICE_ID], chain_at.member(KEY_DEVICE_ID));
        if (!device) return fail(std::move(device.error()));
        const Where times_at = chain_at.member(KEY_TIMES);
        const json& times = chain[KEY_TIMES];
        if (Status array = expect_array(times, times_at); !array) return array;
        // A device listed twice keeps the times of both: the chains only ever grow.
        TimeChain& kept = into[std::move(*device)];
        // The device already has its chain at this point, so one with an empty list of times is
        // kept and survives writing and reading back.
        for (std::size_t t = 0; t < times.size(); ++t) {
            auto time = read_unsigned<std::uint64_t>(times[t], times_at.element(t));
            if (!time) return fail(std::move(time.error()));
            kept.insert(kept.end(), *time);
        }
    }
    return {};
}

Status read_chain_connections(const json& value, const Where& where, ChainConnectionSet& into) {
    if (Status array = expect_array(value, where); !array) return array;
    into.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Where pair_at = where.element(i);
        const json& pair = value[i];
        // Reported at the connection itself; faults inside it are reported at element 0 for the
        // client or 1 for the camera.
        if (!pair.is_array() || pair.size() != 2) return fail_at(pair_at, NOT_A_PAIR);
        auto client = read_device_time(pair[0], pair_at.element(0));
        if (!client) return fail(std::move(client.error()));
        auto camera = read_device_time(pair[1], pair_at.element(1));
        if (!camera) return fail(std::move(camera.error()));
        into.insert(ChainConnection{std::move(*client), std::move(*camera)});
    }
    return {};
}

}  // namespace

Result<Timeline> timeline_from_json(const json& document) {
    static constexpr const char* KEYS[] = {KEY_ENTRIES, KEY_TIME_CHAINS, KEY_CHAIN_CONNECTIONS, KEY_METADATA};
    const Where root;
    if (Status members = expect_members(document, KEYS, root); !members)
        return fail(std::move(members.error()));
    // Filled locally and returned only after all four parts have been read, so a caller gets a
    // whole timeline or an error, never the part read before a fault.
    Timeline timeline = empty_timeline();
    if (Status read = read_entries(document[KEY_ENTRIES], root.member(KEY_ENTRIES), timeline.entries); !read)
        return fail(std::move(read.error()));
    if (Status read =
            read_time_chains(document[KEY_TIME_CHAINS], root.member(KEY_TIME_CHAINS), timeline.time_chains);
        !read)
        return fail(std::move(read.error()));
    if (Status read = read_chain_connections(document[KEY_CHAIN_CONNECTIONS],
                                             root.member(KEY_CHAIN_CONNECTIONS), timeline.chain_connections);
        !read)
        return fail(std::move(read.error()));
    // The metadata has the same form as the entries and goes through the same reader; only the
    // place in its errors differs.
    if (Status read = read_entries(document[KEY_METADATA], root.member(KEY_METADATA), timeline.metadata);
        !read)
        return fail(std::move(read.error()));
    return timeline;
}

Result<DataEntry> data_entry_from_json(const json& value) {
    // Starts from a fresh root, so places in errors are relative to the entry: "time.device_id",
    // without an "entries[...]" before it.
    return read_data_entry(value, Where{});
}

Result<Timeline> parse_timeline_json(std::string_view text) {
    // A plain json and not an ordered one: the readers look members up by name, so their order in
    // the text does not matter.
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        // The library's own id in brackets says nothing to the user; its description of the place does.
        std::string what = error.what();
        if (const auto end = what.find("] "); what.starts_with("[") && end != std::string::npos)
            what.erase(0, end + 2);
        return fail(NOT_JSON + what);
    }
    return timeline_from_json(document);
}

}  // namespace lumo
