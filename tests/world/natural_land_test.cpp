#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "threading/usable_cpus.hpp"
#include "world/data_chunk.hpp"
#include "world/natural_land.hpp"
#include "world/terrain.hpp"

using namespace voxel_grid;

namespace {

// The cells of one chunk in a plain array, y slowest, then x, then z.
struct chunk_cells {
    std::array<kind_id, chunk_size * chunk_size * chunk_size> kinds{};
    void set_kind(const intra_chunk_coord& c, kind_id kind) {
        kinds[static_cast<std::size_t>((c.y * chunk_size + c.x) * chunk_size + c.z)] = kind;
    }
};

// FNV-1a over the kinds of a chunk's cells as generation makes them through a data_chunk, the game's path.
std::uint64_t chunk_hash(const chunk_coord& coord, std::uint64_t seed) {
    const auto chunk = std::make_unique<data_chunk>();
    chunk->generate(coord, land{land_kind::natural, seed});
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (int y = 0; y < chunk_size; ++y)
        for (int x = 0; x < chunk_size; ++x)
            for (int z = 0; z < chunk_size; ++z) {
                const kind_id kind = chunk->kind_at(intra_chunk_coord(x, y, z));
                hash = (hash ^ (kind & 0xff)) * 0x100000001b3ULL;
                hash = (hash ^ (kind >> 8)) * 0x100000001b3ULL;
            }
    return hash;
}

// A box of generated world: whole columns of chunks, the band's layers and one more above and below.
class land_box {
public:
    // Chunks from (cx, cz) over count_x by count_z chunk columns.
    land_box(std::uint64_t seed, int cx, int cz, int count_x, int count_z)
        : seed(seed), cx(cx), cz(cz), count_x(count_x), count_z(count_z) {
        for (int x = 0; x < count_x; ++x)
            for (int z = 0; z < count_z; ++z)
                for (int y = natural_layers.lowest - 1; y <= natural_layers.highest + 1; ++y) {
                    auto& cells = chunks[{x, y, z}];
                    cells = std::make_unique<chunk_cells>();
                    generate_natural_land(chunk_coord(cx + x, y, cz + z), seed, *cells);
                }
    }

    int low_x() const { return cx * chunk_size; }
    int high_x() const { return (cx + count_x) * chunk_size - 1; }
    int low_z() const { return cz * chunk_size; }
    int high_z() const { return (cz + count_z) * chunk_size - 1; }
    int low_y() const { return (natural_layers.lowest - 1) * chunk_size; }
    int high_y() const { return (natural_layers.highest + 2) * chunk_size - 1; }

    bool holds(int x, int y, int z) const {
        return x >= low_x() && x <= high_x() && y >= low_y() && y <= high_y() && z >= low_z() &&
               z <= high_z();
    }

    // Air outside the box.
    kind_id at(int x, int y, int z) const {
        if (!holds(x, y, z))
            return empty_kind;
        const auto [chunk, intra] = from_world_coord(world_coord(x, y, z));
        const auto& cells = *chunks.at({chunk.x - cx, chunk.y, chunk.z - cz});
        return cells.kinds[static_cast<std::size_t>((intra.y * chunk_size + intra.x) * chunk_size + intra.z)];
    }

