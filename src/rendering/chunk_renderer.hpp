#pragma once
// The batched frame: each chunk in view is drawn from GPU buffers of its faces that are open to air,
// one draw call per texture it holds, nearest chunks first, and without the faces that look away from
// the eye (facing_groups.hpp). Textures with holes (leaves) are drawn after the opaque ones, and those
// that let light through (water, glass) last, blended, farthest chunks first (texture_pass.hpp). The meshes come from a chunk streamer: a chunk's buffers are
// uploaded once and again only when its cells or its neighbours' cells change, so a frame in which
// nothing changed uploads nothing. With worker threads, meshes are uploaded within a time budget per
// frame (edits' always); without, every mesh the range needs is uploaded in the frame that needs it.
// Chunks wholly outside the view frustum are skipped; buffers of chunks that leave the range are freed.
// A frame's work follows the chunks held, not the volume of the range. The shaded look (see
// shaded_frame.hpp) draws the same buffers with its own program, and a sky behind them.
// It also draws the region meshes it is given (region_mesh.hpp), for the levels of detail: each is drawn
// as a chunk is, in the same passes and nearest-first order, placed by its region's matrix (scaled by
// 2^level), its facing groups culled with the eye in its own units, and fogged by where its corners lie
// in the world. The streamer does not make them yet; with none held, a frame is what it always was.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vector_relational.hpp>

#include "VORR/src/program.hpp"
#include "VORR/src/vertexArray.hpp"
#include "VORR/src/vertexBuffer.hpp"
#include "streaming/chunk_mesh.hpp"
#include "streaming/chunk_streamer.hpp"
#include "streaming/chunk_walk.hpp"
#include "streaming/cube_mesh.hpp"
#include "streaming/facing_groups.hpp"
#include "streaming/region_mesh.hpp"
#include "coord.hpp"
#include "world/frustum.hpp"
#include "rendering/cube_scene.hpp"
#include "rendering/shaded_frame.hpp"
#include "rendering/texture_pass.hpp"
#include "rendering/texture_table.hpp"
#include "world/view_range.hpp"
#include "voxel_grid.hpp"

class chunk_renderer {
public:
    // What the last frame did, for tests and measurements.
    struct frame_stats {
        std::size_t chunks_in_range = 0;
        std::size_t chunks_drawn = 0;
        std::size_t draw_calls = 0;
        // Runs of faces those calls drew: a call draws the directions of a texture that face the eye,
        // up to three runs in one glMultiDrawElements.
        std::size_t face_runs = 0;
        std::size_t faces_drawn = 0;
        // Meshes uploaded (empty ones included).
        std::size_t chunks_rebuilt = 0;
        // Chunks in range still without a current mesh after this frame.
        std::size_t chunks_waiting = 0;
        // Chunks the walk through the land's openings entered (none when it did not walk).
        std::size_t chunks_walked = 0;
        // Regions with something to draw that the view may see.
        std::size_t regions_drawn = 0;
    };

    // Time a frame may spend uploading streamed meshes; at least one is always uploaded.
    static constexpr std::chrono::microseconds upload_budget{2000};

    // Chunks generated and meshed on this many worker threads; with none, as the game was first built,
    // everything happens on the calling thread.
    explicit chunk_renderer(frame_look initial = frame_look::plain, std::size_t threads = 0)
        : look(initial), worker_threads(threads) {
        streamer.emplace(threads, initial == frame_look::shaded);
    }

    // From now on, chunks are generated and meshed on this many worker threads (0: none); buffers held
    // so far are dropped.
    void use_worker_threads(std::size_t threads) {
        worker_threads = threads;
        chunks.clear();
        // Only the shaded look reads each corner's occlusion; the plain one is spared its cost.
        streamer.emplace(threads, look == frame_look::shaded);
    }

