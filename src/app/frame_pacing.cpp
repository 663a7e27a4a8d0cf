/*
 * Works out when the next frame is due and hashes what a frame draws. frame_done stores the
 * frame's time, its timer and the full-rate frames left; next_frame only reads these, so it
 * answers for the frame last reported. The fingerprint keeps nothing between calls.
 */
#include "app/frame_pacing.hpp"

#include <algorithm>

namespace lumo {
namespace {

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

void mix(std::uint64_t& hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= FNV_PRIME;
    }
}

template <class T>
void mix_value(std::uint64_t& hash, const T& value) {
    // Hashes the object's raw bytes, so padding in T could make equal values hash differently.
    mix(hash, &value, sizeof value);
}

}  // namespace

void FramePacer::frame_done(TimePoint now, bool input, std::optional<TimePoint> next_timer) {
    // Counted down before input is looked at, so a frame with input leaves all six settling frames
    // to come.
    settle_left_ = std::max(settle_left_ - 1, 0);
    if (input) {
        settle_left_ = SETTLE_FRAMES;
    } else if (next_timer != last_timer_) {
        // A longer settling run is kept: with 4 frames left a moved timer leaves 4, with 0 it
        // gives 1.
        settle_left_ = std::max(settle_left_, 1);
    }
    last_frame_ = now;
    last_timer_ = next_timer;
}

FramePacer::TimePoint FramePacer::next_frame(std::optional<TimePoint> next_timer, bool tasks_listed,
                                             bool input_pending) const {
    const TimePoint earliest = last_frame_ + FRAME_TIME;
    if (input_pending || settle_left_ > 0) return earliest;
    TimePoint due = next_timer ? *next_timer + TIMER_MARGIN : last_frame_ + IDLE_FRAME_TIME;
    if (tasks_listed) due = std::min(due, last_frame_ + BUSY_FRAME_TIME);
    // An overdue timer gives an instant already past; this holds the frame back to FRAME_TIME
    // after the last one.
    return std::max(due, earliest);
}

std::uint64_t draw_data_fingerprint(const ImDrawData& data) {
    std::uint64_t hash = FNV_OFFSET;
    mix_value(hash, data.DisplayPos);
    mix_value(hash, data.DisplaySize);
    mix_value(hash, data.FramebufferScale);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        mix(hash, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(hash, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            mix_value(hash, cmd.ClipRect);
            mix_value(hash, cmd.TextureId);
            mix_value(hash, cmd.VtxOffset);
            mix_value(hash, cmd.IdxOffset);
            mix_value(hash, cmd.ElemCount);
            mix_value(hash, cmd.UserCallback);
        }
    }
    return hash;
}

}  // namespace lumo
