#pragma once
// The sort options: which levels of the output tree the sort makes, and whether their dialog is open.
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace lumo {

struct SaveLocationOptions {
    bool popup_open = false;
    bool file_type = true;
    bool date = true;
    bool scene = true;
    bool take = true;
    bool device = true;

    friend bool operator==(const SaveLocationOptions&, const SaveLocationOptions&) = default;
};

// An object of the six flags, in the order above, keyed by their names.
Result<nlohmann::ordered_json> to_held_json(const SaveLocationOptions& options);

}  // namespace lumo
