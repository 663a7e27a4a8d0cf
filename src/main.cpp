// The window shell: opens the one window, runs the application's frame step once per frame over
// GLFW and OpenGL 3, and leaves the process when the window is closed.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app.hpp"
#include "fatal.hpp"
#include "platform/exit.hpp"
#include "themes.hpp"
#include "ui/context.hpp"
#include "window_conf.hpp"

namespace lumo {
namespace {

constexpr const char* WINDOW_SYSTEM_ERROR = "Window system error: ";
// Vsync paces the loop where the driver honours it; where it does not (software GL, some X servers),
// this floor keeps an idle window from spinning a whole core.
constexpr std::chrono::microseconds MIN_FRAME_TIME{16'667};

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
    ImGui::Render();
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
    ui::configure_context(ui_scale_for(facts));
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init();

    App app;
    bool first_frame = true;
    while (!glfwWindowShouldClose(window)) {
        const auto frame_start = std::chrono::steady_clock::now();
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app.frame();
        paint(window);
        if (first_frame) {
            // The next frame runs the blocking start-up: the loading frame must be on screen before it.
            glFinish();
            first_frame = false;
        }
        std::this_thread::sleep_until(frame_start + MIN_FRAME_TIME);
    }
    return true;
}

}  // namespace lumo

int main() {
    bool opened = false;
    const bool ran = lumo::run_guarded([&] { opened = lumo::program_entry(); });
    // Leave without static destructors: detached workers and the update thread may still be running.
    lumo::platform::exit_process(ran && opened ? 0 : 1);
}
