/*
 * Writes the sort options as JSON; ordered_json keeps the order of insertion, so the order of the
 * assignments is the order of the members.
 */
#include "timeline/save_location_options.hpp"

namespace lumo {

Result<nlohmann::ordered_json> to_held_json(const SaveLocationOptions& options) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["popup_open"] = options.popup_open;
    json["file_type"] = options.file_type;
    json["date"] = options.date;
    json["scene"] = options.scene;
    json["take"] = options.take;
    json["device"] = options.device;
    return json;
}

}  // namespace lumo
