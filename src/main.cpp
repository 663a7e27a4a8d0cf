// The window shell: opens the one window, runs the application's frame step once per frame over
// GLFW and OpenGL 3, and leaves the process when the window is closed.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/app.hpp"
#include "app/frame_pacing.hpp"
#include "app/one_window.hpp"
#include "app/window_conf.hpp"
#include "base/fatal.hpp"
#include "platform/child_group.hpp"
#include "platform/exit.hpp"
#include "ui/context.hpp"
#include "ui/themes.hpp"

namespace lumo {
namespace {

constexpr const char* WINDOW_SYSTEM_ERROR = "Window system error: ";

// Input and window events seen since the last frame, counted by the callbacks below. Only the frame-loop
// thread runs GLFW's callbacks.
int events_seen = 0;
// Set when the window's contents were lost (uncovered, resized): the next frame is painted whatever it shows.
bool repaint_needed = true;

void on_contents_lost(GLFWwindow*) {
    ++events_seen;
    repaint_needed = true;
}

// Installed before the toolkit's backend, which calls these after its own handlers.
void install_event_counters(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, [](GLFWwindow*, double, double) { ++events_seen; });
    glfwSetMouseButtonCallback(window, [](GLFWwindow*, int, int, int) { ++events_seen; });
    glfwSetScrollCallback(window, [](GLFWwindow*, double, double) { ++events_seen; });
    glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) { ++events_seen; });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned int) { ++events_seen; });
    glfwSetCursorEnterCallback(window, [](GLFWwindow*, int) { ++events_seen; });
    glfwSetWindowFocusCallback(window, [](GLFWwindow*, int) { ++events_seen; });
    glfwSetWindowRefreshCallback(window, on_contents_lost);
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { on_contents_lost(w); });
}

// Rests until the next frame is due or input arrives; returns whether input arrived meanwhile.
bool wait_for_next_frame(const FramePacer& pacer, const App& app) {
    const int seen = events_seen;
    glfwPollEvents();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto due = pacer.next_frame(app.next_timer(), app.tasks_listed(), events_seen != seen);
        if (now >= due) break;
        glfwWaitEventsTimeout(std::chrono::duration<double>(due - now).count());
    }
    return events_seen != seen;
}

void report_glfw_error(int /*code*/, const char* description) {
    std::fprintf(stderr, "%s%s\n", WINDOW_SYSTEM_ERROR, description ? description : "");
}

GLFWwindow* open_window(const WindowConf& conf) {
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, conf.high_dpi ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, conf.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SAMPLES, conf.samples);
    GLFWmonitor* monitor = conf.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    GLFWwindow* window = glfwCreateWindow(conf.width, conf.height, conf.title.c_str(), monitor, nullptr);
    if (!window && conf.samples > 0) {
        // Multisampling is only a wish: a display without such surfaces still gets a window.
        glfwWindowHint(GLFW_SAMPLES, 0);
        window = glfwCreateWindow(conf.width, conf.height, conf.title.c_str(), monitor, nullptr);
    }
    if (!window) {
        return nullptr;
    }
    std::vector<GLFWimage> icons;
    for (const WindowIconImage& icon : conf.icons) {
        // GLFW copies the pixels and never writes to them.
        icons.push_back({static_cast<int>(icon.size), static_cast<int>(icon.size),
                         const_cast<unsigned char*>(icon.rgba.data())});
    }
    glfwSetWindowIcon(window, static_cast<int>(icons.size()), icons.data());
    return window;
}

WindowFacts read_window_facts(GLFWwindow* window) {
    float x_scale = 0.0f;
    float y_scale = 0.0f;
    glfwGetWindowContentScale(window, &x_scale, &y_scale);
    // GLFW does not report the system's light or dark preference, so the window opens light.
    return WindowFacts{x_scale, std::nullopt};
}

void paint(GLFWwindow* window) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

}  // namespace

// Returns when the window has been closed; false when it could not be opened.
bool program_entry() {
    const WindowConf conf = window_conf();

    glfwSetErrorCallback(report_glfw_error);
    if (!glfwInit()) {
        return false;
    }
    GLFWwindow* window = open_window(conf);
    if (!window) {
        return false;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    const WindowFacts facts = read_window_facts(window);
    set_window_facts(facts);
    const float ui_scale = ui_scale_for(facts);
    ui::configure_context(ui_scale);
    // Window coordinates are the interface's own: the least size in points grows with the UI scale.
    glfwSetWindowSizeLimits(window, static_cast<int>(std::ceil(conf.min_width * ui_scale)),
                            static_cast<int>(std::ceil(conf.min_height * ui_scale)), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    install_event_counters(window);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init();

    App app;
    FramePacer pacer;
    bool first_frame = true;
    std::uint64_t painted = 0;
    while (!glfwWindowShouldClose(window)) {
        const bool input = wait_for_next_frame(pacer, app);
        const auto frame_start = std::chrono::steady_clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app.frame();
        ImGui::Render();
        // Painting is what costs under a software renderer; a frame equal to the one on screen is not
        // painted.
        const std::uint64_t fingerprint = draw_data_fingerprint(*ImGui::GetDrawData());
        if (repaint_needed || fingerprint != painted) {
            paint(window);
            painted = fingerprint;
            repaint_needed = false;
        }
        if (first_frame) {
            // The next frame runs the blocking start-up: the loading frame must be on screen before it.
            glFinish();
            first_frame = false;
        }
        pacer.frame_done(frame_start, input, app.next_timer());
    }
    return true;
}

}  // namespace lumo

int main() {
    // The guard that ends our children with us, started while no thread runs and nothing is open that it
    // could hold.
    (void)lumo::platform::child_group();
    // Before anything of the project is read or written: a second window would write over the first's.
    if (!lumo::claim_project()) lumo::platform::exit_process(1);
    bool opened = false;
    const bool ran = lumo::run_guarded([&] { opened = lumo::program_entry(); });
    // Leave without static destructors: detached workers and the update thread may still be running.
    lumo::platform::exit_process(ran && opened ? 0 : 1);
}
