#pragma once
// The menu's pages drawn with Dear ImGui: each binds the fields of a menu_model and calls what its
// buttons do, nothing more. Every widget sits on a row of a fixed pitch from the window's top left, the
// label in one column and the field in the next, so a page looks the same on every start and a test
// finds a widget by its row (row_centre). The password is typed into a field that shows nothing at all:
// no character, no star, no caret.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "menu/menu_model.hpp"

namespace menu {

// Where the rows are, in window pixels.
struct page_layout {
    static constexpr float top = 30.0f;
    static constexpr float pitch = 42.0f;
    static constexpr float label_x = 120.0f;
    static constexpr float field_x = 300.0f;
    static constexpr float field_width = 360.0f;
    static constexpr float button_x = 250.0f;
    static constexpr float button_width = 300.0f;
    static constexpr float button_height = 32.0f;
    // The worlds' rows: the name, then the buttons to open and to delete it.
    static constexpr float open_x = 480.0f;
    static constexpr float delete_x = 590.0f;
    static constexpr float small_button_width = 100.0f;
    // Rows of the worlds' list and of the servers joined before that fit in the window.
    static constexpr std::size_t listed_rows = 9;
    static constexpr std::size_t listed_pins = 5;

    static float row_top(int row) { return top + pitch * static_cast<float>(row); }
    static float row_centre(int row) { return row_top(row) + button_height / 2.0f; }
};

namespace detail {

inline void at(float x, int row) { ImGui::SetCursorPos(ImVec2(x, page_layout::row_top(row))); }

inline bool button_row(const char* label, int row) {
    at(page_layout::button_x, row);
    return ImGui::Button(label, ImVec2(page_layout::button_width, page_layout::button_height));
}

inline void label_row(const char* label, int row) {
    at(page_layout::label_x, row + 0);
    ImGui::SetCursorPosY(page_layout::row_top(row) + 6.0f);
    ImGui::TextUnformatted(label);
    at(page_layout::field_x, row);
    ImGui::SetNextItemWidth(page_layout::field_width);
}

inline void heading(const std::string& text) {
    at(page_layout::label_x, 0);
    ImGui::TextUnformatted(text.c_str());
}

inline void message_row(const menu_model& model, int row) {
    if (model.message().empty())
        return;
    at(page_layout::label_x, row);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.55f, 0.45f, 1.0f));
    ImGui::PushTextWrapPos(page_layout::field_x + page_layout::field_width);
    ImGui::TextUnformatted(model.message().c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// "2026-12-31 09:40", local time, for a world's last change.
inline std::string when(std::filesystem::file_time_type changed) {
    const auto system = std::chrono::file_clock::to_sys(changed);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) > 0 ? std::string(text) : std::string();
}

inline action title_page(menu_model& model) {
    detail::heading("ZIB V3");
    if (button_row("Play alone", 1))
        model.go(page::worlds);
    if (button_row("Join a server", 2))
        model.go(page::join);
    if (button_row("Settings", 3))
        model.go(page::settings);
    if (button_row("Quit", 4))
        return quit_game{};
    message_row(model, 6);
    return {};
}

inline action worlds_page(menu_model& model) {
    heading("Play alone: the worlds kept in " + model.places().worlds.string());
    if (button_row("New world", 1))
        model.go(page::new_world);
    if (button_row("Back", 2))
        model.go(page::title);
    message_row(model, 3);
    const std::size_t shown = std::min(model.worlds().size(), page_layout::listed_rows);
    // Not while the first list is on its way: the folder may well hold worlds.
    if (model.worlds().empty() && !model.worlds_coming()) {
        at(page_layout::label_x, 4);
        ImGui::TextUnformatted("No world yet: make a new one.");
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const int row = 4 + static_cast<int>(i);
        const listed_world& world = model.worlds()[i];
        ImGui::PushID(static_cast<int>(i));
        at(page_layout::label_x, row);
        ImGui::SetCursorPosY(page_layout::row_top(row) + 6.0f);
        ImGui::TextUnformatted((world.name + "   " + when(world.changed)).c_str());
        at(page_layout::open_x, row);
        const bool open = ImGui::Button("Open", ImVec2(page_layout::small_button_width, page_layout::button_height));
        at(page_layout::delete_x, row);
        const bool doomed =
            ImGui::Button("Delete", ImVec2(page_layout::small_button_width, page_layout::button_height));
        ImGui::PopID();
        if (open)
            return model.open(i);
        if (doomed) {
            model.ask_delete(i);
            return {};
        }
    }
    return {};
}

inline action new_world_page(menu_model& model) {
    heading("A new world");
    label_row("Name", 1);
    ImGui::InputText("##name", &model.new_name);
    label_row("Land", 2);
    int land = model.new_land == voxel_grid::land_kind::natural ? 1 : 0;
    ImGui::RadioButton("classic", &land, 0);
    ImGui::SameLine();
    ImGui::RadioButton("natural", &land, 1);
    model.new_land = land == 1 ? voxel_grid::land_kind::natural : voxel_grid::land_kind::classic;
    label_row("Seed", 3);
    ImGui::InputTextWithHint("##seed", "none: a random one (natural land)", &model.new_seed,
                             ImGuiInputTextFlags_CharsDecimal);
    action chosen;
    if (button_row("Make it and play", 4))
        chosen = model.make_world();
    if (button_row("Back", 5))
        model.go(page::worlds);
    message_row(model, 6);
    return chosen;
}

inline action delete_page(menu_model& model) {
    heading("Delete the world " + model.doomed() + "? It cannot be undone.");
    if (button_row("Delete it", 1))
        model.confirm_delete(true);
    else if (button_row("Keep it", 2))
        model.confirm_delete(false);
    return {};
}

inline action join_page(menu_model& model) {
    heading("Join a server");
    label_row("Address", 1);
    ImGui::InputTextWithHint("##address", "HOST or HOST:PORT", &model.address);
    label_row("Name", 2);
    ImGui::InputText("##player", &model.name);
    label_row("Password", 3);
    // Transparent text hides the stars and the caret too; what was typed shows nowhere.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::InputText("##password", &model.password, ImGuiInputTextFlags_Password);
    ImGui::PopStyleColor();
    action chosen;
    if (button_row("Join", 4))
        chosen = model.join();
    if (button_row("Back", 5))
        model.go(page::title);
    message_row(model, 6);
    if (!model.pins().empty()) {
        at(page_layout::label_x, 8);
        ImGui::TextUnformatted("Servers joined before:");
    }
    const std::size_t shown = std::min(model.pins().size(), page_layout::listed_pins);
    for (std::size_t i = 0; i < shown; ++i) {
        at(page_layout::field_x, 9 + static_cast<int>(i));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(model.pins()[i].c_str(), model.address == model.pins()[i], 0,
                              ImVec2(page_layout::field_width, 0.0f)))
            model.pick_pin(i);
        ImGui::PopID();
    }
    return chosen;
}

