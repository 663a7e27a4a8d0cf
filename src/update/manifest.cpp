/*
 * Turns the update manifest's JSON text into a Manifest, or into an error that says what was
 * wrong. The parser feeds its events to a builder that grows a small tree, and the readers then
 * walk that tree, checking types and fields as they copy the strings out. The tree keeps repeated
 * keys, because they are an error in a record but allowed in the platform map. The first problem
 * found ends the reading, so no partly filled Manifest is returned.
 */
#include "update/manifest.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

namespace lumo {

namespace {

using nlohmann::json;

// The manifest comes over the network: deep nesting is refused before it can exhaust the stack of the
// recursive walks below.
constexpr std::size_t MAX_DEPTH = 128;
constexpr const char* TOO_DEEP = "recursion limit exceeded";
constexpr const char* EXPECTED_STRING = "a string";
constexpr const char* EXPECTED_MAP = "a map";

// A parsed JSON value that, unlike nlohmann's own tree, keeps every occurrence of a repeated key.
struct JsonNode {
    enum class Kind { null, boolean, number, string, object, array };
    Kind kind = Kind::null;
    // Scalars keep their spelling only so that an error message can quote them.
    std::string text;                // a string's value, a scalar's spelling
    // `keys[i]` belongs to `children[i]`; the two have equal length once the object is closed.
    std::vector<std::string> keys;   // object: the keys, in order, repeats kept
    std::vector<JsonNode> children;  // object: the values beside `keys`; array: the elements
};

// Containers still being read sit on the stack `open_`, innermost last. For {"a":[1]} the object
// is pushed, "a" joins its keys, the array is pushed, 1 becomes the array's child, and each close
// moves the finished node into the one below it, the last into `root_`. A callback that returns
// false stops the parser.
class TreeBuilder final : public nlohmann::json_sax<json> {
public:
    bool null() override { return add(JsonNode{JsonNode::Kind::null, "null", {}, {}}); }
    bool boolean(bool value) override {
        return add(JsonNode{JsonNode::Kind::boolean, value ? "true" : "false", {}, {}});
    }
    // nlohmann reports negative whole numbers here and the others through number_unsigned.
    bool number_integer(number_integer_t value) override {
        return add(JsonNode{JsonNode::Kind::number, std::to_string(value), {}, {}});
    }
    bool number_unsigned(number_unsigned_t value) override {
        return add(JsonNode{JsonNode::Kind::number, std::to_string(value), {}, {}});
    }
    // The spelling is kept in place of the value, so 1.50 is quoted as 1.50 and not as a rounded
    // or shortened number.
    bool number_float(number_float_t, const string_t& spelling) override {
        return add(JsonNode{JsonNode::Kind::number, spelling, {}, {}});
    }
    bool string(string_t& value) override {
        return add(JsonNode{JsonNode::Kind::string, std::move(value), {}, {}});
    }
    bool binary(binary_t&) override { return add(JsonNode{}); }  // never produced by the text parser
    bool start_object(std::size_t) override { return open(JsonNode::Kind::object); }
    // The value arrives in a later callback and is appended by add(), which keeps keys and
    // children in step.
    bool key(string_t& key) override {
        open_.back().keys.push_back(std::move(key));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode::Kind::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // Keeps an error that is already set, so the first cause is the one reported.
        if (!error_) error_ = error.what();
        return false;
    }

    // The error is tested before the root because both can be set: with text after a complete
    // value, the root is already stored when the parser reports the rest. The tree is moved out,
    // so this is for a single call.
    Result<JsonNode> take() {
        if (error_) return fail(*error_);
        if (!root_) return fail("empty document");
        return std::move(*root_);
    }

private:
    // With no container open the value is the document itself.
    bool add(JsonNode node) {
        if (open_.empty())
            root_ = std::move(node);
        else
            open_.back().children.push_back(std::move(node));
        return true;
    }
    bool open(JsonNode::Kind kind) {
        // 128 nested containers are accepted and the 129th is refused. The parser does not call
        // parse_error when a callback stops it, so the text has to be set here.
        if (open_.size() >= MAX_DEPTH) {
            error_ = TOO_DEEP;
            return false;
        }
        open_.push_back(JsonNode{kind, {}, {}, {}});
        return true;
    }
    bool close() {
        // The node leaves the stack before add() runs; otherwise it would be appended to itself
        // and not to its parent.
        JsonNode done = std::move(open_.back());
        open_.pop_back();
        return add(std::move(done));
    }

