// The resident memory that drawing costs before there is any world: the game's window, its cube shader
// program, mesh and textures, and one cube drawn every frame for a few seconds, with the allocator set up
// as the game sets it. Under llvmpipe, compiling and running the shader holds tens of megabytes of the
// driver's code and data; scripts/bench-walk.sh prints this figure beside the game's, so that what the
// world costs can be told from what the driver costs.
//
// usage: gl_floor [SECONDS]   (default 8) prints the resident memory in MB after that many seconds

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "rendering/cube_scene.hpp"
#include "process/freed_memory.hpp"
#include "rendering/texture_table.hpp"
#include "util/glfw_window.hpp"

namespace {

double resident_megabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    if (seconds <= 0) {
        std::cerr << "usage: gl_floor [SECONDS]\n";
        return 2;
    }
    keep_freed_memory_for_reuse();
    util::glfw_window window;
    const texture_table textures = load_cube_textures();
    const cube_scene scene;
    scene.cubeShader.use();
    // One cube in front of the eye, as the game's camera would see it.
    const glm::mat4 mvp = glm::perspective(glm::radians(45.0f), 800.0f / 600.0f, 0.1f, 100.0f) *
                          glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
    glUniformMatrix4fv(scene.cubeShader.getUniformLocation("mvpMat"), 1, GL_FALSE, glm::value_ptr(mvp));
    bind_texture(textures, voxel_grid::sides_texture_of("white_cube"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        window.swap_buffers();
    }
    std::cout << resident_megabytes() << '\n';
}
