// A natural land joined: the real zib-server started with --land natural --seed N, two games' links on
// grids of their own and the server's world file show the same cells in the 3x3x3 chunks around where
// the players come in (kept places on the ground near the middle), generated-but-unchanged chunks and an
// edited one alike; the land is told in the log and the
// welcome, kept in the file, needs no option to reopen, and a --land that contradicts it stops the
// server, naming both.

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "../net/temp_folder.hpp"
#include "../server/server_process.hpp"
#include "../world/test_cubes.hpp"
#include "client/game_link.hpp"
#include "saving/saved_world.hpp"
#include "world/land_choice.hpp"
#include "world/space_query.hpp"
#include "zib/player.hpp"
#include "joined_link.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t seed = 12345678901234567890u;
const voxel_grid::land natural{voxel_grid::land_kind::natural, seed};

voxel_grid::chunk_coord chunk_of(const glm::vec3& feet) {
    return voxel_grid::from_world_coord(voxel_grid::world_coord::fromGlmVec3(feet)).first;
}

// FNV-1a over the kind of every cell of the 3x3x3 chunks around `centre`, in a fixed order; the grid
// makes (restores or generates) each chunk it does not hold.
std::uint64_t region_hash(voxel_grid::chunked_voxel_grid& grid, const voxel_grid::chunk_coord& centre) {
    std::uint64_t hash = 14695981039346656037u;
    for (int cx = -1; cx <= 1; ++cx)
        for (int cy = -1; cy <= 1; ++cy)
            for (int cz = -1; cz <= 1; ++cz) {
                const voxel_grid::chunk_coord chunk(centre.x + cx, centre.y + cy, centre.z + cz);
                const voxel_grid::data_chunk& cells = grid.chunk_at(chunk);
                for (int x = 0; x < voxel_grid::chunk_size; ++x)
                    for (int y = 0; y < voxel_grid::chunk_size; ++y)
                        for (int z = 0; z < voxel_grid::chunk_size; ++z) {
                            const auto kind = cells.get(voxel_grid::intra_chunk_coord(x, y, z)).kind;
                            for (int byte = 0; byte < 2; ++byte)
                                hash = (hash ^ ((kind >> (8 * byte)) & 0xff)) * 1099511628211u;
                        }
            }
    return hash;
}

// A cell beside the body standing at `feet` where a placement is allowed: air on a solid cell, within
// reach, outside the body; whatever the land's shape there.
std::optional<voxel_grid::world_coord> placeable_cell_near(voxel_grid::chunked_voxel_grid& grid,
                                                           const glm::vec3& feet) {
    const int fx = static_cast<int>(std::floor(feet.x)), fy = static_cast<int>(std::floor(feet.y)),
              fz = static_cast<int>(std::floor(feet.z));
    for (const int dx : {2, -2, 3, -3})
        for (const int dz : {0, 1, -1, 2, -2})
            for (int dy = 1; dy >= -2; --dy) {
                const voxel_grid::world_coord cell(fx + dx, fy + dy, fz + dz);
                if (grid.get(cell).textureName == "empty" && !grid.get({cell.x, cell.y - 1, cell.z}).is_passable &&
                    !voxel_grid::box_reaches_cell(zib::player::body_box(feet), cell))
                    return cell;
            }
    return std::nullopt;
}

using test_cubes::stone;

// Where a body stands on the land's ground with a cell to place beside it: the top of the first column,
// from the world's middle eastwards, whose highest cell is solid (not the sea) and has such a cell near.
// The spawn may lie in the sea, where no cube can be placed.
std::optional<glm::vec3> standing_place(const voxel_grid::land& ground) {
    voxel_grid::chunked_voxel_grid grid;
    grid.ground = ground;
    const voxel_grid::layer_band layers = voxel_grid::layers_of(ground.kind);
    for (int x = 0; x <= 8192; x += 32) {
        for (int y = (layers.highest + 1) * voxel_grid::chunk_size - 1; y >= layers.lowest * voxel_grid::chunk_size; --y) {
            const voxel_grid::cube_template& top = grid.get({x, y, 0});
            if (top.textureName == "empty")
                continue;
            const glm::vec3 feet(x + 0.5f, y + 1.0f, 0.5f);
            if (!top.is_passable && placeable_cell_near(grid, feet))
                return feet;
            break;
        }
        grid.drop_unchanged_beyond(chunk_of(glm::vec3(static_cast<float>(x), 0.0f, 0.0f)), 16);
    }
    return std::nullopt;
}

