// A chunk drawn whole or coarse next to one drawn from coarser cells, seen from the finer chunk's side
// (where the eye always is: levels grow away from it) at low angles: no pixel where either chunk's land must
// be shows the sky. Where the land must be is where the two chunks cover the screen when each is drawn alone
// with every side closed; drawn side by side, each leaves out the faces the other hides, and a crack between
// them would let the sky through there.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "../streaming/chunk_fixtures.hpp"
#include "gl_test_context.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/coarse_mesh.hpp"
#include "world/natural_land.hpp"

using namespace voxel_grid;

namespace {

constexpr int width = 320, height = 200;

// The triangles of a mesh in world space, three floats a corner.
void add_triangles(const chunk_mesh& mesh, const chunk_coord& chunk, std::vector<float>& out) {
    const world_coord origin = to_world_coord(chunk);
    for (const auto& [texture, faces] : mesh.faces_by_texture)
        for (std::size_t face = 0; face < faces.corners.size(); face += chunk_mesh::vertices_per_face)
            for (const unsigned int corner : chunk_mesh::face_triangles) {
                const mesh_corner& c = faces.corners[face + corner];
                out.push_back(static_cast<float>(origin.x + c.x));
                out.push_back(static_cast<float>(origin.y + c.y));
                out.push_back(static_cast<float>(origin.z + c.z));
            }
}

// Draws triangles in white over black, depth tested and back faces culled as the game draws chunks,
// and tells which pixels were drawn.
class flat_drawing {
public:
    flat_drawing() {
        const char* vertex = "#version 330 core\n"
                             "layout(location = 0) in vec3 position;\n"
                             "uniform mat4 mvp;\n"
                             "void main() { gl_Position = mvp * vec4(position, 1.0); }\n";
        const char* fragment = "#version 330 core\n"
                               "out vec4 colour;\n"
                               "void main() { colour = vec4(1.0); }\n";
        program = glCreateProgram();
        for (const auto& [type, source] :
             {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
            throw std::runtime_error("the flat program did not link");
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &buffer);
    }
    ~flat_drawing() {
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    flat_drawing(const flat_drawing&) = delete;
    flat_drawing& operator=(const flat_drawing&) = delete;

    std::vector<bool> covered(const std::vector<float>& triangles, const glm::mat4& mvp,
                              const offscreen_target& target) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, glm::value_ptr(mvp));
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(float)),
                     triangles.data(), GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 3));
        std::vector<bool> drawn;
        for (const rgba& p : target.pixels())
            drawn.push_back(p.r > 127);
        return drawn;
    }

private:
    GLuint program = 0, vao = 0, buffer = 0;
};

struct chunk_pair {
    std::string name;
    chunk_coord near;                 // drawn whole or coarse
    data_chunk near_cells, far_cells; // the far one lies across +x and is drawn coarse
};

std::vector<chunk_pair> pairs() {
    std::vector<chunk_pair> made;
    // Flat grounds whose coarse cells round up and down against the whole chunk's.
    for (const auto& [near_top, far_top] :
         {std::pair{8, 8}, std::pair{5, 9}, std::pair{11, 4}, std::pair{2, 13}})
        made.push_back({"flat " + std::to_string(near_top) + " and " + std::to_string(far_top),
                        chunk_coord(0, 0, 0),
                        chunk_fixtures::chunk_of(chunk_fixtures::ground_to(near_top, stone_kind)),
                        chunk_fixtures::chunk_of(chunk_fixtures::ground_to(far_top, grass_kind))});
    // The natural land's ground at a few places.
    const land natural{land_kind::natural, 1};
    for (const chunk_coord at :
         {chunk_coord(0, 0, 0), chunk_coord(3, 1, -2), chunk_coord(-6, 0, 4), chunk_coord(7, 2, 7)}) {
        chunk_pair pair{"natural " + std::to_string(at.x) + "," + std::to_string(at.y) + "," +
                            std::to_string(at.z),
                        at,
                        {},
                        {}};
        pair.near_cells.generate(at, natural);
        pair.far_cells.generate(chunk_coord(at.x + 1, at.y, at.z), natural);
        made.push_back(std::move(pair));
    }
    return made;
}

