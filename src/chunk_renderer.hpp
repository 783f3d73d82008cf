#pragma once
// The batched frame: each chunk in view is drawn from GPU buffers of its faces that are open to air,
// one draw call per texture it holds. A chunk's buffers are built once and rebuilt only when its cells
// or its neighbours' cells change (their change stamps tell), so a frame in which nothing changed
// uploads nothing. Chunks wholly outside the view frustum are skipped; buffers of chunks that leave
// the drawn range are freed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "chunk_mesh.hpp"
#include "coord.hpp"
#include "frustum.hpp"
#include "texture_table.hpp"
#include "voxel_grid.hpp"

class chunk_renderer {
public:
    // What the last frame did, for tests and measurements.
    struct frame_stats {
        std::size_t chunks_in_range = 0;
        std::size_t chunks_drawn = 0;
        std::size_t draw_calls = 0;
        std::size_t faces_drawn = 0;
        std::size_t chunks_rebuilt = 0;
    };

    // Draws the chunks within range (in chunks, on every axis) of the chunk holding centre, creating and
    // generating missing chunks as the per-cube frame does. The caller clears and swaps.
    void draw(const voxel_grid::chunked_voxel_grid& world, const voxel_grid::world_coord& centre, int range,
              const glm::mat4& projection_view, const vorr::Program& program, const texture_table& textures) {
        stats = {};
        program.use();
        glUniformMatrix4fv(program.getUniformLocation("mvpMat"), 1, GL_FALSE,
                           glm::value_ptr(projection_view));
        const util::frustum view(projection_view);
        std::string current_texture;

        // Every chunk in range exists before any mesh is built, so that no mesh is built against a
        // neighbour that the same frame creates a moment later.
        in_range.clear();
        world.visit_display_chunks(
            centre, range,
            [this](const voxel_grid::chunk_coord& coord, const voxel_grid::display_chunk& display) {
                in_range.emplace_back(coord, &display);
            });

        for (const auto& [coord, display] : in_range) {
            ++stats.chunks_in_range;
            chunk_buffers& buffers = chunks[coord];
            const auto stamps = voxel_grid::chunk_neighbourhood::change_stamps_around(world, coord);
            // A chunk in range exists, so its own stamp is never 0: new buffers always differ and build.
            if (buffers.stamps != stamps) {
                rebuild(buffers, *display, voxel_grid::chunk_neighbourhood(world, coord));
                buffers.stamps = stamps;
            }
            if (buffers.batches.empty() || !view.may_see(chunk_min(coord), chunk_max(coord)))
                continue;
            ++stats.chunks_drawn;
            for (const texture_batch& batch : buffers.batches) {
                if (batch.texture != current_texture) {
                    current_texture = batch.texture;
                    bind_texture(textures, current_texture);
                }
                batch.vao.bind();
                glDrawArrays(GL_TRIANGLES, 0, batch.vertex_count);
                ++stats.draw_calls;
                stats.faces_drawn +=
                    static_cast<std::size_t>(batch.vertex_count) / voxel_grid::chunk_mesh::vertices_per_face;
            }
        }
        forget_chunks_outside(voxel_grid::from_world_coord(centre).first, range);
    }

    const frame_stats& last_frame() const { return stats; }
    // Vertex buffer uploads since construction.
    std::size_t uploads() const { return upload_count; }
    // Chunks that hold GPU buffers now.
    std::size_t chunks_held() const { return chunks.size(); }

private:
    struct texture_batch {
        std::string texture;
        vorr::VertexArray vao;
        vorr::dataVertexBuffer vertices{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
        GLsizei vertex_count = 0;
    };

    struct chunk_buffers {
        // The change stamps of the chunk and its face neighbours that the batches were built from.
        std::array<std::uint64_t, 7> stamps{};
        std::vector<texture_batch> batches;
    };

    void rebuild(chunk_buffers& buffers, const voxel_grid::display_chunk& display,
                 const voxel_grid::chunk_neighbourhood& neighbourhood) {
        ++stats.chunks_rebuilt;
        buffers.batches.clear();
        voxel_grid::chunk_mesh mesh = voxel_grid::build_chunk_mesh(display, neighbourhood);
        for (auto& [texture, vertices] : mesh.vertices_by_texture) {
            if (vertices.empty())
                continue;
            texture_batch& batch = buffers.batches.emplace_back();
            batch.texture = texture;
            batch.vertex_count =
                static_cast<GLsizei>(vertices.size() / voxel_grid::chunk_mesh::floats_per_vertex);
            // The same attribute locations as the cube mesh: position at 0, texture coordinate at 1.
            batch.vao.bind();
            batch.vertices.bufferData(std::move(vertices));
            ++upload_count;
            const GLsizei stride = voxel_grid::chunk_mesh::floats_per_vertex * sizeof(float);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(3 * sizeof(float)));
        }
    }

    void forget_chunks_outside(const voxel_grid::chunk_coord& main, int range) {
        for (auto it = chunks.begin(); it != chunks.end();) {
            const voxel_grid::chunk_coord& c = it->first;
            const bool inside = std::abs(std::int64_t{c.x} - main.x) <= range &&
                                std::abs(std::int64_t{c.y} - main.y) <= range &&
                                std::abs(std::int64_t{c.z} - main.z) <= range;
            it = inside ? std::next(it) : chunks.erase(it);
        }
    }

    // The space a chunk's cubes can occupy: a cell's y names its upper face.
    static glm::vec3 chunk_min(const voxel_grid::chunk_coord& c) {
        const voxel_grid::world_coord w = voxel_grid::to_world_coord(c);
        return glm::vec3(w.x, w.y - 1, w.z);
    }
    static glm::vec3 chunk_max(const voxel_grid::chunk_coord& c) {
        const voxel_grid::world_coord w = voxel_grid::to_world_coord(c);
        return glm::vec3(w.x + voxel_grid::chunk_size, w.y + voxel_grid::chunk_size - 1,
                         w.z + voxel_grid::chunk_size);
    }

    std::map<voxel_grid::chunk_coord, chunk_buffers> chunks;
    // This frame's chunks and their displays; kept between frames only to reuse its storage.
    std::vector<std::pair<voxel_grid::chunk_coord, const voxel_grid::display_chunk*>> in_range;
    frame_stats stats;
    std::size_t upload_count = 0;
};