// A server that is to stop at once: its exit status and what it wrote on either output.
std::pair<int, std::string> run_server(const std::string& command) {
    FILE* const pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, "cannot start " + command};
    std::string said;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        said.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST(SameLand, TwoJoinedGamesAndTheServersWorldShowTheSameCells) {
    temp_folder dir;
    const std::string world = (dir.path / "natural.zib").string();
    // The players were last on the ground near the middle, where a cube can be placed.
    const auto place = standing_place(natural);
    ASSERT_TRUE(place) << "no ground to stand on near the middle of the land";
    {
        server_process maker(world, {"--land", "natural", "--seed", std::to_string(seed)});
        ASSERT_NE(maker.port, 0) << maker.read_log();
        EXPECT_TRUE(maker.log_shows("the natural land, seed " + std::to_string(seed))) << maker.read_log();
        ASSERT_EQ(maker.stop(), 0) << maker.read_log();
        world_save::world_file file(world, world_save::world_file::reading::on_demand);
        world_save::world_batch batch;
        batch.places = {{"alice", *place}, {"bob", *place}, {"carol", *place}};
        file.write(batch);
    }
    server_process server(world, {"--land", "natural", "--seed", std::to_string(seed)});
    ASSERT_NE(server.port, 0) << server.read_log();

    voxel_grid::chunked_voxel_grid grid_a, grid_b;
    client::game_link a = join(server, "alice", dir, grid_a);
    ASSERT_EQ(a.welcome().ground, natural);
    EXPECT_EQ(a.welcome().generator, static_cast<std::uint32_t>(voxel_grid::natural_land_version));
    EXPECT_EQ(grid_a.ground, natural);
    ASSERT_EQ(a.welcome().position, *place);
    const voxel_grid::chunk_coord spawn = chunk_of(a.welcome().position);

    // One chunk of the region changed: it reaches the other game from the server, the rest it generates.
    const auto cell = placeable_cell_near(grid_a, a.welcome().position);
    ASSERT_TRUE(cell) << "no cell to place beside the player";
    ASSERT_NE(grid_a.get(*cell), stone);
    grid_a.set(*cell, stone);
    a.edit_made(*cell, stone);
    ASSERT_TRUE(pump_until({&a}, [&] { return a.edits_waiting() == 0; })) << a.failure().value_or("");
    ASSERT_EQ(grid_a.get(*cell), stone) << "the server refused the placement";

    client::game_link b = join(server, "bob", dir, grid_b);
    EXPECT_EQ(b.welcome().ground, natural);
    ASSERT_TRUE(pump_until({&a, &b}, [&] { return b.chunks_kept() > 0 && grid_b.get(*cell) == stone; }));
    const std::uint64_t seen_by_a = region_hash(grid_a, spawn);
    EXPECT_EQ(region_hash(grid_b, spawn), seen_by_a);
    // Neither the classic land's cells nor another seed's: the grids generated in the server's land.
    voxel_grid::chunked_voxel_grid classic, other_seed;
    EXPECT_NE(region_hash(classic, spawn), seen_by_a);
    other_seed.ground = {voxel_grid::land_kind::natural, seed + 1};
    EXPECT_NE(region_hash(other_seed, spawn), seen_by_a);
    a.leave();
    b.leave();
    ASSERT_EQ(server.stop(), 0) << server.read_log();

    // The server's world, as its file keeps it: the same land and the same cells.
    {
        world_save::saved_world kept(world);
        EXPECT_EQ(kept.land(), natural);
        voxel_grid::chunked_voxel_grid grid;
        grid.ground = kept.land();
        grid.chunk_sources.push_back([&kept](const voxel_grid::chunk_coord& coord, voxel_grid::data_chunk& chunk) {
            return kept.restore_chunk(coord, chunk);
        });
        EXPECT_EQ(region_hash(grid, spawn), seen_by_a);
    }

    // Reopened with no option: the same land. Given a land that contradicts it: refused, naming both.
    {
        server_process again(world);
        ASSERT_NE(again.port, 0) << again.read_log();
        EXPECT_TRUE(again.log_shows("the natural land, seed " + std::to_string(seed))) << again.read_log();
        voxel_grid::chunked_voxel_grid grid_c;
        client::game_link c = join(again, "carol", dir, grid_c);
        EXPECT_EQ(c.welcome().ground, natural);
        ASSERT_TRUE(pump_until({&c}, [&] { return grid_c.get(*cell) == stone; }));
        EXPECT_EQ(region_hash(grid_c, spawn), seen_by_a);
        c.leave();
        ASSERT_EQ(again.stop(), 0) << again.read_log();
    }
    // (--seed alone would ask for the classic land, which has none: refused before the world is opened.)
    const struct {
        std::string options;
        std::string asks;
    } contradictions[] = {
        {"--land classic", "--land classic asks for another"},
        {"--land natural --seed 7", "--seed 7 asks for another"},
    };
    for (const auto& c : contradictions) {
        SCOPED_TRACE(c.options);
        const auto [status, said] =
            run_server(std::string(ZIB_SERVER_PATH) + " --world " + world + " --bind 127.0.0.1 --port 0 " + c.options);
        EXPECT_EQ(status, 1);
        EXPECT_NE(said.find("The world file " + world + " was not opened: it is the natural land with seed " +
                            std::to_string(seed) + "; " + c.asks),
                  std::string::npos)
            << said;
    }
}

} // namespace