    // From the next frame on, draws this look; buffers held so far are dropped when it changes, as the
    // shaded look lays out its buffers differently. The shaded look draws the sky above the horizon
    // itself, where no cube is, and leaves what is below it to the caller's clear, which should be
    // shaded_frame::horizon_colour (application::render clears so); it wants textures loaded for it
    // (load_cube_textures).
    // Regions held are dropped too: the caller holds them again.
    void set_look(frame_look wanted) {
        if (wanted == look)
            return;
        look = wanted;
        regions.clear();
        use_worker_threads(worker_threads);
    }
    frame_look current_look() const { return look; }

    // Draws the chunks within range of the chunk holding centre, as seen from eye through
    // projection_view, creating and generating missing chunks (on the worker threads, if any). The
    // caller clears and swaps.
    void draw(voxel_grid::chunked_voxel_grid& world, const voxel_grid::world_coord& centre,
              const voxel_grid::view_range& range, const glm::mat4& projection_view, const glm::vec3& eye,
              const vorr::Program& program, const texture_table& textures) {
        stats = {};
        stats.chunks_in_range = range.chunk_count();
        const util::frustum view(projection_view);
        streamer->update(world, voxel_grid::from_world_coord(centre).first, range, view);
        for (const voxel_grid::chunk_coord& gone : streamer->take_forgotten())
            chunks.erase(gone);
        upload_meshes(world);
        stats.chunks_waiting = streamer->waiting();

        const bool walked = hidden_cull && walk_openings(world, centre, range, view, projection_view, eye);
        stats.chunks_walked = walked ? walk.chunks_entered() : 0;
        const std::vector<std::pair<float, drawn_piece>> seen = nearest_first(view, eye, walked);
        stats.chunks_drawn = seen.size() - stats.regions_drawn;
        const auto use_program = [&](frame_pass pass) -> pass_uniforms {
            if (look == frame_look::shaded) {
                if (!shaded)
                    shaded.emplace();
                const shaded_frame::world_program& world_program = shaded->world_for(pass);
                world_program.use(eye, shaded_frame::fog_for(range.horizontal, voxel_grid::chunk_size));
                return {world_program.mvp, world_program.chunk_origin, world_program.chunk_scale,
                        world_program.cut_below};
            }
            const vorr::Program* chosen = &program;
            if (pass != frame_pass::land) {
                std::optional<vorr::Program>& made = pass == frame_pass::cut_out ? plain_cut_out : plain_blended;
                if (!made) {
                    made.emplace();
                    initShader(*made, pass);
                }
                chosen = &*made;
            }
            chosen->use();
            return {chosen->getUniformLocation("mvpMat"), -1, -1, chosen->getUniformLocation("cut_below")};
        };
        voxel_grid::texture_id current_texture = voxel_grid::no_texture;
        const pass_kinds found = draw_pass(seen, frame_pass::land, use_program(frame_pass::land), projection_view,
                                           eye, textures, current_texture);
        // Leaves after the land, so that most of what their holes show is already there and what they
        // cover is not shaded first; water and glass last of all, farthest first.
        if (found.cut_out)
            draw_pass(seen, frame_pass::cut_out, use_program(frame_pass::cut_out), projection_view, eye, textures,
                      current_texture);
        // After the opaque world, so that the pixels it covers are never shaded twice, and before what
        // is blended, which writes no depth: the sky would paint over water seen against it.
        if (look == frame_look::shaded)
            shaded->draw_sky(projection_view);
        if (found.blended) {
            const std::vector<std::pair<float, drawn_piece>> farthest_first(seen.rbegin(), seen.rend());
            const blending_on blending;
            draw_pass(farthest_first, frame_pass::blended, use_program(frame_pass::blended), projection_view, eye,
                      textures, current_texture);
        }
    }

