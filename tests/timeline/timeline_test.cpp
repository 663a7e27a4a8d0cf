/*
 * Checks that a timeline is written as JSON in one exact form, read back equal, refused when
 * malformed, and compared and cloned by content. One golden table of entries with their expected
 * texts feeds the exact-text test and both round trips. The writing side goes through dump, and
 * its output is what the round trips hand to parse_timeline_json. Since the order in which the
 * entry set iterates is not fixed, the tests assemble text in that order, pick elements by device
 * id or compare whole timelines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "timeline/timeline.hpp"

namespace lumo {
namespace {

using nlohmann::ordered_json;

// The top end of the clock's range. A double cannot hold this value exactly, so its digits come
// out right only if clocks stay integers all the way through writing and reading.
constexpr std::uint64_t U64_MAX = 18446744073709551615ULL;

// A failed conversion is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value. The caller then gets an empty string, which the reader refuses as "not JSON".
// The indent of two is the one the expected texts are spelled with.
std::string dump(const Timeline& timeline) {
    auto json = to_held_json(timeline);
    EXPECT_TRUE(json.has_value());
    return json ? json->dump(2) : std::string();
}

// Empty containers are still written as members, each on one line, and not left out. The reader
// depends on it: a document without "metadata" is refused.
TEST(TimelineJson, EmptyTimelineIsFourEmptyArrays) {
    EXPECT_EQ(dump(empty_timeline()),
              "{\n"
              "  \"entries\": [],\n"
              "  \"time_chains\": [],\n"
              "  \"chain_connections\": [],\n"
              "  \"metadata\": []\n"
              "}");
}

// Each entry of the golden timeline with the exact text it must be written as. The set's order is not
// fixed, so the expected document is assembled in the order the set happens to iterate.
struct GoldenEntry {
    // The key of the row: the test finds the row again by comparing this with the entry met in the
    // set.
    DataEntry entry;
    // Starts with the indent of an array element and ends at its closing brace, without comma or
    // newline, because the separator depends on where the set places the entry.
    std::string text;
};

// The text of the time that golden_entries calls client, clock 7 on client 12; the two have to
// change together. It ends in a comma because "val" follows.
const std::string CLIENT_TIME =
    "      \"time\": {\n"
    "        \"internal_clock\": 7,\n"
    "        \"device_id\": {\n"
    "          \"ClientId\": 12\n"
    "        }\n"
    "      },\n";

// Wraps a complete "val" member into an entry. The argument brings its own indent and must end in
// a newline, since the closing brace is appended directly.
std::string client_entry(const std::string& val) { return "    {\n" + CLIENT_TIME + val + "    }"; }

std::vector<GoldenEntry> golden_entries() {
    // Shared by most rows, so these entries are told apart by their value alone; equality and
    // hashing that looked only at the time would lose them.
    const DeviceTime client{7, ClientId{12}};
    return {
        {{client, IsMaster{true}}, client_entry("      \"val\": {\n        \"IsMaster\": true\n      }\n")},
        {{client, IsDirector{false}}, client_entry("      \"val\": {\n        \"IsDirector\": false\n      }\n")},
        {{client, IsOperator{true}}, client_entry("      \"val\": {\n        \"IsOperator\": true\n      }\n")},
        {{client, ProductionName{"Nacht \xC3\xA4"}},
         client_entry("      \"val\": {\n        \"ProductionName\": \"Nacht \xC3\xA4\"\n      }\n")},
        {{client, EnableOperatorName{true}},
         client_entry("      \"val\": {\n        \"EnableOperatorName\": true\n      }\n")},
        {{client, OperatorName{"tab\there\r\b\f"}},
         client_entry("      \"val\": {\n        \"OperatorName\": \"tab\\there\\r\\b\\f\"\n      }\n")},
        {{client, EnableSceneName{false}},
         client_entry("      \"val\": {\n        \"EnableSceneName\": false\n      }\n")},
        {{client, SceneName{"a\"b\\c\nd\x1f"}},
         client_entry("      \"val\": {\n        \"SceneName\": \"a\\\"b\\\\c\\nd\\u001f\"\n      }\n")},
        {{client, EnableTakeNumber{true}},
         client_entry("      \"val\": {\n        \"EnableTakeNumber\": true\n      }\n")},
        {{client, TakeNumber{4294967295u}},
         client_entry("      \"val\": {\n        \"TakeNumber\": 4294967295\n      }\n")},
        {{client, ClockOffset{{U64_MAX, CameraId{"cam"}}}},
         client_entry("      \"val\": {\n"
                      "        \"ClockOffset\": {\n"
                      "          \"internal_clock\": 18446744073709551615,\n"
                      "          \"device_id\": {\n"
                      "            \"CameraId\": \"cam\"\n"
                      "          }\n"
                      "        }\n"
                      "      }\n")},
        {{client, RenameDevice{CameraId{"cam"}, "A cam"}},
         client_entry("      \"val\": {\n"
                      "        \"RenameDevice\": [\n"
                      "          {\n"
                      "            \"CameraId\": \"cam\"\n"
                      "          },\n"
                      "          \"A cam\"\n"
                      "        ]\n"
                      "      }\n")},
        {{DeviceTime{0, CameraId{""}}, MediaCreated{""}},
         "    {\n"
         "      \"time\": {\n"
         "        \"internal_clock\": 0,\n"
         "        \"device_id\": {\n"
         "          \"CameraId\": \"\"\n"
         "        }\n"
         "      },\n"
         "      \"val\": {\n"
         "        \"MediaCreated\": \"\"\n"
         "      }\n"
         "    }"},
        {{DeviceTime{U64_MAX, ClientId{65535}}, MediaCreated{"C:\\in\\a.mp4"}},
         "    {\n"
         "      \"time\": {\n"
         "        \"internal_clock\": 18446744073709551615,\n"
         "        \"device_id\": {\n"
         "          \"ClientId\": 65535\n"
         "        }\n"
         "      },\n"
         "      \"val\": {\n"
         "        \"MediaCreated\": \"C:\\\\in\\\\a.mp4\"\n"
         "      }\n"
         "    }"},
    };
}

// One chain and one connection are enough here, as more would bring an order that the fixed tail
// of the expected text could not follow.
TEST(TimelineJson, GoldenTimelineWithEveryVariant) {
    const auto golden = golden_entries();
    Timeline timeline = empty_timeline();
    for (const auto& g : golden) timeline.entries.insert(g.entry);
    // Given out of order on purpose: the text below expects 0, 5000 and then the largest value, so
    // times are written ascending.
    timeline.time_chains[CameraId{"cam"}] = {U64_MAX, 0, 5000};
    timeline.chain_connections.insert(ChainConnection{{1000, ClientId{3}}, {5000, CameraId{"cam"}}});
    // Two rows that compared equal would collapse into one entry and leave a text unchecked.
    ASSERT_EQ(timeline.entries.size(), golden.size());

    std::string expected = "{\n  \"entries\": [\n";
    bool first = true;
    for (const auto& entry : timeline.entries) {
        // Looks the row up by equality, so the expected text follows the set's own order in this
        // run.
        const auto g = std::find_if(golden.begin(), golden.end(), [&](const auto& x) { return x.entry == entry; });
        // Must stop the test, because the row is dereferenced just below.
        ASSERT_NE(g, golden.end());
        // The separator goes before every element except the first, which leaves no trailing
        // comma.
        if (!first) expected += ",\n";
        expected += g->text;
        first = false;
    }
    expected +=
        "\n  ],\n"
        "  \"time_chains\": [\n"
        "    {\n"
        "      \"device_id\": {\n"
        "        \"CameraId\": \"cam\"\n"
        "      },\n"
        "      \"times\": [\n"
        "        0,\n"
        "        5000,\n"
        "        18446744073709551615\n"
        "      ]\n"
        "    }\n"
        "  ],\n"
        "  \"chain_connections\": [\n"
        "    [\n"
        "      {\n"
        "        \"internal_clock\": 1000,\n"
        "        \"device_id\": {\n"
        "          \"ClientId\": 3\n"
        "        }\n"
        "      },\n"
        "      {\n"
        "        \"internal_clock\": 5000,\n"
        "        \"device_id\": {\n"
        "          \"CameraId\": \"cam\"\n"
        "        }\n"
        "      }\n"
        "    ]\n"
        "  ],\n"
        "  \"metadata\": []\n"
        "}";
    EXPECT_EQ(dump(timeline), expected);
}

// Client 1 and camera "1" share the same digit on purpose: the kind is part of the identity, so
// they must stay two chains.
TEST(TimelineJson, SortedTimelineWithSeveralChainsIsWrittenInFull) {
    Timeline timeline = empty_timeline();
    timeline.time_chains[ClientId{1}] = {1000, 2000};
    timeline.time_chains[CameraId{"1"}] = {5000, 6001};
    timeline.time_chains[CameraId{"solo"}] = {42};
    timeline.chain_connections.insert(ChainConnection{{1000, ClientId{1}}, {5000, CameraId{"1"}}});
    timeline.chain_connections.insert(ChainConnection{{2000, ClientId{1}}, {6001, CameraId{"1"}}});
    timeline.metadata.insert({{5500, CameraId{"1"}}, MediaCreated{"UNSORTED/x.mp4"}});

    // ordered_json keeps members in the order they were written. Plain nlohmann::json sorts them
    // by key, and the check of the key order would then say nothing about the text.
    const auto parsed = ordered_json::parse(dump(timeline));
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"entries", "time_chains", "chain_connections", "metadata"}));
    EXPECT_EQ(parsed["entries"], ordered_json::array());
    ASSERT_EQ(parsed["time_chains"].size(), 3u);
    // The order of the chains is not relied on, so each is recognised by its device id; one that
    // is neither client 1 nor camera "1" has to be the whole "solo" chain.
    for (const auto& chain : parsed["time_chains"]) {
        const auto& id = chain["device_id"];
        // In nlohmann a braced list of pairs that start with a string becomes an object, so the id
        // reads as {"ClientId": 1}, while {1000, 2000} stays an array of numbers.
        if (id == ordered_json{{"ClientId", 1}}) EXPECT_EQ(chain["times"], ordered_json({1000, 2000}));
        else if (id == ordered_json{{"CameraId", "1"}}) EXPECT_EQ(chain["times"], ordered_json({5000, 6001}));
        else EXPECT_EQ(chain, ordered_json::parse(R"({"device_id": {"CameraId": "solo"}, "times": [42]})"));
    }
    ASSERT_EQ(parsed["chain_connections"].size(), 2u);
    // The two connections may come in either order, but within a pair the order is fixed: the
    // client end was given first and must be written first.
    for (const auto& pair : parsed["chain_connections"]) {
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(pair[0]["device_id"], ordered_json({{"ClientId", 1}}));
        EXPECT_EQ(pair[1]["device_id"], ordered_json({{"CameraId", "1"}}));
    }
    EXPECT_EQ(parsed["metadata"][0]["val"], ordered_json({{"MediaCreated", "UNSORTED/x.mp4"}}));
}

// A path or text with bytes that are not UTF-8 must not lose the project's state: it is written with
// U+FFFD in place of the bad bytes.
TEST(TimelineJson, InvalidUtf8IsWrittenLossily) {
    Timeline timeline = empty_timeline();
    // The bytes FF and FE occur nowhere in UTF-8, so each is replaced by one U+FFFD, while the
    // valid text around them stays.
    timeline.entries.insert({{1, CameraId{"cam\xff"}}, MediaCreated{"in/bad\xfe.mp4"}});
    // C3 opens a two-byte character that never gets its second byte; a text cut off in the middle
    // of a character is replaced in the same way, here in the key of a chain.
    timeline.time_chains[CameraId{"x\xc3"}] = {1};
    const auto json = to_held_json(timeline);
    // Bad bytes must not turn into a conversion error, or the whole timeline would go unwritten
    // because of one path.
    ASSERT_TRUE(json.has_value());
    const auto parsed = ordered_json::parse(json->dump(2));
    EXPECT_EQ(parsed["entries"][0]["val"]["MediaCreated"], "in/bad\xEF\xBF\xBD.mp4");
    EXPECT_EQ(parsed["entries"][0]["time"]["device_id"]["CameraId"], "cam\xEF\xBF\xBD");
    EXPECT_EQ(parsed["time_chains"][0]["device_id"]["CameraId"], "x\xEF\xBF\xBD");
}

// What is written is read back equal: every fact kind, both device kinds, the ends of the clock's range,
// non-ASCII texts and paths, and the chains and connections that only a sort makes.
TEST(TimelineJsonRead, WriteThenReadGivesAnEqualTimeline) {
    Timeline timeline = empty_timeline();
    for (const auto& g : golden_entries()) timeline.entries.insert(g.entry);
    // The name mixes characters of two, three and four bytes, and the clock sits at its upper end.
    const DeviceTime camera{U64_MAX, CameraId{"Kamera \xC3\xA4\xE2\x80\x94 \xF0\x9F\x8E\xA5"}};
    timeline.entries.insert(
        {camera, MediaCreated{"/data/UNSORTED/\xE6\x97\xA5\xE6\x9C\xAC/clip \xC3\xA9.mp4"}});
    timeline.entries.insert(
        {{0, ClientId{0}}, RenameDevice{ClientId{65535}, "\xE2\x80\x9Cmain\xE2\x80\x9D"}});
    // Has the same time and device as the entry before it and differs only in the fact, so both
    // must survive the trip.
    timeline.entries.insert({{0, ClientId{0}}, TakeNumber{0}});
    timeline.metadata.insert({camera, ProductionName{"\xC3\x9C"}});
    timeline.metadata.insert({{1, ClientId{7}}, ClockOffset{{0, CameraId{""}}}});
    timeline.time_chains[ClientId{0}] = {0, U64_MAX};
    timeline.time_chains[CameraId{"0"}] = {1, 2, 3};
    // A device with no times is still a key of the map. Skipping empty chains when writing or
    // reading would make the comparison fail.
    timeline.time_chains[CameraId{"empty chain"}] = {};
    timeline.chain_connections.insert(ChainConnection{{0, ClientId{0}}, {U64_MAX, CameraId{"0"}}});
    // Neither end belongs to a chain above. The reader takes connections as they stand and does
    // not check them against the chains.
    timeline.chain_connections.insert(ChainConnection{{U64_MAX, ClientId{65535}}, {0, CameraId{"\xC3\xA4"}}});

    // The empty timeline goes through the same steps, as its four empty arrays have to be accepted
    // too.
    for (const Timeline& written : {empty_timeline(), clone_timeline(timeline)}) {
        const auto read = parse_timeline_json(dump(written));
        ASSERT_TRUE(read.has_value()) << read.error().full_report();
        EXPECT_TRUE(*read == written) << dump(*read);
    }
    // Each fact kind on its own, so a kind read as another cannot hide behind the rest.
    for (const auto& g : golden_entries()) {
        Timeline one = empty_timeline();
        // Put into metadata this time, so every kind is also read from the second place that holds
        // entries.
        one.metadata.insert(g.entry);
        const auto read = parse_timeline_json(dump(one));
        ASSERT_TRUE(read.has_value()) << g.text << read.error().full_report();
        EXPECT_TRUE(*read == one) << g.text;
    }
}

// A file the form never holds is refused whole, with the place and the reason; nothing of it is kept.
TEST(TimelineJsonRead, WhatTheFormNeverHoldsIsRefusedWithItsPlace) {
    // Stops right after "val": so that a case supplies only the fact; rest then closes the entry
    // and adds the remaining members.
    const std::string entry_head =
        R"({"entries": [{"time": {"internal_clock": 5, "device_id": {"ClientId": 1}}, "val": )";
    const std::string rest = R"(}], "time_chains": [], "chain_connections": [], "metadata": []})";
    const std::string valid = entry_head + R"({"TakeNumber": 3})" + rest;
    // Shows that the head and the rest are accepted around a good fact, so the refusals built from
    // them come from the fact alone.
    ASSERT_TRUE(parse_timeline_json(valid).has_value());
    struct Case {
        std::string text;
        // Only the beginning of the message, which may go on with details such as the parser's own
        // reason.
        std::string error;
    };
    // The first text loses its last 20 characters and so ends right after "chain_connections":.
    // Limits are tried one step past the end: 4294967296 for a take number, 65536 for a client id.
    // The clock value 18446744073709551616 no longer fits 64 bits, so nlohmann parses it as a
    // floating-point number; that is why the message says it is not a whole number and not that it
    // is out of range.
    const Case cases[] = {
        {valid.substr(0, valid.size() - 20), "not JSON: "},
        {"", "not JSON: "},
        {"timeline", "not JSON: "},
        {"[]", "not an object"},
        {entry_head + R"({"TakeNumbr": 3})" + rest, "entries[0].val: unknown fact kind \"TakeNumbr\""},
        {entry_head + R"({"TakeNumber": 4294967296})" + rest,
         "entries[0].val.TakeNumber: out of range: 4294967296"},
        {entry_head + R"({"TakeNumber": -1})" + rest, "entries[0].val.TakeNumber: out of range: -1"},
        {entry_head + R"({"TakeNumber": 3.5})" + rest,
         "entries[0].val.TakeNumber: not a whole number from 0"},
        {entry_head + R"({"IsMaster": 1})" + rest, "entries[0].val.IsMaster: not true or false"},
        {entry_head + R"({"SceneName": null})" + rest, "entries[0].val.SceneName: not a string"},
        {entry_head + R"({"IsMaster": true, "IsDirector": true})" + rest,
         "entries[0].val: not an object of exactly one member"},
        {entry_head + R"({"RenameDevice": [{"ClientId": 1}]})" + rest,
         "entries[0].val.RenameDevice: not an array of two elements"},
        {entry_head + R"({"ClockOffset": {"internal_clock": 1, "device_id": {"Phone": "x"}}})" + rest,
         "entries[0].val.ClockOffset.device_id: unknown device kind \"Phone\""},
        {R"({"entries": [{"time": {"internal_clock": 5, "device_id": {"ClientId": 65536}}, "val": {"IsMaster": true}}],)"
         R"( "time_chains": [], "chain_connections": [], "metadata": []})",
         "entries[0].time.device_id.ClientId: out of range: 65536"},
        {R"({"entries": [], "time_chains": [{"device_id": {"CameraId": "c"}, "times": [1, 18446744073709551616]}],)"
         R"( "chain_connections": [], "metadata": []})",
         "time_chains[0].times[1]: not a whole number from 0"},
        {R"({"entries": [], "time_chains": [], "chain_connections": [[{"internal_clock": 1, "device_id": {"ClientId": 1}}]],)"
         R"( "metadata": []})",
         "chain_connections[0]: not an array of two elements"},
        {R"({"entries": [], "time_chains": [], "chain_connections": []})", "missing member \"metadata\""},
        {R"({"entries": [], "time_chains": [], "chain_connections": [], "metadata": [], "notes": []})",
         "unknown member \"notes\""},
        {R"({"entries": [], "time_chains": [], "chain_connections": [], "metadata": {}})",
         "metadata: not an array"},
    };
    for (const auto& c : cases) {
        const auto read = parse_timeline_json(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_TRUE(read.error().message().starts_with(c.error)) << c.text << "\n" << read.error().message();
        // nlohmann starts its exception texts with this tag; the reader's message must give the
        // reason without it.
        EXPECT_EQ(read.error().message().find("[json.exception"), std::string::npos)
            << read.error().message();
    }
}

// Fills all four containers from one list. The list is taken by value, so shuffling leaves the
// caller's copy alone, and the seed changes only the order of insertion. Clocks must stay below
// the largest value, as the connection's second end is one later and would wrap to 0.
Timeline sample_timeline(std::vector<DataEntry> entries, std::uint64_t shuffle_seed) {
    std::shuffle(entries.begin(), entries.end(), std::mt19937_64(shuffle_seed));
    Timeline timeline = empty_timeline();
    for (const auto& e : entries) {
        timeline.entries.insert(e);
        timeline.metadata.insert(e);
        // Creates the chain at a device's first entry and adds to it afterwards, so the order in
        // which chains appear also follows the shuffle.
        timeline.time_chains[e.time.device_id].insert(e.time.internal_clock);
        timeline.chain_connections.insert(ChainConnection{e.time, {e.time.internal_clock + 1, CameraId{"c"}}});
    }
    return timeline;
}

TEST(Timeline, EqualContentsCompareEqualWhateverSeedsAndOrder) {
    std::vector<DataEntry> entries;
    // Gives 600 different entries spread over 17 clients and 5 cameras. For example, 20 yields a
    // take on client 3 and a file on camera "0", so chains gather many times each.
    for (std::uint16_t i = 0; i < 300; ++i) {
        entries.push_back({{i, ClientId{static_cast<std::uint16_t>(i % 17)}}, TakeNumber{i}});
        entries.push_back({{i, CameraId{std::to_string(i % 5)}}, MediaCreated{std::to_string(i) + ".mp4"}});
    }
    const Timeline a = sample_timeline(entries, 1);
    const Timeline b = sample_timeline(entries, 2);
    // Every container draws its own seed.
    EXPECT_NE(a.entries.hash_function().seed, b.entries.hash_function().seed);
    // Holds within one timeline too: containers of the same type do not share a seed.
    EXPECT_NE(a.entries.hash_function().seed, a.metadata.hash_function().seed);
    EXPECT_TRUE(a == b);

    Timeline c = sample_timeline(entries, 3);
    // Client 0 already has a chain and its times stay below 300, so this adds one new time deep
    // inside a map value without changing any key.
    c.time_chains[ClientId{0}].insert(99999);
    EXPECT_FALSE(a == c);
    Timeline d = sample_timeline(entries, 4);
    // Which entry goes depends on the iteration order, but any one will do: a single missing entry
    // in one container must break equality.
    d.metadata.erase(d.metadata.begin());
    EXPECT_FALSE(a == d);
}

TEST(Timeline, CloneIsIndependentOfItsSource) {
    Timeline source = empty_timeline();
    source.entries.insert({{1, CameraId{"cam"}}, SceneName{"one"}});
    source.time_chains[CameraId{"cam"}] = {1, 2};
    source.chain_connections.insert(ChainConnection{{1, ClientId{1}}, {1, CameraId{"cam"}}});
    source.metadata.insert({{3, ClientId{1}}, TakeNumber{3}});

    const Timeline clone = clone_timeline(source);
    // A second clone keeps the contents from before the changes below, so the first can be
    // compared with something other than the altered source.
    const Timeline snapshot = clone_timeline(source);
    EXPECT_TRUE(clone == source);
    // The clone holds equal contents under a seed of its own, so it may iterate in another order
    // than its source.
    EXPECT_NE(clone.entries.hash_function().seed, source.entries.hash_function().seed);

    // Every container of the source is changed, by adding or clearing, so that one still shared
    // with the clone would show.
    source.entries.insert({{2, CameraId{"cam"}}, SceneName{"two"}});
    source.time_chains[CameraId{"cam"}].insert(3);
    source.chain_connections.clear();
    source.metadata.clear();
    EXPECT_TRUE(clone == snapshot);
    // Clones sharing storage with the source would change together and still equal each other;
    // this line and the next catch that case.
    EXPECT_FALSE(clone == source);
    EXPECT_EQ(clone.time_chains.at(CameraId{"cam"}), (TimeChain{1, 2}));
}

}  // namespace
}  // namespace lumo
