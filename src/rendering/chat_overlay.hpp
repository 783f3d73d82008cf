#pragma once
// The chat over the frame: its lines at the bottom left, oldest on top, above the line being typed
// when it is open ("> " and the text, and a bar for the cursor), and the table of players with their
// round trips at the top while it is asked for. Each text is white (or its colour) over a dark shadow
// a pixel down and right, so it reads on sky and land alike. A line wider than the framebuffer takes
// more rows, broken at spaces; the typed line shows its end, which is where the player types.
// Everything goes through one text_renderer, a frame's text in one draw call: lines drawn again are
// found in its atlas, so a frame with the chat on screen costs a few quads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "rendering/text_renderer.hpp"
#include "util/utf8.hpp"

struct chat_text {
    std::string_view text;
    glm::vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// One row of the players' table: a name and its round trip in words ("23 ms").
struct player_row {
    std::string_view name;
    std::string_view round_trip;
};

class chat_overlay {
public:
    static constexpr int pixel_size = 16;
    static constexpr int margin = 8;
    static constexpr int line_gap = 2;
    // Rows of the players' table drawn at most; the rest are counted in a last row.
    static constexpr std::size_t max_rows = 24;
    static constexpr glm::vec4 shadow{0.05f, 0.05f, 0.08f, 0.9f};
    static constexpr glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};

    // Needs the current GL context; leaves the bindings it found. `cut`: how the text's quads are cut.
    explicit chat_overlay(const std::filesystem::path& font_file = default_font_file,
                          text_renderer::quads cut = text_renderer::quads::to_ink)
        : text(font_file, line_atlas::default_side, cut) {
        const text_extent extent = text.measure("Ag", pixel_size);
        line_height = extent.height() + line_gap;
    }

    // Into the framebuffer bound now, whose viewport (from its corner) covers it. `typing` is the open
    // line's text, or null when it is closed; `rows` is drawn as the table when `table` is true.
    void draw(std::span<const chat_text> lines, const std::string* typing, bool table,
              std::span<const player_row> rows) {
        if (lines.empty() && typing == nullptr && !table)
            return;
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        const glm::ivec2 framebuffer{viewport[2], viewport[3]};
        if (framebuffer.x <= 0 || framebuffer.y <= 0)
            return;
        text.start(framebuffer);
        // The typed line's row at the bottom is kept even while it is closed, so lines do not jump.
        int y = framebuffer.y - margin - line_height;
        if (typing != nullptr)
            add_shadowed(typed_shown(*typing, framebuffer.x - 2 * margin), {margin, y}, white);
        const int width = framebuffer.x - 2 * margin;
        for (auto it = lines.rbegin(); it != lines.rend() && y >= 0; ++it) {
            const std::vector<std::string>& rows_of_line = wrapped(it->text, width);
            for (auto row = rows_of_line.rbegin(); row != rows_of_line.rend(); ++row) {
                y -= line_height;
                if (y < 0)
                    break;
                add_shadowed(*row, {margin, y}, it->colour);
            }
        }
        if (table)
            add_table(rows, framebuffer);
        text.finish();
    }

    // The rows' pitch in pixels: a line's height at the chat's size and the gap under it.
    int line_step() const { return line_height; }

    // The rows a line takes in `width` pixels: broken after the last space that fits, or inside a word
    // longer than a row, at a character's start. Kept by line and width, as lines are drawn frame after
    // frame.
    const std::vector<std::string>& wrapped(std::string_view line, int width) {
        std::string key = std::to_string(width) + ' ';
        key.append(line);
        if (const auto kept = wraps.find(key); kept != wraps.end())
            return kept->second;
        if (wraps.size() >= max_wraps_kept)
            wraps.clear();
        std::vector<std::string> rows;
        std::string_view rest = line;
        while (!rest.empty()) {
            if (width_of(rest) <= width) {
                rows.emplace_back(rest);
                break;
            }
            // The longest start of `rest` that fits, a character at a time; at least one character.
            std::size_t fits = 0, at = 0, last_space = std::string_view::npos;
            while (at < rest.size()) {
                std::size_t next = at;
                if (!util::next_utf8(rest, next))
                    next = at + 1;
                if (fits > 0 && text.measure(rest.substr(0, next), pixel_size).width > width)
                    break;
                if (rest[at] == ' ')
                    last_space = at;
                fits = at = next;
            }
            const std::size_t cut = last_space != std::string_view::npos && last_space > 0 ? last_space : fits;
            rows.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
        }
        return wraps.emplace(std::move(key), std::move(rows)).first->second;
    }

    // A text's width in pixels at the chat's size, kept for the names of the table.
    int width_of(std::string_view line) {
        const auto kept = widths.find(std::string(line));
        if (kept != widths.end())
            return kept->second;
        if (widths.size() >= max_widths_kept)
            widths.clear();
        const int width = text.measure(line, pixel_size).width;
        widths.emplace(std::string(line), width);
        return width;
    }

private:
    // Each text over a dark copy of it a pixel down and right: it reads on sky and land alike, and the
    // text renderer draws both with one quad a line, where an outline of four copies cost four more
    // (four times the chat's share of a frame).
    static constexpr std::size_t max_widths_kept = 2048;
    static constexpr std::size_t max_wraps_kept = 256;

    void add_shadowed(std::string_view line, glm::ivec2 top_left, glm::vec4 colour) {
        text.add_shadowed(line, top_left, pixel_size, colour, shadow);
    }

    // "> " with the typed text and a cursor bar; its start left out, a character at a time, while it
    // is wider than `width`.
    const std::string& typed_shown(const std::string& typed, int width) {
        if (typed == last_typed && width == last_width)
            return last_shown;
        last_typed = typed;
        last_width = width;
        std::string tail = typed;
        last_shown = "> " + tail + "|";
        while (!tail.empty() && text.measure(last_shown, pixel_size).width > width) {
            std::size_t at = 0;
            if (!util::next_utf8(tail, at))
                at = 1;
            tail.erase(0, at);
            last_shown = "> ..." + tail + "|";
        }
        return last_shown;
    }

    void add_table(std::span<const player_row> rows, glm::ivec2 framebuffer) {
        const std::size_t drawn = std::min(rows.size(), max_rows);
        const std::string title = "Players: " + std::to_string(rows.size());
        const std::string more = rows.size() > drawn ? "... and " + std::to_string(rows.size() - drawn) + " more" : "";
        int names = width_of(title);
        int trips = 0;
        for (std::size_t i = 0; i < drawn; ++i) {
            names = std::max(names, width_of(rows[i].name));
            trips = std::max(trips, width_of(rows[i].round_trip));
        }
        const int gap = 3 * margin;
        const int left = std::max(margin, (framebuffer.x - (names + gap + trips)) / 2);
        int y = 3 * margin;
        add_shadowed(title, {left, y}, white);
        for (std::size_t i = 0; i < drawn; ++i) {
            y += line_height;
            add_shadowed(rows[i].name, {left, y}, white);
            // Right-aligned, so the figures line up.
            add_shadowed(rows[i].round_trip, {left + names + gap + trips - width_of(rows[i].round_trip), y}, white);
        }
        if (!more.empty())
            add_shadowed(more, {left, y + line_height}, white);
    }

    text_renderer text;
    int line_height = pixel_size + line_gap;
    std::unordered_map<std::string, int> widths;
    std::unordered_map<std::string, std::vector<std::string>> wraps;
    std::string last_typed, last_shown = "> |";
    int last_width = -1;
};