    std::vector<JsonNode> open_;
    std::optional<JsonNode> root_;
    std::optional<std::string> error_;
};

// Names what was found, in the form used after "invalid type: ". Strings and containers are named
// by kind only, so their content does not get into the message.
std::string unexpected(const JsonNode& node) {
    switch (node.kind) {
        case JsonNode::Kind::null:
            return "null";
        case JsonNode::Kind::boolean:
            return "boolean `" + node.text + "`";
        case JsonNode::Kind::number:
            return "number `" + node.text + "`";
        case JsonNode::Kind::string:
            return "string";
        case JsonNode::Kind::object:
            return "map";
        case JsonNode::Kind::array:
            return "sequence";
    }
    return "value";
}

// A manifest whose version is 3 gives "invalid type: number `3`, expected a string".
std::unexpected<Error> invalid_type(const JsonNode& node, const std::string& expected) {
    return fail("invalid type: " + unexpected(node) + ", expected " + expected);
}

// The values of a record's fields in the order of `names`, from the object or array form.
Result<std::vector<const JsonNode*>> record_fields(const JsonNode& node, const char* record,
                                                   std::span<const char* const> names) {
    const std::string description = std::string("struct ") + record;
    // The pointers lead into `node`, which has to outlive them. Null means the field has not been
    // seen, which serves both the duplicate and the missing test.
    std::vector<const JsonNode*> fields(names.size(), nullptr);
    if (node.kind == JsonNode::Kind::array) {
        // The array form has no names to go by, so its length must match exactly: two elements for
        // a manifest give "invalid length 2, expected struct Manifest with 3 elements".
        if (node.children.size() != names.size())
            return fail("invalid length " + std::to_string(node.children.size()) + ", expected " +
                        description + " with " + std::to_string(names.size()) + " elements");
        for (std::size_t i = 0; i < names.size(); ++i) fields[i] = &node.children[i];
        return fields;
    }
    if (node.kind != JsonNode::Kind::object) return invalid_type(node, description);
    for (std::size_t k = 0; k < node.keys.size(); ++k) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A key that matches no name is passed over, so a manifest may carry further fields.
            if (node.keys[k] != names[i]) continue;
            if (fields[i]) return fail(std::string("duplicate field `") + names[i] + "`");
            fields[i] = &node.children[k];
        }
    }
    // With several fields missing, the first in the order of `names` is reported.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!fields[i]) return fail(std::string("missing field `") + names[i] + "`");
    return fields;
}

Result<std::string> read_string(const JsonNode& node) {
    if (node.kind != JsonNode::Kind::string) return invalid_type(node, EXPECTED_STRING);
    return node.text;
}

// The readers fetch fields by position in these lists, and the array form relies on the same
// order, so a change here must be matched in read_asset or read_manifest.
constexpr std::array<const char*, 2> ASSET_FIELDS = {"url", "signature"};
constexpr std::array<const char*, 3> MANIFEST_FIELDS = {"version", "notes", "platforms"};

Result<PlatformAsset> read_asset(const JsonNode& node) {
    auto fields = record_fields(node, "PlatformAsset", ASSET_FIELDS);
    if (!fields) return fail(fields.error());
    PlatformAsset asset;
    auto url = read_string(*(*fields)[0]);
    if (!url) return fail(url.error());
    auto signature = read_string(*(*fields)[1]);
    if (!signature) return fail(signature.error());
    asset.url = std::move(*url);
    asset.signature = std::move(*signature);
    return asset;
}

Result<std::map<std::string, PlatformAsset>> read_platforms(const JsonNode& node) {
    // Unlike the records, the map has no array form.
    if (node.kind != JsonNode::Kind::object) return invalid_type(node, EXPECTED_MAP);
    std::map<std::string, PlatformAsset> platforms;
    for (std::size_t k = 0; k < node.keys.size(); ++k) {
        // Every occurrence is read, so a malformed asset fails the manifest even when a later one
        // with the same key would replace it.
        auto asset = read_asset(node.children[k]);
        if (!asset) return fail(asset.error());
        platforms.insert_or_assign(node.keys[k], std::move(*asset));  // a repeated key keeps its last value
    }
    return platforms;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view json_text) {
    TreeBuilder builder;
    // Strict: anything but white space after the value is an error.
    json::sax_parse(json_text, &builder, json::input_format_t::json, true);
    // The parser's own return value is not needed: whatever stopped it is held by the builder and
    // comes out here.
    auto root = builder.take();
    if (!root) return fail(root.error());

    // `root` stays in scope to the end of the function because the field pointers lead into it.
    auto fields = record_fields(*root, "Manifest", MANIFEST_FIELDS);
    if (!fields) return fail(fields.error());
    auto version = read_string(*(*fields)[0]);
    if (!version) return fail(version.error());
    auto notes = read_string(*(*fields)[1]);
    if (!notes) return fail(notes.error());
    // An empty platform map is accepted; whether it holds an entry for the running system is left
    // to the caller.
    auto platforms = read_platforms(*(*fields)[2]);
    if (!platforms) return fail(platforms.error());
    return Manifest{std::move(*version), std::move(*notes), std::move(*platforms)};
}

}  // namespace lumo
