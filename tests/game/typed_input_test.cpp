// Typing into the game's window with real X key events (XTest): every character, non-ASCII letters
// among them, and Enter, Backspace and Escape arrive in the order typed, however many event gatherings
// pass before the queue is taken; the queue's bound from both sides.

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rendering/typed_input.hpp"
#include "util/glfw_window.hpp"
#include "util/utf8.hpp"

#include "x_input.hpp"

namespace {

// Gives each character a keycode of its own that types it without Shift, for as long as it lives, so
// that letters the test server's keyboard map lacks (ü, ß, Æ) are typed as a keyboard that has them
// would; the map is put back afterwards.
class typing_keymap {
public:
    typing_keymap(Display* display, const std::u32string& characters) : display(display) {
        int min = 0, max = 0, per_keycode = 0;
        XDisplayKeycodes(display, &min, &max);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per_keycode);
        std::vector<KeyCode> unused;
        for (int code = min; code <= max; ++code) {
            bool empty = true;
            for (int i = 0; i < per_keycode; ++i)
                empty = empty && map[(code - min) * per_keycode + i] == NoSymbol;
            if (empty)
                unused.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
        for (const char32_t c : characters) {
            if (codes.count(c) != 0)
                continue;
            if (codes.size() == unused.size())
                throw std::runtime_error("the X server's keyboard map has too few unused keycodes");
            const KeyCode code = unused[codes.size()];
            // Latin-1 keysyms are their code points; the others are the code point with bit 24 set.
            KeySym both[2];
            both[0] = both[1] = c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000 | c);
            XChangeKeyboardMapping(display, code, 2, both, 1);
            codes[c] = code;
        }
        XSync(display, False);
    }
    ~typing_keymap() {
        for (const auto& [c, code] : codes) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display, code, 2, none, 1);
        }
        XSync(display, False);
    }
    typing_keymap(const typing_keymap&) = delete;
    typing_keymap& operator=(const typing_keymap&) = delete;

    KeyCode code_of(char32_t c) const { return codes.at(c); }

private:
    Display* display;
    std::map<char32_t, KeyCode> codes;
};

class typed_input_test : public ::testing::Test {
protected:
    util::glfw_window window;
    typed_input typing{window.glfw_handle()};
    x_input::fake_input input;

    void SetUp() override {
        // Key events go to the window under the pointer (no window manager gives the focus).
        window.centre_mouse();
        window.swap_buffers();
    }

    // A key pressed and released; spaced apart only when asked, as GLFW drops a key press whose
    // timestamp is not later than the same key's last one (its characters come through all the same).
    void tap(KeyCode code, bool spaced = true) {
        for (const Bool down : {True, False}) {
            XTestFakeKeyEvent(input.get(), code, down, CurrentTime);
            if (spaced) {
                XSync(input.get(), False);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        XSync(input.get(), False);
    }
    void tap_key(KeySym keysym) { tap(XKeysymToKeycode(input.get(), keysym)); }

    // Gathers window events (as each frame's swap does) until `arrived`, for at most 5 seconds.
    template <typename Arrived> void gather_until(Arrived arrived, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        window.swap_buffers();
        while (!arrived() && std::chrono::steady_clock::now() < deadline)
            window.swap_buffers();
        ASSERT_TRUE(arrived()) << "still waiting for " << what << " after 5 s: " << typing.waiting_events()
                               << " events waiting, " << typing.dropped() << " dropped";
    }
};

std::string text_of(const std::vector<typed_event>& events) {
    std::string text;
    for (const typed_event& e : events) {
        switch (e.key) {
        case typed_key::character: util::append_utf8(text, e.character); break;
        case typed_key::enter: text += "<Enter>"; break;
        case typed_key::escape: text += "<Escape>"; break;
        case typed_key::backspace: text += "<Backspace>"; break;
        }
    }
    return text;
}

TEST_F(typed_input_test, every_key_typed_arrives_in_order_across_gatherings) {
    const std::u32string first = U"Gr\u00fc\u00dfe, \u00c6r\u00f8!";
    const std::u32string second = U" ll\u00e9 1+1";
    const typing_keymap keys(input.get(), first + second);
    // The new map reaches the window's connection before the first key does.
    window.swap_buffers();

    for (const char32_t c : first)
        tap(keys.code_of(c));
    gather_until([&] { return typing.waiting_events() >= first.size(); }, "the first part");
    // More typing before anything is taken: at the next step's take all of it is there, in order.
    for (const char32_t c : second)
        tap(keys.code_of(c));
    tap_key(XK_BackSpace);
    tap_key(XK_BackSpace);
    tap_key(XK_Return);
    tap_key(XK_KP_Enter);
    tap_key(XK_Escape);
    const std::size_t expected_count = first.size() + second.size() + 5;
    gather_until([&] { return typing.waiting_events() >= expected_count; }, "the second part");

    const std::vector<typed_event> events = typing.take();
    EXPECT_EQ(text_of(events), "Gr\u00fc\u00dfe, \u00c6r\u00f8! ll\u00e9 1+1<Backspace><Backspace>"
                               "<Enter><Enter><Escape>");
    EXPECT_EQ(typing.dropped(), 0u);
    // Taken once: the next step finds nothing new.
    window.swap_buffers();
    EXPECT_TRUE(typing.take().empty());
}

TEST_F(typed_input_test, the_queue_holds_max_waiting_events_and_counts_the_rest_as_dropped) {
    const typing_keymap keys(input.get(), U"x");
    window.swap_buffers();
    const struct {
        std::size_t typed;
        std::size_t dropped;
    } cases[] = {{typed_input::max_waiting, 0}, {typed_input::max_waiting + 1, 1}};
    std::size_t dropped_before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed) + " typed");
        // As fast as XTest goes: only the characters count here, not the key presses GLFW drops.
        for (std::size_t i = 0; i < c.typed; ++i)
            tap(keys.code_of(U'x'), false);
        gather_until([&] { return typing.waiting_events() + typing.dropped() - dropped_before >= c.typed; },
                     "every character");
        EXPECT_EQ(typing.dropped() - dropped_before, c.dropped);
        EXPECT_EQ(typing.take(), std::vector<typed_event>(typed_input::max_waiting, {typed_key::character, U'x'}));
        dropped_before = typing.dropped();
    }
}

} // namespace