    const frame_stats& last_frame() const { return stats; }
    // Whether frames leave out the faces that look away from the eye (they do unless told otherwise):
    // without, every face is handed to GL and its back faces culled there, which draws the same pixels.
    void leave_out_faces_looking_away(bool wanted) { facing_cull = wanted; }
    // Whether frames leave out the chunks that no line of sight from the eye reaches through the
    // land's openings (they do unless told otherwise, see chunk_walk.hpp): without, every chunk in view
    // is drawn, which draws the same pixels.
    void leave_out_hidden_chunks(bool wanted) { hidden_cull = wanted; }
    // How long the range took to be whole after each crossing into another chunk (see chunk_streamer).
    std::vector<voxel_grid::chunk_streamer::settling> take_settlings() { return streamer->take_settlings(); }
    // Vertex buffer uploads since construction.
    std::size_t uploads() const { return upload_count; }
    // Chunks in range with a current mesh (a chunk of air has one, with no buffers).
    std::size_t chunks_held() const { return chunks.size(); }

    // Draws the region's mesh (build_region_mesh) from the next frame on, in place of the one held for it
    // before, if any. The walk through the land's openings leaves regions alone: only the frustum culls them.
    void hold_region(const voxel_grid::region_place& place, voxel_grid::chunk_mesh&& mesh) {
        held_region& held = regions[region_key_of(place)];
        held.place = place;
        upload(held.buffers, std::move(mesh));
    }
    void drop_region(const voxel_grid::region_place& place) { regions.erase(region_key_of(place)); }
    std::size_t regions_held() const { return regions.size(); }

private:
    struct chunk_buffers;
    using held_chunk = std::pair<const voxel_grid::chunk_coord, chunk_buffers>;

    // A chunk's or a region's buffers in a frame, and where its corner (0, 0, 0) lies: a chunk's corners
    // are cells from its origin, a region's coarse cells, `scale` cells a unit, from its corner_origin.
    struct drawn_piece {
        const chunk_buffers* buffers = nullptr;
        glm::vec3 origin{0.0f};
        float scale = 1.0f;
        const voxel_grid::region_place* region = nullptr;
    };

    // Where the program of a pass takes a chunk's matrix, its origin, its scale and the alpha below which
    // it cuts a texture out (-1: it has none).
    struct pass_uniforms {
        GLint mvp = -1;
        GLint chunk_origin = -1;
        GLint chunk_scale = -1;
        GLint cut_below = -1;
    };
    // Which of the later passes have faces in the chunks seen.
    struct pass_kinds {
        bool cut_out = false;
        bool blended = false;
    };

    // Draws the batches the pass draws in the chunks in this order. Blended faces are drawn whole: they
    // are seen from both sides.
    pass_kinds draw_pass(const std::vector<std::pair<float, drawn_piece>>& order, frame_pass pass,
                         const pass_uniforms& uniforms, const glm::mat4& projection_view, const glm::vec3& eye,
                         const texture_table& textures, voxel_grid::texture_id& current_texture) {
        pass_kinds later;
        float current_cut = -1.0f;
        for (const auto& [distance, piece] : order) {
            // A chunk mesh's corners are cells from its chunk's origin: the chunk's matrix moves them
            // there, as a cube's model matrix moves the cube mesh. A region's also scales them, and its
            // facing groups' planes are in its units.
            const glm::vec3& offset = piece.origin;
            const glm::vec3 eye_from_origin =
                piece.region != nullptr ? piece.region->eye_from_origin(eye) : eye - offset;
            bool placed = false;
            for (const texture_batch& batch : piece.buffers->batches) {
                const texture_pass texture_is = textures.pass(batch.texture);
                later.cut_out = later.cut_out || draws(frame_pass::cut_out, texture_is);
                later.blended = later.blended || draws(frame_pass::blended, texture_is);
                if (!draws(pass, texture_is))
                    continue;
                const voxel_grid::facing_ranges runs =
                    pass == frame_pass::blended || !facing_cull
                        ? voxel_grid::facing_ranges(batch.face_count)
                        : voxel_grid::facing_ranges(batch.facing, eye_from_origin);
                if (runs.count == 0)
                    continue;
                if (!placed) {
                    placed = true;
                    const glm::mat4 chunk_mvp = piece.region != nullptr
                                                    ? projection_view * piece.region->model_matrix()
                                                    : glm::translate(projection_view, offset);
                    glUniformMatrix4fv(uniforms.mvp, 1, GL_FALSE, glm::value_ptr(chunk_mvp));
                    if (uniforms.chunk_origin >= 0)
                        glUniform3fv(uniforms.chunk_origin, 1, glm::value_ptr(offset));
                    if (uniforms.chunk_scale >= 0)
                        glUniform1f(uniforms.chunk_scale, piece.scale);
                }
                if (const float cut = cut_below(texture_is); uniforms.cut_below >= 0 && cut != current_cut) {
                    current_cut = cut;
                    glUniform1f(uniforms.cut_below, cut);
                }
                if (batch.texture != current_texture) {
                    current_texture = batch.texture;
                    bind_texture(textures, current_texture);
                }
                batch.vao.bind();
                draw_runs(runs);
            }
        }
        return later;
    }

