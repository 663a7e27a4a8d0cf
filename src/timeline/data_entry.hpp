#pragma once
// One fact of the project: a reading of some device's own clock and what was learnt at that instant.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "timeline/seeded_hash.hpp"

namespace lumo {

// A client device that shows QR codes; its number comes from its codes or a processed file's name.
struct ClientId {
    static constexpr std::string_view NAME = "ClientId";
    std::uint16_t value = 0;
    friend auto operator<=>(const ClientId&, const ClientId&) = default;
};

// A camera or other recorder, named by its metadata; compared byte for byte.
struct CameraId {
    static constexpr std::string_view NAME = "CameraId";
    std::string value;
    friend auto operator<=>(const CameraId&, const CameraId&) = default;
};

// ClientId 12 and CameraId "12" are different devices, although both read "12".
using DeviceId = std::variant<ClientId, CameraId>;

// One instant as read on one device's own clock: milliseconds since 1970 (camera wall clock taken as
// UTC) for cameras, the codes' own values for clients. Nothing converts between devices' clocks.
struct DeviceTime {
    std::uint64_t internal_clock = 0;
    DeviceId device_id;
    friend auto operator<=>(const DeviceTime&, const DeviceTime&) = default;
};

// The 13 kinds of fact, in their fixed order. NAME is the key of each in the JSON form.
struct IsMaster {
    static constexpr std::string_view NAME = "IsMaster";
    bool value = false;
    friend auto operator<=>(const IsMaster&, const IsMaster&) = default;
};
struct IsDirector {
    static constexpr std::string_view NAME = "IsDirector";
    bool value = false;
    friend auto operator<=>(const IsDirector&, const IsDirector&) = default;
};
struct IsOperator {
    static constexpr std::string_view NAME = "IsOperator";
    bool value = false;
    friend auto operator<=>(const IsOperator&, const IsOperator&) = default;
};
struct ProductionName {
    static constexpr std::string_view NAME = "ProductionName";
    std::string value;
    friend auto operator<=>(const ProductionName&, const ProductionName&) = default;
};
struct EnableOperatorName {
    static constexpr std::string_view NAME = "EnableOperatorName";
    bool value = false;
    friend auto operator<=>(const EnableOperatorName&, const EnableOperatorName&) = default;
};
struct OperatorName {
    static constexpr std::string_view NAME = "OperatorName";
    std::string value;
    friend auto operator<=>(const OperatorName&, const OperatorName&) = default;
};
struct EnableSceneName {
    static constexpr std::string_view NAME = "EnableSceneName";
    bool value = false;
    friend auto operator<=>(const EnableSceneName&, const EnableSceneName&) = default;
};
struct SceneName {
    static constexpr std::string_view NAME = "SceneName";
    std::string value;
    friend auto operator<=>(const SceneName&, const SceneName&) = default;
};
struct EnableTakeNumber {
    static constexpr std::string_view NAME = "EnableTakeNumber";
    bool value = false;
    friend auto operator<=>(const EnableTakeNumber&, const EnableTakeNumber&) = default;
};
struct TakeNumber {
    static constexpr std::string_view NAME = "TakeNumber";
    std::uint32_t value = 0;
    friend auto operator<=>(const TakeNumber&, const TakeNumber&) = default;
};
// A clock code seen in a camera frame: the entry's time is the client's reading, `camera` the
// camera's reading of the same instant.
struct ClockOffset {
    static constexpr std::string_view NAME = "ClockOffset";
    DeviceTime camera;
    friend auto operator<=>(const ClockOffset&, const ClockOffset&) = default;
};
// A media file moved into the unsorted folder. Paths compare element by element, so "a//b" and
// "a/b" are the same file.
struct MediaCreated {
    static constexpr std::string_view NAME = "MediaCreated";
    std::filesystem::path path;
    friend auto operator<=>(const MediaCreated&, const MediaCreated&) = default;
};
// The device that filmed the code, and the display name it is to get.
struct RenameDevice {
    static constexpr std::string_view NAME = "RenameDevice";
    DeviceId device;
    std::string name;
    friend auto operator<=>(const RenameDevice&, const RenameDevice&) = default;
};

using EntryValue = std::variant<IsMaster, IsDirector, IsOperator, ProductionName, EnableOperatorName,
                                OperatorName, EnableSceneName, SceneName, EnableTakeNumber, TakeNumber,
                                ClockOffset, MediaCreated, RenameDevice>;

// One fact. Compared and hashed as a whole, so a fact seen again is stored once.
struct DataEntry {
    DeviceTime time;
    EntryValue val;
    friend auto operator<=>(const DataEntry&, const DataEntry&) = default;
};

// The variant's name, as the JSON form writes it ("ClientId", "SceneName", ...).
std::string_view variant_name(const DeviceId& id);
std::string_view variant_name(const EntryValue& value);

// Hashes consistent with ==, mixed with a container's seed (see SeededHash).
std::uint64_t seeded_hash(const DeviceId& id, std::uint64_t seed) noexcept;
std::uint64_t seeded_hash(const DeviceTime& time, std::uint64_t seed) noexcept;
std::uint64_t seeded_hash(const EntryValue& value, std::uint64_t seed) noexcept;
std::uint64_t seeded_hash(const DataEntry& entry, std::uint64_t seed) noexcept;

}  // namespace lumo
