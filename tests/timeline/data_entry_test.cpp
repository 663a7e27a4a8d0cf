/*
 * Checks the value semantics of DataEntry and the text forms of its variants. A table of entry
 * pairs goes through equality, hashing and a DataEntrySet, which must agree for a set to drop
 * repeated facts. A second test ties the EntryValue alternatives to their index and name, and a
 * third covers the text of a device id. The helper at() builds the entries of the table from a
 * clock, a device and a value.
 */
#include <gtest/gtest.h>

#include "timeline/data_entry.hpp"
#include "timeline/timeline.hpp"

namespace lumo {
namespace {

DataEntry at(std::uint64_t clock, DeviceId device, EntryValue val) {
    return DataEntry{DeviceTime{clock, std::move(device)}, std::move(val)};
}

TEST(DataEntry, EqualityAndHashCoverTheWholeValue) {
    // Both ids carry 12 and differ only in their variant, so a comparison by text alone would
    // match them.
    const DeviceId client12 = ClientId{12};
    const DeviceId camera12 = CameraId{"12"};
    struct Case {
        const char* what;
        DataEntry a;
        DataEntry b;
        bool equal;
    };
    // The rows with paths compare by element: dir//a.mp4 and dir/a.mp4 both consist of dir and
    // a.mp4 and are equal, while dir/A.mp4 is another path because letter case counts.
    const Case cases[] = {
        {"same fact", at(5, client12, SceneName{"x"}), at(5, client12, SceneName{"x"}), true},
        {"clock differs", at(5, client12, SceneName{"x"}), at(6, client12, SceneName{"x"}), false},
        {"device variant differs", at(5, client12, IsMaster{true}), at(5, camera12, IsMaster{true}), false},
        {"camera name case", at(5, CameraId{"Cam"}, IsMaster{true}), at(5, CameraId{"cam"}, IsMaster{true}), false},
        {"variant differs, same payload", at(5, client12, IsMaster{true}), at(5, client12, IsDirector{true}), false},
        {"text variants differ", at(5, client12, SceneName{"x"}), at(5, client12, OperatorName{"x"}), false},
        {"payload differs", at(5, client12, TakeNumber{1}), at(5, client12, TakeNumber{2}), false},
        {"path separators doubled", at(5, camera12, MediaCreated{"dir//a.mp4"}), at(5, camera12, MediaCreated{"dir/a.mp4"}), true},
        {"path differs", at(5, camera12, MediaCreated{"dir/A.mp4"}), at(5, camera12, MediaCreated{"dir/a.mp4"}), false},
        {"clock offset camera differs", at(5, client12, ClockOffset{{9, CameraId{"a"}}}),
         at(5, client12, ClockOffset{{9, CameraId{"b"}}}), false},
        {"rename of another device", at(5, client12, RenameDevice{ClientId{1}, "n"}),
         at(5, client12, RenameDevice{CameraId{"1"}, "n"}), false},
        {"rename to another name", at(5, client12, RenameDevice{ClientId{1}, "n"}),
         at(5, client12, RenameDevice{ClientId{1}, "m"}), false},
    };
    const SeededHash<DataEntry> hash;
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Unequal entries may still share a hash, so only equal ones are held to matching hashes.
        if (c.equal) {
            EXPECT_EQ(hash(c.a), hash(c.b)) << c.what;
        }
        // A set keeps a fact seen again once.
        DataEntrySet set{c.a, c.b, c.a};
        // The third element repeats the first and adds nothing to the size: an equal pair leaves
        // 1, an unequal one 2.
        EXPECT_EQ(set.size(), c.equal ? 1u : 2u) << c.what;
    }
}

TEST(DataEntry, VariantNamesFollowTheFixedOrder) {
    const char* names[] = {"IsMaster",        "IsDirector",  "IsOperator",       "ProductionName", "EnableOperatorName",
                           "OperatorName",    "EnableSceneName", "SceneName",    "EnableTakeNumber", "TakeNumber",
                           "ClockOffset",     "MediaCreated", "RenameDevice"};
    // Stops the build when an alternative is added or removed, so that both lists and the loop
    // bound are brought along.
    static_assert(std::variant_size_v<EntryValue> == 13);
    EntryValue values[] = {IsMaster{},        IsDirector{}, IsOperator{},       ProductionName{}, EnableOperatorName{},
                           OperatorName{},    EnableSceneName{}, SceneName{},   EnableTakeNumber{}, TakeNumber{},
                           ClockOffset{},     MediaCreated{}, RenameDevice{}};
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(values[i].index(), i);
        EXPECT_EQ(variant_name(values[i]), names[i]);
    }
    EXPECT_EQ(variant_name(DeviceId{ClientId{1}}), "ClientId");
    EXPECT_EQ(variant_name(DeviceId{CameraId{"1"}}), "CameraId");
}

TEST(DeviceIdText, DecimalForClientsNameForCameras) {
    EXPECT_EQ(device_id_text(ClientId{0}), "0");
    // The largest 16-bit id, written as plain decimal digits.
    EXPECT_EQ(device_id_text(ClientId{65535}), "65535");
    EXPECT_EQ(device_id_text(ClientId{7}), "7");
    EXPECT_EQ(device_id_text(CameraId{""}), "");
    EXPECT_EQ(device_id_text(CameraId{"Canon EOS R5 0042"}), "Canon EOS R5 0042");
}

}  // namespace
}  // namespace lumo
