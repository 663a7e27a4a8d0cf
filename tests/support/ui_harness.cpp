/*
 * Drives ImGui without a window: the constructor makes a context, supplies what a backend normally
 * would and installs hooks that record drawn items and opened links. Each frame() moves the clock,
 * runs the test's drawing code and then publishes the recorded items, which the lookups and dump()
 * read. Input methods set the mouse or key state for the frames that follow, and clicking by text
 * needs an earlier frame that showed the item. The destructor puts the former hooks, window facts
 * and context back.
 */
#include "support/ui_harness.hpp"

#include <sstream>
#include <stdexcept>

#include "ui/context.hpp"

namespace lumo::test {

struct UiHarness::Time {
    // Far from the clock's zero, so code that subtracts intervals from "now" stays in range.
    std::chrono::steady_clock::time_point now =
        std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // One sixtieth of a second, rounded to whole nanoseconds.
    std::chrono::nanoseconds step = std::chrono::nanoseconds(16'666'667);
};

namespace {

// A texture id for the font atlas: nothing is ever rendered, but ImGui wants one set.
const ImTextureID DUMMY_TEXTURE = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1));

}  // namespace

UiHarness::UiHarness(ImVec2 display_size) : time_(std::make_shared<Time>()) {
    previous_context_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ui::configure_context(1.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // Maps each key to its own number, so that press_key() can index KeysDown through KeyMap.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the font atlas, which NewFrame() needs; the pixels themselves
    // are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(DUMMY_TEXTURE);
    // The program draws in the light look from its loading frame on, not in the toolkit's dark default.
    set_look(Look::light);

    // The facts and hooks reach beyond this object, and the hooks capture `this`, so the former
    // values are kept for the destructor. Harnesses alive together must end in reverse order of
    // their creation.
    previous_facts_ = window_facts();
    set_window_facts(WindowFacts{1.0f, std::nullopt});
    previous_sink_ = ui::set_item_sink([this](const ui::Item& item) { drawing_.push_back(item); });
    previous_opener_ = ui::set_link_opener([this](const std::string& url) { opened_links_.push_back(url); });
}

UiHarness::~UiHarness() {
    ui::set_link_opener(std::move(previous_opener_));
    ui::set_item_sink(std::move(previous_sink_));
    set_window_facts(previous_facts_);
    // Destroying the current context leaves none set, so the previous one is restored after it.
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_context_);
}

// Captures the shared time and not `this`: the clock follows later frames and advance() calls, and
// stays usable after the harness is gone.
SteadyClock UiHarness::clock() const {
    return [time = time_] { return time->now; };
}

std::chrono::steady_clock::time_point UiHarness::now() const {
    return time_->now;
}

void UiHarness::set_delta_time(std::chrono::nanoseconds step) {
    time_->step = step;
}

void UiHarness::advance(std::chrono::nanoseconds by) {
    time_->now += by;
}

void UiHarness::frame(const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    // Moved before drawing, so the drawing code sees the new time; with the default step, 60
    // frames add about one second.
    time_->now += time_->step;
    ImGuiIO& io = ImGui::GetIO();
    // ImGui refuses a zero step; a test that sets one still gets a frame.
    io.DeltaTime = std::max(std::chrono::duration<float>(time_->step).count(), 1e-6f);
    // Drops items reported outside a frame or left behind by a `draw` that threw.
    drawing_.clear();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    // Published once drawing has ended, so lookups made inside `draw` still see the previous
    // frame. Pointers and references from find() or get() must not be used past this point.
    items_ = std::move(drawing_);
    drawing_.clear();
}

void UiHarness::frames(int count, const Draw& draw) {
    for (int i = 0; i < count; ++i) {
        frame(draw);
    }
}

const ui::Item* UiHarness::find(std::string_view text) const {
    for (const ui::Item& item : items_) {
        if (item.text == text) {
            return &item;
        }
    }
    return nullptr;
}

const ui::Item* UiHarness::find(ui::ItemKind kind, std::string_view text) const {
    for (const ui::Item& item : items_) {
        if (item.kind == kind && item.text == text) {
            return &item;
        }
    }
    return nullptr;
}

const ui::Item* UiHarness::find_containing(std::string_view part) const {
    for (const ui::Item& item : items_) {
        if (item.text.find(part) != std::string::npos) {
            return &item;
        }
    }
    return nullptr;
}

