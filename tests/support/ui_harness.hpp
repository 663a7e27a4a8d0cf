#pragma once
// Runs the program's ImGui drawing code headless: its own ImGui context with the program's fonts, a
// 1000 × 600 display, no GL. Every widget of src/ui/widgets reports what it drew, so a test can run a
// frame, find items by their text, read what is shown and click.
//
//     lumo::test::UiHarness ui;
//     bool ticked = false;
//     auto draw = [&] { lumo::ui::checkbox("show detailed info", ticked); };
//     ui.frame(draw);
//     ui.click("show detailed info", draw);   // press in one frame, release in the next
//     EXPECT_TRUE(ticked);
#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "ui/themes.hpp"
#include "ui/widgets.hpp"

namespace lumo::test {

class UiHarness {
public:
    using Draw = std::function<void()>;

    explicit UiHarness(ImVec2 display_size = ImVec2(1000.0f, 600.0f));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // --- time: every frame moves the clock on by the frame's delta time (1/60 s unless set) ---
    SteadyClock clock() const;  // for App and anything else that takes an injectable clock
    std::chrono::steady_clock::time_point now() const;
    void set_delta_time(std::chrono::nanoseconds step);
    void advance(std::chrono::nanoseconds by);  // moves the clock without a frame

    // --- frames: `draw` runs between ImGui::NewFrame and ImGui::Render ---
    void frame(const Draw& draw);
    void frames(int count, const Draw& draw);

    // --- what the last frame showed, in drawing order ---
    const std::vector<ui::Item>& items() const { return items_; }
    const ui::Item* find(std::string_view text) const;  // first item with exactly this text, or null
    const ui::Item* find(ui::ItemKind kind, std::string_view text) const;
    const ui::Item* find_containing(std::string_view part) const;  // first item whose text holds `part`
    std::vector<const ui::Item*> find_all(std::string_view text) const;
    const ui::Item& get(std::string_view text) const;  // throws, listing what was shown, when missing
    const ui::Item& get(ui::ItemKind kind, std::string_view text) const;
    bool shows(std::string_view text) const { return find(text) != nullptr; }
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(ui::ItemKind kind) const;
    std::string dump() const;  // one line per item, for failure messages
    // The colours of every vertex the last frame drew inside the rectangle, in drawing order: what the
    // renderer would paint there (text glyphs, frames, fills).
    std::vector<ImU32> colours_within(ImVec2 min, ImVec2 max) const;

    // --- input ---
    // Moves the mouse to the item's centre and presses in one frame, releases in the next: ImGui buttons
    // act on the release, so `draw` sees the click in the second frame.
    void click(std::string_view text, const Draw& draw);
    void click(ui::ItemKind kind, std::string_view text, const Draw& draw);
    void click_at(ImVec2 pos, const Draw& draw);
    void hover(std::string_view text, const Draw& draw);  // moves the mouse over the item and runs a frame
    void move_mouse(ImVec2 pos);                          // takes effect at the next frame
    void press_key(ImGuiKey key, const Draw& draw);       // down for one frame, up the next
    // Presses at `from`, moves to `to` with the button held, releases there: three frames.
    void drag(ImVec2 from, ImVec2 to, const Draw& draw);
    void scroll(ImVec2 pos, float wheel_lines, const Draw& draw);  // the mouse wheel over `pos`, one frame

    // Addresses the hyperlinks asked to open, in order.
    const std::vector<std::string>& opened_links() const { return opened_links_; }

    ImGuiContext* context() const { return context_; }

private:
    struct Time;
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_context_ = nullptr;
    std::shared_ptr<Time> time_;
    std::vector<ui::Item> items_;
    std::vector<ui::Item> drawing_;
    std::vector<std::string> opened_links_;
    ui::ItemSink previous_sink_;
    ui::LinkOpener previous_opener_;
    WindowFacts previous_facts_;
};

// The brightness of a colour from 0 (black) to 1 (white), alpha ignored.
float luminance(ImU32 colour);

}  // namespace lumo::test

// Positions compare and print readably in test assertions.
inline bool operator==(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline void PrintTo(const ImVec2& v, std::ostream* out) {
    *out << '(' << v.x << ", " << v.y << ')';
}
