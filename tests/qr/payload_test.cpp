/*
 * Checks how payload text becomes facts at three levels: splitting a text into lines, parsing one
 * line, and parsing a whole text. A line holds four comma-separated fields, in the order client
 * id, clock, key, value. Parsing a single line returns either a fact or an error, while parsing a
 * whole text drops the lines that fail and returns the facts of the rest. The caller passes in the
 * filmed device, which ends up in the facts of renameDevice lines and may be absent.
 */
#include "qr/payload.hpp"

#include <gtest/gtest.h>

#include "base/decimal.hpp"

namespace lumo {
namespace {

// Takes the clock before the client id, the reverse of a line's order: "5,100,..." is expected as
// fact(100, 5, ...).
DataEntry fact(std::uint64_t clock, std::uint16_t client, EntryValue value) {
    return DataEntry{DeviceTime{clock, ClientId{client}}, std::move(value)};
}

const DeviceId CAMERA_X = CameraId{"X"};

TEST(PayloadLines, SplitAtLineBreaksWithTheirCarriageReturns) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    // A line break ends a line and does not open another, so "a\n" is one line, "\n\n" is two
    // empty ones and an empty text has none.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a\r"}},  // a carriage return counts only right before a line break
        {"a\r\r\n", {"a\r"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", "\r"}},
        {"\n\n", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(payload_lines(c.text), c.lines) << c.text;
}

TEST(PayloadLine, EveryKeyMakesItsFact) {
    struct Case {
        std::string line;
        EntryValue value;
    };
    // Flags are accepted in exactly two spellings each, such as true and True. Numbers may carry a
    // plus sign and leading zeros, and 4294967295 is the largest take number that fits 32 bits.
    const Case cases[] = {
        {"5,100,isMaster,true", IsMaster{true}},
        {"5,100,isMaster,True", IsMaster{true}},
        {"5,100,isMaster,false", IsMaster{false}},
        {"5,100,isMaster,False", IsMaster{false}},
        {"5,100,isDirector,true", IsDirector{true}},
        {"5,100,isOperator,False", IsOperator{false}},
        {"5,100,productionName,Night Shoot", ProductionName{"Night Shoot"}},
        {"5,100,productionName,", ProductionName{""}},
        {"5,100,enableOperatorName,true", EnableOperatorName{true}},
        {"5,100,operatorName, Ana  \xC3\xA9 ", OperatorName{" Ana  \xC3\xA9 "}},  // texts stay as written
        {"5,100,enableSceneName,false", EnableSceneName{false}},
        {"5,100,sceneName,Kitchen", SceneName{"Kitchen"}},
        {"5,100,enableTakeNumber,True", EnableTakeNumber{true}},
        {"5,100,takeNumber,3", TakeNumber{3}},
        {"5,100,takeNumber,+0004294967295", TakeNumber{4294967295u}},
        {"5,100,renameDevice,Cam A", RenameDevice{CAMERA_X, "Cam A"}},
    };
    for (const auto& c : cases) {
        const auto got = parse_payload_line(c.line, CAMERA_X);
        // Stops the test before *got is read, since dereferencing a result that holds an error is
        // undefined.
        ASSERT_TRUE(got.has_value()) << c.line << ": " << got.error().message();
        EXPECT_EQ(*got, fact(100, 5, c.value)) << c.line;
    }
    // Ids and clocks use their whole widths.
    EXPECT_EQ(parse_payload_line("65535,18446744073709551615,isMaster,true", std::nullopt).value(),
              fact(18446744073709551615u, 65535, IsMaster{true}));
    // A client device renames whichever device filmed it, a client as much as a camera.
    EXPECT_EQ(parse_payload_line("5,100,renameDevice,B", DeviceId{ClientId{9}}).value(),
              fact(100, 5, RenameDevice{ClientId{9}, "B"}));
}

TEST(PayloadLine, FailsWithTheReasonOfTheFirstBadField) {
    // Taken from the decimal parser itself, so the test requires its error to be passed on
    // unchanged without fixing the wording here. The number is one above the 32-bit maximum.
    const std::string number_error = parse_decimal_as<std::uint32_t>("4294967296").error().message();
    struct Case {
        std::string line;
        std::optional<DeviceId> camera;
        std::string message;  // empty: any message
    };
    // An unknown key, a badly spelled flag and a renaming without a device share one message form
    // that quotes key and value. The last case shows that a single line keeps its carriage return,
    // which here spoils the flag.
    const Case cases[] = {
        {"5,100,isMaster,TRUE", CAMERA_X, "failed to parse key value pair; isMaster:TRUE"},
        {"5,100,isMaster,1", CAMERA_X, "failed to parse key value pair; isMaster:1"},
        {"5,100,isDirector, true", CAMERA_X, "failed to parse key value pair; isDirector: true"},
        {"5,100,enableTakeNumber,", CAMERA_X, "failed to parse key value pair; enableTakeNumber:"},
        {"5,100,colour,red", CAMERA_X, "failed to parse key value pair; colour:red"},
        {"5,100,IsMaster,true", CAMERA_X, "failed to parse key value pair; IsMaster:true"},  // case matters
        {"5,100,renameDevice,Cam A", std::nullopt, "failed to parse key value pair; renameDevice:Cam A"},
        {"5,100,takeNumber,4294967296", CAMERA_X, number_error},
        {"5,100,takeNumber,-3", CAMERA_X, ""},
        {"5,100,productionName,A,B", CAMERA_X, ""},  // five fields
        {"5,100,isMaster", CAMERA_X, ""},
        {"", CAMERA_X, ""},
        {"70000,100,isMaster,true", CAMERA_X, ""},
        {"5,-100,isMaster,true", CAMERA_X, ""},
        {"5,18446744073709551616,isMaster,true", CAMERA_X, ""},
        {" 5,100,isMaster,true", CAMERA_X, ""},
        {"5,100,isMaster,true\r", CAMERA_X, "failed to parse key value pair; isMaster:true\r"},
    };
    for (const auto& c : cases) {
        const auto got = parse_payload_line(c.line, c.camera);
        ASSERT_FALSE(got.has_value()) << c.line;
        // Cases with an empty message only require that parsing fails.
        if (!c.message.empty()) {
            EXPECT_EQ(got.error().message(), c.message) << c.line;
        }
    }
}

TEST(Payload, KeepsTheLinesThatReadInOrderAndSkipsTheOthers) {
    // Of these eight lines four give facts when the camera is known. The first ends in \r\n, yet
    // its scene name is expected as "Kitchen" with no carriage return.
    const std::string text =
        "5,100,sceneName,Kitchen\r\n"
        "5,100,takeNumber,3\n"
        "\n"
        "5,100,colour,red\n"
        "5,100,isMaster,TRUE\n"
        "5,100,productionName,A,B\n"
        "6,200,renameDevice,Cam A\n"
        "7,300,isOperator,true";  // no final line break
    EXPECT_EQ(parse_payload(text, CAMERA_X),
              (std::vector<DataEntry>{fact(100, 5, SceneName{"Kitchen"}), fact(100, 5, TakeNumber{3}),
                                      fact(200, 6, RenameDevice{CAMERA_X, "Cam A"}),
                                      fact(300, 7, IsOperator{true})}));
    // From a text file no camera is known, so the renaming line is skipped.
    EXPECT_EQ(parse_payload(text, std::nullopt),
              (std::vector<DataEntry>{fact(100, 5, SceneName{"Kitchen"}), fact(100, 5, TakeNumber{3}),
                                      fact(300, 7, IsOperator{true})}));
    // Text with nothing usable gives an empty list, not an error.
    EXPECT_TRUE(parse_payload(",", CAMERA_X).empty());
    EXPECT_TRUE(parse_payload("", CAMERA_X).empty());
}

}  // namespace
}  // namespace lumo
