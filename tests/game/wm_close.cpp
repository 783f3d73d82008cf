// wm_close WINDOW-ID: asks a window to close the way a window manager does when the user clicks its
// close button, with a WM_DELETE_WINDOW client message. The end-to-end test needs it because no
// window manager runs under the test X server.

#include <cstdlib>
#include <iostream>

#include "x_input.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wm_close WINDOW-ID\n";
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    try {
        x_input::fake_input input;
        input.request_close(window);
    } catch (const std::exception& failure) {
        std::cerr << "wm_close: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
