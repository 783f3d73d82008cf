// Makes a world file of N changed chunks for measuring a server: a slab of chunks below the ground
// layer around the world's middle (x and z across, 8 layers deep), each holding a build of a few
// kinds whose blob is a few hundred bytes to about a kilobyte, as players' builds make them. Written
// through world_file, many chunks a transaction.
//
//   make_server_world FILE CHUNKS

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_server_world FILE CHUNKS\n";
        return 2;
    }
    const long chunks = std::atol(argv[2]);
    using namespace voxel_grid;
    // Every kind there is but air.
    std::vector<cube_template> kinds;
    for (kind_id k = 1; k < kind_count; ++k)
        kinds.push_back(template_of(k));
    // A pool of builds: each a number of runs of cells, drawn at random; blobs from about 150 bytes
    // (30 runs) to about 1,100 (270 runs).
    std::mt19937 random(2026);
    std::vector<std::vector<std::uint8_t>> builds;
    std::size_t bytes = 0;
    for (int b = 0; b < 64; ++b) {
        data_chunk chunk;
        const int runs = 30 + 240 * b / 63;
        for (int r = 0; r < runs / 2; ++r) {
            const int start = static_cast<int>(random() % 4000);
            const int length = 1 + static_cast<int>(random() % 40);
            const cube_template& kind = kinds[random() % kinds.size()];
            for (int i = start; i < start + length && i < 4096; ++i)
                chunk.set(intra_chunk_coord((i / 16) % 16, i / 256, i % 16), kind);
        }
        builds.push_back(world_save::encode_chunk_blob(chunk));
        bytes += builds.back().size();
    }
    std::cerr << "blobs of " << builds.front().size() << " to " << builds.back().size() << " bytes, "
              << bytes / builds.size() << " on average\n";

    const int depth = 8;
    const long side = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(chunks) / depth)));
    world_save::world_file file(argv[1]);
    world_save::world_batch batch;
    for (long n = 0; n < chunks; ++n) {
        const int x = static_cast<int>(n / depth % side - side / 2);
        const int z = static_cast<int>(n / depth / side - side / 2);
        const int y = -1 - static_cast<int>(n % depth);
        batch.chunks.emplace(chunk_coord(x, y, z), builds[static_cast<std::size_t>(n) % builds.size()]);
        if (batch.chunks.size() == 50'000 || n + 1 == chunks) {
            file.write(batch);
            batch = {};
        }
    }
    std::cerr << chunks << " chunks in a slab of " << side << " by " << side << " by " << depth << "\n";
    return 0;
}