inline action settings_page(menu_model& model) {
    heading("Settings, kept in " + model.places().settings.string());
    menu_settings changed = model.settings();
    label_row("View distance", 1);
    ImGui::InputInt("##view", &changed.view_distance, 1, 4);
    changed.view_distance = std::clamp(changed.view_distance, 1, menu_settings::max_view_distance);
    label_row("Shading", 2);
    ImGui::Checkbox("##shading", &changed.shading);
    label_row("Smooth motion", 3);
    ImGui::Checkbox("##smooth", &changed.smooth);
    label_row("HUD", 4);
    ImGui::Checkbox("##hud", &changed.hud);
    model.change_settings(changed);
    if (button_row("Back", 5))
        model.leave_settings();
    at(page_layout::label_x, 6);
    ImGui::TextUnformatted("They take effect when a world is opened.");
    message_row(model, 7);
    return {};
}

inline action pause_page(menu_model& model) {
    heading("Paused");
    if (button_row("Resume", 1))
        return resume_play{};
    if (button_row("Settings", 2))
        model.go(page::settings);
    if (button_row("Leave to the menu", 3))
        return leave_play{};
    return {};
}

} // namespace detail

// Draws the page shown as one window over the whole frame (see-through over a paused game) and
// returns what its buttons ask of the game. Call between imgui_host::begin and draw.
inline action draw_menu(menu_model& model) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const bool over_game = model.shown() == page::paused ||
                           (model.shown() == page::settings && model.settings_over_game());
    ImGui::SetNextWindowBgAlpha(over_game ? 0.6f : 1.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    action chosen;
    if (ImGui::Begin("menu", nullptr, flags)) {
        switch (model.shown()) {
        case page::title: chosen = detail::title_page(model); break;
        case page::worlds: chosen = detail::worlds_page(model); break;
        case page::new_world: chosen = detail::new_world_page(model); break;
        case page::delete_world: chosen = detail::delete_page(model); break;
        case page::join: chosen = detail::join_page(model); break;
        case page::joining:
            detail::heading("Joining " + model.address + " as " + model.name + "...");
            break;
        case page::settings: chosen = detail::settings_page(model); break;
        case page::paused: chosen = detail::pause_page(model); break;
        }
    }
    ImGui::End();
    return chosen;
}

} // namespace menu