    // One call for the runs of the bound batch's faces.
    void draw_runs(const voxel_grid::facing_ranges& runs) {
        std::array<GLsizei, 3> counts{};
        std::array<const void*, 3> starts{};
        for (std::size_t r = 0; r < runs.count; ++r) {
            counts[r] = static_cast<GLsizei>(runs.ranges[r].face_count * cube_mesh::indices_per_face);
            starts[r] = reinterpret_cast<const void*>(std::size_t{runs.ranges[r].first_face} *
                                                      cube_mesh::indices_per_face * sizeof(GLuint));
            stats.faces_drawn += runs.ranges[r].face_count;
        }
        if (runs.count == 1)
            glDrawElements(GL_TRIANGLES, counts[0], GL_UNSIGNED_INT, starts[0]);
        else
            glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, starts.data(),
                                static_cast<GLsizei>(runs.count));
        ++stats.draw_calls;
        stats.face_runs += runs.count;
    }

    // The chunks with something to draw that the view may see, nearest to the eye first (with their
    // squared distance): a cube hides what is behind it before that is shaded, as llvmpipe tests depth
    // before it samples textures.
    // With walked, only those the walk reached; regions are not walked.
    std::vector<std::pair<float, drawn_piece>> nearest_first(const util::frustum& view, const glm::vec3& eye,
                                                             bool walked) {
        std::vector<std::pair<float, drawn_piece>> seen;
        for (const held_chunk& chunk : chunks) {
            if (chunk.second.batches.empty() || (walked && !walk.reached(chunk.first)))
                continue;
            const auto [low, high] = voxel_grid::chunk_box(chunk.first);
            if (!view.may_see(low, high))
                continue;
            const glm::vec3 to_centre = (low + high) * 0.5f - eye;
            const voxel_grid::world_coord origin = voxel_grid::to_world_coord(chunk.first);
            seen.emplace_back(glm::dot(to_centre, to_centre),
                              drawn_piece{&chunk.second,
                                          glm::vec3(static_cast<float>(origin.x), static_cast<float>(origin.y),
                                                    static_cast<float>(origin.z)),
                                          1.0f, nullptr});
        }
        for (const auto& [key, region] : regions) {
            if (region.buffers.batches.empty())
                continue;
            const float scale = static_cast<float>(voxel_grid::cells_merged(region.place.level));
            const glm::vec3 low = region.place.corner_origin();
            const glm::vec3 high = low + glm::vec3(scale * static_cast<float>(voxel_grid::region_side));
            if (!view.may_see(low, high))
                continue;
            const glm::vec3 to_centre = (low + high) * 0.5f - eye;
            seen.emplace_back(glm::dot(to_centre, to_centre), drawn_piece{&region.buffers, low, scale, &region.place});
            ++stats.regions_drawn;
        }
        std::stable_sort(seen.begin(), seen.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return seen;
    }

    struct texture_batch {
        voxel_grid::texture_id texture = voxel_grid::no_texture;
        vorr::VertexArray vao;
        vorr::dataVertexBuffer vertices{vorr::VertexBufferOptions::Usage::STATIC_DRAW};
        std::uint32_t face_count = 0;
        voxel_grid::facing_groups facing;
    };

    struct chunk_buffers {
        std::vector<texture_batch> batches;
        voxel_grid::side_openings openings = voxel_grid::every_side_open;
    };

    // Walks the chunks of the range from the eye through the land's openings (chunk_walk.hpp), or, where
    // the walk could hide what is seen, does not and says so. The walk holds while the lines of sight
    // start in open cells: every cell the near plane leaves out must be open, since a line of sight
    // through an opaque cell would see past the faces it hides. It starts in every chunk the eye lies
    // in or on the border of, as a line of sight from a border plane may run in either chunk; it may
    // enter a chunk in view, or one the eye's neighbourhood before the near plane touches.
    bool walk_openings(const voxel_grid::chunked_voxel_grid& world, const voxel_grid::world_coord& centre,
                       const voxel_grid::view_range& range, const util::frustum& view,
                       const glm::mat4& projection_view, const glm::vec3& eye) {
        const float reach = voxel_grid::near_plane_reach(projection_view, eye) + near_margin;
        const voxel_grid::world_coord low = voxel_grid::world_coord::fromGlmVec3(eye - glm::vec3(reach));
        const voxel_grid::world_coord high = voxel_grid::world_coord::fromGlmVec3(eye + glm::vec3(reach));
        for (int x = low.x; x <= high.x; ++x)
            for (int y = low.y; y <= high.y; ++y)
                for (int z = low.z; z <= high.z; ++z) {
                    const auto [chunk, cell] = voxel_grid::from_world_coord(voxel_grid::world_coord(x, y, z));
                    const voxel_grid::data_chunk* cells = world.find_data_chunk(chunk);
                    if (cells != nullptr && voxel_grid::kind_of(cells->kind_at(cell)).opaque)
                        return false;
                }
        walk.reset(voxel_grid::from_world_coord(centre).first, range);
        std::vector<voxel_grid::chunk_coord> starts;
        for (const float dx : {-near_margin, near_margin})
            for (const float dy : {-near_margin, near_margin})
                for (const float dz : {-near_margin, near_margin}) {
                    const voxel_grid::chunk_coord start =
                        voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(eye + glm::vec3(dx, dy, dz)))
                            .first;
                    if (!walk.holds(start))
                        return false;
                    if (std::find(starts.begin(), starts.end(), start) == starts.end())
                        starts.push_back(start);
                }
        for (const held_chunk& chunk : chunks)
            walk.set_openings(chunk.first, chunk.second.openings);
        const auto may_enter = [&](const voxel_grid::chunk_coord& coord) {
            const auto [box_low, box_high] = voxel_grid::chunk_box(coord);
            const bool near_eye = glm::all(glm::lessThanEqual(box_low, eye + glm::vec3(reach))) &&
                                  glm::all(glm::greaterThanEqual(box_high, eye - glm::vec3(reach)));
            return near_eye || view.may_see(box_low, box_high);
        };
        for (const voxel_grid::chunk_coord& start : starts)
            walk.walk_from(start, may_enter);
        return true;
    }
    // How far around the eye a point counts as in the eye's neighbourhood: past the rounding of the GL
    // pipeline's floats.
    static constexpr float near_margin = 1.0f / 64.0f;

    // The streamer hands out meshes shaded from the cells across their chunks' edges and corners as they
    // are, and rebuilds those an edit there changes, so nothing is rebuilt here.
    void upload_meshes(const voxel_grid::chunked_voxel_grid& world) {
        using clock = std::chrono::steady_clock;
        const clock::time_point start = clock::now();
        while (stats.chunks_rebuilt == 0 || streamer->next_is_urgent() ||
               clock::now() - start < upload_budget) {
            std::optional<voxel_grid::built_mesh> built = streamer->next_mesh(world);
            if (!built)
                break;
            ++stats.chunks_rebuilt;
            upload(chunks[built->coord], std::move(built->mesh));
        }
    }

    void upload(chunk_buffers& buffers, voxel_grid::chunk_mesh&& mesh) {
        buffers.batches.clear();
        buffers.openings = mesh.openings;
        for (auto& [texture, faces] : mesh.faces_by_texture) {
            if (faces.corners.empty())
                continue;
            texture_batch& batch = buffers.batches.emplace_back();
            batch.texture = texture;
            batch.face_count = static_cast<std::uint32_t>(faces.face_count());
            batch.facing = faces.facing;
            // The same attribute locations as the cube mesh: position at 0, texture coordinate at 1. The
            // bytes are whole numbers that GL turns into floats exactly.
            if (look == frame_look::shaded)
                split_for_shading(faces.corners);
            batch.vao.bind();
            face_triangles().bind();
            batch.vertices.bufferData(std::move(faces.corners));
            ++upload_count;
            constexpr GLsizei stride = sizeof(voxel_grid::mesh_corner);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_BYTE, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsetof(voxel_grid::mesh_corner, x)));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsetof(voxel_grid::mesh_corner, u)));
            if (look == frame_look::shaded) {
                glEnableVertexAttribArray(2);
                glVertexAttribPointer(2, 1, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                                      reinterpret_cast<const void*>(offsetof(voxel_grid::mesh_corner, face)));
                glEnableVertexAttribArray(3);
                glVertexAttribPointer(
                    3, 1, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                    reinterpret_cast<const void*>(offsetof(voxel_grid::mesh_corner, occlusion)));
            }
        }
    }

    // Every face is drawn from its corners 0 1 2 and 2 3 0; a face whose shading reads better split
    // through corners 1 and 3 has its corners turned by one, which keeps their winding. The plain look
    // leaves the mesh as it is.
    static void split_for_shading(std::vector<voxel_grid::mesh_corner>& corners) {
        for (auto face = corners.begin(); face != corners.end(); face += cube_mesh::vertices_per_face)
            if (face->split_1_3 != 0)
                std::rotate(face, face + 1, face + cube_mesh::vertices_per_face);
    }

    // The triangles of as many faces as a chunk can show, each face's corners in the mesh's order: one
    // element buffer that every batch draws a first part of. Made on first use, when GL is current.
    const vorr::indexVertexBuffer& face_triangles() {
        if (!face_triangle_buffer) {
            constexpr std::size_t most_faces = std::size_t{voxel_grid::chunk_size} * voxel_grid::chunk_size *
                                               voxel_grid::chunk_size * cube_mesh::face_count;
            std::vector<GLuint> indices;
            indices.reserve(most_faces * cube_mesh::indices_per_face);
            for (std::size_t face = 0; face < most_faces; ++face)
                for (const unsigned int corner : voxel_grid::chunk_mesh::face_triangles)
                    indices.push_back(static_cast<GLuint>(face * cube_mesh::vertices_per_face + corner));
            face_triangle_buffer.emplace(vorr::VertexBufferOptions::Usage::STATIC_DRAW);
            face_triangle_buffer->bufferData(std::move(indices));
        }
        return *face_triangle_buffer;
    }

    frame_look look = frame_look::plain;
    std::size_t worker_threads = 0;
    bool facing_cull = true;
    bool hidden_cull = true;
    voxel_grid::chunk_walk walk;
    // Made on the first shaded frame.
    std::optional<shaded_frame::programs> shaded;
    // The plain look's programs for the cut-out and the blended pass, made on the first frame that has
    // faces for them.
    std::optional<vorr::Program> plain_cut_out, plain_blended;
    std::optional<vorr::indexVertexBuffer> face_triangle_buffer;
    std::map<voxel_grid::chunk_coord, chunk_buffers> chunks;
    struct held_region {
        voxel_grid::region_place place;
        chunk_buffers buffers;
    };
    using region_key = std::tuple<int, int, int, int>;
    static region_key region_key_of(const voxel_grid::region_place& place) {
        return {place.level, place.first.x, place.first.y, place.first.z};
    }
    std::map<region_key, held_region> regions;
    frame_stats stats;
    std::size_t upload_count = 0;
    // Declared last: its worker threads stop before anything else goes.
    std::optional<voxel_grid::chunk_streamer> streamer;
};
