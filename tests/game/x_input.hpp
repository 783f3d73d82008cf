#pragma once
// Real X input for the window tests: pointer motion, buttons and keys injected through the XTest
// extension on a connection of its own, as a user's devices would produce them, and the window
// manager's close request. The game sees them only when its window gathers events after a swap.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <glm/vec2.hpp>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace x_input {

// X reports a notch of the wheel as a click of button 4 (turned up, away from the user) or 5 (down).
enum class mouse_button : unsigned int { left = 1, middle = 2, right = 3, wheel_up = 4, wheel_down = 5 };

class fake_input {
public:
    fake_input() : display(XOpenDisplay(nullptr)) {
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!display || !XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
            throw std::runtime_error("no X display with the XTest extension");
    }

    // Moves the pointer to a point given in the client coordinates of window.
    void move_to(Window window, int x, int y) {
        Window child = 0;
        int root_x = 0, root_y = 0;
        XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), x, y, &root_x, &root_y,
                              &child);
        XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), root_x, root_y, CurrentTime);
        XSync(display.get(), False);
    }

    // Moves the pointer by (dx, dy) pixels from wherever it is, as a mouse does.
    void move_by(int dx, int dy) {
        XTestFakeRelativeMotionEvent(display.get(), dx, dy, CurrentTime);
        XSync(display.get(), False);
    }

    void button(mouse_button button, bool down) {
        XTestFakeButtonEvent(display.get(), static_cast<unsigned int>(button), down ? True : False,
                             CurrentTime);
        XSync(display.get(), False);
    }

    // Notches of the wheel, positive turned up.
    void wheel(int notches) {
        const auto button = notches > 0 ? mouse_button::wheel_up : mouse_button::wheel_down;
        for (int n = 0; n < (notches > 0 ? notches : -notches); ++n) {
            this->button(button, true);
            this->button(button, false);
        }
    }

    // GLFW 3.3 drops a key press whose server timestamp is not later than the previous press of that
    // key, so events are spaced a few milliseconds apart: still held together, never in the same tick.
    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), keysym), down ? True : False,
                          CurrentTime);
        XSync(display.get(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }

    // What the window manager sends when the user closes the window: a WM_DELETE_WINDOW request.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display.get(), window, False, NoEventMask, &event);
        XSync(display.get(), False);
    }

    // The pointer position in the client coordinates of window, as the server has it now.
    glm::ivec2 pointer(Window window) {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(display.get(), window, &root, &child, &root_x, &root_y, &x, &y, &mask);
        return {x, y};
    }

    Display* get() const { return display.get(); }

private:
    struct closer {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    std::unique_ptr<Display, closer> display;
};

// Releases, at the end of a test, whatever it left pressed, so a failing test cannot leave a key
// down for the next one.
class held {
public:
    held(fake_input& input, KeySym keysym) : input(input), keysym(keysym), is_button(false) {
        input.key(keysym, true);
    }
    held(fake_input& input, mouse_button button) : input(input), button(button), is_button(true) {
        input.button(button, true);
    }
    ~held() { release(); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;

    void release() {
        if (!down)
            return;
        down = false;
        if (is_button)
            input.button(button, false);
        else
            input.key(keysym, false);
    }

private:
    fake_input& input;
    KeySym keysym = 0;
    mouse_button button = mouse_button::left;
    bool is_button;
    bool down = true;
};

} // namespace x_input
