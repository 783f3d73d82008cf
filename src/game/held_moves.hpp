#pragma once
// The moves the keys held now ask of the body, as the bits a joined game sends: the keys
// application::keyboard_input moves the player with (W, S, A, D, space, left shift). Keys are read as the window last
// gathered them, so every step of a frame reads the same, as the steps themselves did.

#include <cstdint>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "zib/body_step.hpp"

inline std::uint8_t held_moves(GLFWwindow* window) {
    const auto held = [window](int key) { return glfwGetKey(window, key) == GLFW_PRESS; };
    std::uint8_t moves = 0;
    if (held(GLFW_KEY_W))
        moves |= zib::move_forward;
    if (held(GLFW_KEY_S))
        moves |= zib::move_backward;
    if (held(GLFW_KEY_A))
        moves |= zib::move_left;
    if (held(GLFW_KEY_D))
        moves |= zib::move_right;
    if (held(GLFW_KEY_SPACE))
        moves |= zib::move_jump;
    if (held(GLFW_KEY_LEFT_SHIFT))
        moves |= zib::move_descend;
    return moves;
}
