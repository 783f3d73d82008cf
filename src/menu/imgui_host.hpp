#pragma once
// Dear ImGui on the game's window, for the menu: the library's context, its GLFW backend (input) and its
// OpenGL 3 backend (drawing, GLSL 330), and the DejaVu font the game's other text uses, made once and
// kept while the window lives. The GLFW backend chains the callbacks that were there before it (the
// window's wheel) and the ones installed later (the chat's typed input) chain to it, so the game's own
// input goes on working; what ImGui gathers while no menu is drawn is dropped each frame. The backend
// puts the GL state it changes back after drawing, so a menu over the world leaves the world's frame
// alone. One at a time: ImGui's backends keep their state in the library.

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "rendering/font_face.hpp"

namespace menu {

class imgui_host {
public:
    // The size the menu's text is drawn at, in pixels.
    static constexpr float text_pixels = 20.0f;

    explicit imgui_host(GLFWwindow* window, const std::filesystem::path& font = default_font_file) {
        IMGUI_CHECKVERSION();
        if (ImGui::CreateContext() == nullptr)
            throw std::runtime_error("the menu's widgets could not start");
        ImGuiIO& io = ImGui::GetIO();
        // Nothing of the menu is written to the working directory.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsDark();
        std::error_code missing;
        if (std::filesystem::is_regular_file(font, missing))
            io.Fonts->AddFontFromFileTTF(font.c_str(), text_pixels);
        if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
            ImGui::DestroyContext();
            throw std::runtime_error("the menu's widgets could not take the window's input");
        }
        if (!ImGui_ImplOpenGL3_Init("#version 330")) {
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            throw std::runtime_error("the menu's widgets could not draw with OpenGL 3.3");
        }
    }

    ~imgui_host() {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }

    imgui_host(const imgui_host&) = delete;
    imgui_host& operator=(const imgui_host&) = delete;

    // Starts a frame of widgets; draw them, then call draw().
    void begin() {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
    }

    // Draws the widgets of this frame over whatever the back buffer holds.
    void draw() {
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }

    // For a frame that shows no menu: the characters typed meanwhile would otherwise wait for one.
    void drop_input() { ImGui::GetIO().InputQueueCharacters.resize(0); }
};

} // namespace menu
