#pragma once
// A slot of the project state that tasks borrow from: Free (the slot owns the value) or Held (the value is
// with a task's worker; the slot keeps a copy to show and the holder's id). Every put-back also writes the
// value to its JSON file in the configuration folder; start-up reads the timeline's file back.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "engine/task_id.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

inline constexpr const char* VALUE_IN_USE_PREFIX = "The value is being used by: tasl:";
inline constexpr const char* VALUE_ALREADY_POPULATED = "value is already populated";

// The JSON forms of the held values. A path that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes: the file is only a record, and refusing it would fail the whole task.
Result<nlohmann::ordered_json> to_held_json(const std::filesystem::path& path);
Result<nlohmann::ordered_json> to_held_json(const std::vector<std::filesystem::path>& paths);

// The file of a key: the configuration folder joined with the key and ".json".
Result<std::filesystem::path> held_value_file(std::string_view key);

// A held value's JSON text, written out whole (and synced) into a new file in the configuration folder,
// ready to be renamed onto the key's file. A large value takes long to write, so the thread that made the
// value writes it, and the put-back on the frame-loop thread only renames: the key's file is replaced in one
// step and never seen half-written, and the last value put back is the one it holds.
using HeldFile = Result<platform::TempFile>;

// Writes `json` pretty-printed (two blanks a level, no final line break), creating the folder first; the
// folder's own failure shows as the write's.
HeldFile write_held_file(const nlohmann::ordered_json& json);

template <class T>
HeldFile prepare_held_file(const T& value) {
    // Serialised in memory first, so a value that cannot be written touches no file.
    auto json = to_held_json(value);
    if (!json) return fail(std::move(json.error()));
    return write_held_file(*json);
}

// Renames a prepared file onto the key's file; the preparation's own failure comes back here.
Status place_held_file(HeldFile file, std::string_view key);

// Frees `value` on a detached thread of its own, or here when no thread can be made: freeing a large value
// can take longer than a frame.
template <class T>
void free_off_thread(T&& value) {
    try {
        std::thread([gone = std::move(value)] {}).detach();
    } catch (const std::system_error&) {
    }
}

// How a slot frees a value it lets go of (the display copy at a put-back, a value put back into a Free
// slot). A type whose freeing takes long (the timeline) overloads it beside the type with free_off_thread.
template <class T>
void discard_value(T&& value) {
    [[maybe_unused]] T gone = std::move(value);
}

// The copy a slot keeps to show while a task holds its value. A type whose plain copy is not the right
// one (the timeline: each container takes its own hash seed) overloads it beside the type.
template <class T>
T copy_for_display(const T& value) {
    return value;
}

// What the frame loop needs of every slot, whatever its value type.
class AnyValHold {
public:
    virtual ~AnyValHold() = default;
    virtual bool is_available() const = 0;
    // Frees a slot whose holder is no longer listed, with the copy made when it was taken.
    virtual void release_if_orphaned(const TaskIds& live_ids) = 0;
};

template <class T>
class ValHold final : public AnyValHold {
public:
    explicit ValHold(T value = T{}) : state_(Free{std::move(value)}) {}

    // Free: the value moves to the caller and the slot keeps a copy to show. Held: an error naming the
    // holder; nothing changes.
    Result<T> take(TaskId holder) {
        if (const auto* held = std::get_if<Held>(&state_))
            return fail(VALUE_IN_USE_PREFIX + std::to_string(held->holder));
        T copy = copy_for_display(std::get<Free>(state_).value);
        T value = std::move(std::get<Free>(state_).value);
        state_ = Held{std::move(copy), holder};
        return value;
    }

    // Writes `value` to the key's file, then puts it into a Held slot whoever holds it. A failed write still
    // puts the value back and only then returns its error: the file is a record, the value in the slot is
    // the user's work. Into a Free slot the value is discarded ("value is already populated"), the file
    // written all the same.
    Status put_back(T value, std::string_view key) {
        HeldFile file = prepare_held_file(value);
        return put_back(std::move(value), key, std::move(file));
    }

    // The same with the value's file prepared beforehand (prepare_held_file): only its rename is left.
    Status put_back(T value, std::string_view key, HeldFile file) {
        return settle(std::move(value), place_held_file(std::move(file), key));
    }

    // Puts back a value that was read from the key's file at start: the file already holds it, so nothing
    // is written. Otherwise as put_back.
    Status put_back_as_read(T value) { return settle(std::move(value), {}); }

    // The value while Free, the copy while Held; no copy is made.
    const T& view() const {
        if (const auto* held = std::get_if<Held>(&state_)) return held->display_copy;
        return std::get<Free>(state_).value;
    }

    // The value for editing in place, only while Free (the sort options dialog edits it so).
    T* edit_if_free() {
        auto* free = std::get_if<Free>(&state_);
        return free ? &free->value : nullptr;
    }

    // The id of the task that holds the value, while Held.
    std::optional<TaskId> holder() const {
        if (const auto* held = std::get_if<Held>(&state_)) return held->holder;
        return std::nullopt;
    }

    bool is_available() const override { return std::holds_alternative<Free>(state_); }

    void release_if_orphaned(const TaskIds& live_ids) override {
        auto* held = std::get_if<Held>(&state_);
        if (held && !live_ids.contains(held->holder)) state_ = Free{std::move(held->display_copy)};
    }

private:
    struct Free {
        T value;
    };
    struct Held {
        T display_copy;
        TaskId holder;
    };

    // The put-back once the file is dealt with (`written` says how).
    Status settle(T value, Status written) {
        if (auto* held = std::get_if<Held>(&state_)) {
            T display_copy = std::move(held->display_copy);
            state_ = Free{std::move(value)};
            discard_value(std::move(display_copy));
            return written;
        }
        discard_value(std::move(value));
        if (!written) return written;
        return fail(VALUE_ALREADY_POPULATED);
    }

    std::variant<Free, Held> state_;
};

}  // namespace lumo