    std::uint64_t seed;

private:
    int cx, cz, count_x, count_z;
    std::map<std::array<int, 3>, std::unique_ptr<chunk_cells>> chunks;
};

// Saved worlds keep only the chunks players changed and generate every other chunk again, so what a
// version of the generator makes must never change. What it made, recorded for the version below, for
// three seeds: a shore, a snowy peak, a cave in the rock, a tree's crown and the floor.
constexpr std::int64_t recorded_version = 1;

struct recorded_chunk {
    std::uint64_t seed;
    chunk_coord chunk;
    std::uint64_t hash; // chunk_hash
};

const recorded_chunk recorded[] = {
    {1, {-15, 0, -16}, 809828394441522826ULL},  {1, {-4, 6, 28}, 7220881900507381613ULL},
    {1, {-1, -1, -1}, 12061232754950019621ULL}, {1, {2, 1, 0}, 575532732739534208ULL},
    {1, {-1, -3, 1}, 10632265458628754981ULL},  {42, {22, 0, 20}, 2460365410621462838ULL},
    {42, {-2, 6, -2}, 13090446760591508801ULL}, {42, {0, 0, -1}, 8516203127719733221ULL},
    {42, {0, 3, 0}, 8074386993843388909ULL},    {42, {-1, -3, -1}, 10995659043928642693ULL},
    {7, {1, 0, 0}, 14160934695043446578ULL},    {7, {0, -2, -1}, 15240829695954821633ULL},
    {7, {1, 0, 2}, 10113231792115604822ULL},    {7, {-2, -3, -1}, 12931790597512543877ULL},
    {7, {0, 10, 0}, 13389487554061181733ULL},
};

TEST(natural_land, makes_what_was_recorded_for_its_version) {
    ASSERT_EQ(natural_land_version, recorded_version)
        << "natural_land_version was raised: record the new generator's output in this table";
    for (const auto& r : recorded)
        EXPECT_EQ(chunk_hash(r.chunk, r.seed), r.hash)
            << "seed " << r.seed << ", chunk " << r.chunk.x << "," << r.chunk.y << "," << r.chunk.z
            << ": the generator's output changed, so raise natural_land_version (saved worlds would "
               "otherwise put new land beside old edited chunks), then record the new output here";
}

struct place {
    std::uint64_t seed;
    int cx, cz; // the first chunk column of a 3 by 3 box
};

// Seeds and places chosen to hold a shore, mountains with snow, forests and caves between them.
const place places[] = {
    {1, -2, -2},  {2, 10, -4}, {42, 3, 7}, {42, -20, 5}, {0xdeadbeefcafef00dULL, 0, 0},
    {7, -40, 33}, {1, -5, 27}, {3, 0, 0},
};

TEST(natural_land, keeps_its_rules_everywhere) {
    // The places hold all of these between them.
    std::map<kind_id, long> seen;
    long cave_cells = 0;
    for (const place& p : places) {
        SCOPED_TRACE(testing::Message() << "seed " << p.seed << " at chunk " << p.cx << "," << p.cz);
        const land_box box(p.seed, p.cx, p.cz, 3, 3);
        const natural_relief relief(p.seed, natural_sea_level);
        const cave_field caves(p.seed);
        int failures = 0;
        const auto fail = [&](const char* what, int x, int y, int z) {
            if (++failures <= 10)
                ADD_FAILURE() << what << " at " << x << "," << y << "," << z;
        };
        for (int x = box.low_x(); x <= box.high_x(); ++x)
            for (int z = box.low_z(); z <= box.high_z(); ++z) {
                const int h = relief.height(x, z);
                // Nothing below the floor or above the band, the floor whole.
                for (int y = box.low_y(); y < natural_floor; ++y)
                    if (box.at(x, y, z) != empty_kind)
                        fail("a cell below the floor", x, y, z);
                for (int y = (natural_layers.highest + 1) * chunk_size; y <= box.high_y(); ++y)
                    if (box.at(x, y, z) != empty_kind)
                        fail("a cell above the band", x, y, z);
                if (box.at(x, natural_floor, z) != bedrock_kind)
                    fail("a hole in the floor", x, natural_floor, z);
                // The column's ground ends at its height (or a cave opens there, where leaves may
                // hang); only water, air and trees above.
                const kind_id ground = box.at(x, h, z);
                if (ground == water_kind || ground == log_kind ||
                    (ground == empty_kind && !caves.cave_at(x, h, z, 0)))
                    fail("no ground at the column's height", x, h, z);
                for (int y = h + 1; y <= natural_sea_level; ++y)
                    if (box.at(x, y, z) != water_kind)
                        fail("dry below the sea", x, y, z);
                // At the shore: sand where the ground meets the sea beside water.
                if (h == natural_sea_level && ground != empty_kind) {
                    const bool beside_water =
                        box.at(x - 1, h, z) == water_kind || box.at(x + 1, h, z) == water_kind ||
                        box.at(x, h, z - 1) == water_kind || box.at(x, h, z + 1) == water_kind;
                    if (beside_water && ground != sand_kind)
                        fail("a shore without sand", x, h, z);
                }
                for (int y = natural_floor; y <= relief_highest + tree_reach_up; ++y) {
                    const kind_id kind = box.at(x, y, z);
                    ++seen[kind];
                    // Above the ground only water and trees; deep in it only stone and the caves'
                    // own air (whatever shortcut a chunk took).
                    if (y > h && kind != empty_kind && kind != water_kind && kind != log_kind &&
                        kind != leaves_kind)
                        fail("ground above the column's height", x, y, z);
                    if (y > natural_floor && y < h - 3 && kind != stone_kind &&
                        !(kind == empty_kind && caves.cave_at(x, y, z, h - y)))
                        fail("neither rock nor cave deep in the ground", x, y, z);
                    cave_cells += kind == empty_kind && y < h;
                    if (kind == water_kind && y > natural_sea_level)
                        fail("water above the sea", x, y, z);
                    if (kind == snow_kind && y < natural_snow_line)
                        fail("snow low down", x, y, z);
                    if (kind == empty_kind && y <= natural_sea_level) {
                        // Air at or below the sea is a cave: never beside or under water.
                        const kind_id around[] = {box.at(x - 1, y, z), box.at(x + 1, y, z),
                                                  box.at(x, y, z - 1), box.at(x, y, z + 1),
                                                  box.at(x, y + 1, z)};
                        if (std::find(std::begin(around), std::end(around), water_kind) != std::end(around))
                            fail("a cave open to water", x, y, z);
                    }
                    if (kind == log_kind) {
                        const kind_id under = box.at(x, y - 1, z);
                        if (under != log_kind && under != grass_kind)
                            fail("a trunk that stands on neither grass nor log", x, y, z);
                        // At the top of a trunk, its crown is whole, in whichever chunk it lies:
                        // leaves all around and above it, but where the ground or another trunk is.
                        if (box.at(x, y + 1, z) != log_kind && x > box.low_x() && x < box.high_x() &&
                            z > box.low_z() && z < box.high_z())
                            for (int dx = -1; dx <= 1; ++dx)
                                for (int dz = -1; dz <= 1; ++dz)
                                    for (const int dy : {0, 1}) {
                                        if ((dx == 0 && dz == 0 && dy == 0) ||
                                            (dy == 1 && dx != 0 && dz != 0))
                                            continue;
                                        const kind_id crown = box.at(x + dx, y + dy, z + dz);
                                        if (crown == empty_kind || crown == water_kind)
                                            fail("a crown cut short", x + dx, y + dy, z + dz);
                                    }
                    }
                    // Every leaf hangs on a trunk (one as high or one lower) within the crown's radius:
                    // checked away from the box's sides, where the trunk may be outside.
                    if (kind == leaves_kind && x - box.low_x() >= tree_crown_radius &&
                        box.high_x() - x >= tree_crown_radius && z - box.low_z() >= tree_crown_radius &&
                        box.high_z() - z >= tree_crown_radius) {
                        bool trunk = false;
                        for (int dx = -tree_crown_radius; dx <= tree_crown_radius; ++dx)
                            for (int dz = -tree_crown_radius; dz <= tree_crown_radius; ++dz)
                                trunk = trunk || box.at(x + dx, y, z + dz) == log_kind ||
                                        box.at(x + dx, y - 1, z + dz) == log_kind;
                        if (!trunk)
                            fail("leaves without a trunk", x, y, z);
                    }
                }
            }
    }
    for (const kind_id kind : {stone_kind, dirt_kind, grass_kind, sand_kind, snow_kind, water_kind, log_kind,
                               leaves_kind, bedrock_kind, gravel_kind})
        EXPECT_GT(seen[kind], 0) << "no " << kind_of(kind).name << " anywhere";
    EXPECT_GT(cave_cells, 1000) << "hardly any caves";
}

// Peaks well above the sea and valleys below it, somewhere near the middle of every seed's world.
TEST(natural_land, rises_above_the_sea_and_sinks_below_it) {
    for (const std::uint64_t seed : {0ULL, 1ULL, 2ULL, 3ULL, 42ULL, 0xdeadbeefcafef00dULL, ~0ULL}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const natural_relief relief(seed, natural_sea_level);
        int highest = relief_lowest, lowest = relief_highest;
        for (int x = -1536; x < 1536; x += 16)
            for (int z = -1536; z < 1536; z += 16) {
                highest = std::max(highest, relief.height(x, z));
                lowest = std::min(lowest, relief.height(x, z));
            }
        EXPECT_GT(highest, natural_sea_level + 100);
        EXPECT_LT(lowest, natural_sea_level);
    }
}

// Generation is a pure function of the seed and the chunk: chunks made in another order, on several
// threads at once, through the game's data_chunk, hold the same cells.
TEST(natural_land, makes_the_same_cells_in_any_order_on_any_thread) {
    const std::uint64_t seed = 42;
    std::vector<chunk_coord> coords;
    for (int x = 2; x < 6; ++x)
        for (int z = 6; z < 9; ++z)
            for (int y = natural_layers.lowest; y <= natural_layers.highest; ++y)
                coords.emplace_back(x, y, z);
    std::vector<std::uint64_t> first(coords.size());
    for (std::size_t i = 0; i < coords.size(); ++i)
        first[i] = chunk_hash(coords[i], seed);

    std::vector<std::size_t> order(coords.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = order.size() - 1 - i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::uint64_t> again(coords.size());
    const int threads = std::max(2, usable_cpus());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t n = static_cast<std::size_t>(t); n < order.size();
                 n += static_cast<std::size_t>(threads))
                again[order[n]] = chunk_hash(coords[order[n]], seed);
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(first, again);
}

} // namespace