std::vector<const ui::Item*> UiHarness::find_all(std::string_view text) const {
    std::vector<const ui::Item*> out;
    for (const ui::Item& item : items_) {
        if (item.text == text) {
            out.push_back(&item);
        }
    }
    return out;
}

const ui::Item& UiHarness::get(std::string_view text) const {
    if (const ui::Item* item = find(text)) {
        return *item;
    }
    throw std::runtime_error("no item \"" + std::string(text) + "\" in the last frame; it showed:\n" +
                             dump());
}

const ui::Item& UiHarness::get(ui::ItemKind kind, std::string_view text) const {
    if (const ui::Item* item = find(kind, text)) {
        return *item;
    }
    throw std::runtime_error(std::string("no ") + ui::item_kind_name(kind) + " \"" + std::string(text) +
                             "\" in the last frame; it showed:\n" + dump());
}

std::vector<std::string> UiHarness::texts() const {
    std::vector<std::string> out;
    for (const ui::Item& item : items_) {
        out.push_back(item.text);
    }
    return out;
}

std::vector<std::string> UiHarness::texts(ui::ItemKind kind) const {
    std::vector<std::string> out;
    for (const ui::Item& item : items_) {
        if (item.kind == kind) {
            out.push_back(item.text);
        }
    }
    return out;
}

// An item with text "on" from (10, 20) to (60, 40) gives its kind followed by "on" [10,20 -
// 60,40]. The checked state is optional and adds a word just when it is set.
std::string UiHarness::dump() const {
    std::ostringstream out;
    for (const ui::Item& item : items_) {
        out << "  " << ui::item_kind_name(item.kind) << " \"" << item.text << "\" [" << item.min.x << ','
            << item.min.y << " - " << item.max.x << ',' << item.max.y << ']';
        if (item.checked) {
            out << (*item.checked ? " checked" : " unchecked");
        }
        if (!item.visible) {
            out << " hidden";
        }
        out << '\n';
    }
    return out.str();
}

std::vector<ImU32> UiHarness::colours_within(ImVec2 min, ImVec2 max) const {
    ImGui::SetCurrentContext(context_);
    std::vector<ImU32> colours;
    const ImDrawData* data = ImGui::GetDrawData();
    // Null until a first frame has been rendered.
    if (!data) return colours;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            // Tests vertices, edges included: a fill that covers the rectangle but has its corners
            // outside contributes nothing.
            if (vertex.pos.x >= min.x && vertex.pos.x <= max.x && vertex.pos.y >= min.y &&
                vertex.pos.y <= max.y) {
                colours.push_back(vertex.col);
            }
        }
    }
    return colours;
}

void UiHarness::click(std::string_view text, const Draw& draw) {
    // The centre is worked out before the frames run, since they replace the item list.
    click_at(get(text).centre(), draw);
}

void UiHarness::click(ui::ItemKind kind, std::string_view text, const Draw& draw) {
    click_at(get(kind, text).centre(), draw);
}

void UiHarness::click_at(ImVec2 pos, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Position and press are set together, so ImGui finds the item under the mouse in the frame of
    // the press. The mouse stays there afterwards.
    io.MousePos = pos;
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

void UiHarness::hover(std::string_view text, const Draw& draw) {
    move_mouse(get(text).centre());
    frame(draw);
}

void UiHarness::move_mouse(ImVec2 pos) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = pos;
}

void UiHarness::press_key(ImGuiKey key, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    frame(draw);
    // Without this the key would count as held in later frames.
    io.KeysDown[io.KeyMap[key]] = false;
    frame(draw);
}

}  // namespace lumo::test

namespace lumo::test {

void UiHarness::drag(ImVec2 from, ImVec2 to, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    io.MouseDown[0] = true;
    frame(draw);
    // The button stays down across the move, so ImGui sees one press that travels and not two
    // clicks.
    io.MousePos = to;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

void UiHarness::scroll(ImVec2 pos, float wheel_lines, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    // Positive values scroll up, as ImGui defines it.
    io.MouseWheel = wheel_lines;
    frame(draw);
    io.MouseWheel = 0.0f;
}

float luminance(ImU32 colour) {
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    // The weights add up to 1, so white gives 1 and pure green 0.7152. They are applied to the
    // stored channel values, without undoing gamma.
    return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
}

}  // namespace lumo::test