class coarse_border_GLTest : public gl_test {};

TEST_F(coarse_border_GLTest, no_sky_shows_where_a_chunk_meets_a_coarser_one) {
    const offscreen_target target(width, height);
    flat_drawing drawing;
    const glm::mat4 projection = glm::perspective(
        glm::radians(70.0f), static_cast<float>(width) / static_cast<float>(height), 0.1f, 999.0f);
    for (const chunk_pair& pair : pairs()) {
        const chunk_coord far(pair.near.x + 1, pair.near.y, pair.near.z);
        // Each alone, every side closed; and side by side, each hiding what the other hides.
        chunked_voxel_grid alone, together;
        alone.adopt(pair.near, data_chunk(pair.near_cells));
        together.adopt(pair.near, data_chunk(pair.near_cells));
        together.adopt(far, data_chunk(pair.far_cells));
        const world_coord origin = to_world_coord(pair.near);
        constexpr int minus_x = 0, plus_x = 2;
        // The near chunk drawn whole (level 0) or coarse, the far one coarser.
        for (int near_level = 0; near_level < coarsest_level; ++near_level)
            for (int level = near_level + 1; level <= coarsest_level; ++level) {
                const coarse_cells far_coarse(pair.far_cells, level);
                coarse_surroundings around;
                std::vector<float> must, drawn;
                add_triangles(build_coarse_mesh(far_coarse), far, must);
                if (near_level == 0) {
                    add_triangles(build_chunk_mesh(chunk_neighbourhood(alone, pair.near)), pair.near, must);
                    add_triangles(build_chunk_mesh(chunk_neighbourhood(together, pair.near)), pair.near,
                                  drawn);
                    around.across[minus_x] = layer_at_side(pair.near_cells, plus_x);
                } else {
                    const coarse_cells near_coarse(pair.near_cells, near_level);
                    add_triangles(build_coarse_mesh(near_coarse), pair.near, must);
                    coarse_surroundings near_around;
                    near_around.across[plus_x] = layer_at_side(far_coarse, minus_x);
                    add_triangles(build_coarse_mesh(near_coarse, near_around), pair.near, drawn);
                    around.across[minus_x] = layer_at_side(near_coarse, plus_x);
                }
                around.finer[minus_x] = true;
                add_triangles(build_coarse_mesh(far_coarse, around), far, drawn);
                // Eyes over the whole chunk and behind it, low over the land, looking across the border
                // along +x and at angles to it, a little down.
                for (const float back : {2.0f, 9.0f, 30.0f})
                    for (const float rise : {0.3f, 2.0f, 6.0f})
                        for (const float turn : {-50.0f, -20.0f, 0.0f, 15.0f, 45.0f}) {
                            const float ground = static_cast<float>(origin.y + chunk_size);
                            const glm::vec3 eye(origin.x + chunk_size - back, ground + rise, origin.z + 8.0f);
                            const float yaw = glm::radians(turn);
                            const glm::vec3 look(std::cos(yaw), -0.25f, std::sin(yaw));
                            const glm::mat4 mvp =
                                projection * glm::lookAt(eye, eye + look, glm::vec3(0, 1, 0));
                            const std::vector<bool> need = drawing.covered(must, mvp, target);
                            const std::vector<bool> got = drawing.covered(drawn, mvp, target);
                            int sky = 0;
                            std::size_t first = 0;
                            for (std::size_t i = 0; i < need.size(); ++i)
                                if (need[i] && !got[i] && sky++ == 0)
                                    first = i;
                            EXPECT_EQ(sky, 0)
                                << "the first at (" << first % width << ", " << first / width << "), "
                                << pair.name << ", levels " << near_level << " and " << level << ", eye "
                                << back << " back, " << rise << " up, turned " << turn;
                        }
            }
    }
}

} // namespace
