#pragma once
// The update manifest the update host serves as one JSON document, and its strict reader.
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

// One downloadable package.
struct PlatformAsset {
    std::string url;
    // "sha256:" and 64 lower-case hexadecimal digits; compared exactly.
    std::string signature;

    friend bool operator==(const PlatformAsset&, const PlatformAsset&) = default;
};

struct Manifest {
    std::string version;  // Semantic Versioning 2.0.0, as the manifest spells it
    std::string notes;    // shown to the user as they stand
    std::map<std::string, PlatformAsset> platforms;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Reads `json` as a Manifest. Each record is an object with exactly named keys (others are skipped,
// one of its own given twice is an error, every one required, null never accepted) or an array of
// exactly its values in field order; within `platforms` a repeated key keeps its last value; nothing
// but white space may follow the document.
Result<Manifest> read_manifest(std::string_view json);

}  // namespace lumo
