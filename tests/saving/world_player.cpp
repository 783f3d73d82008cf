// A second game for the world file tests: opens a world as the game does and keeps editing it, one new
// chunk (i, 0, 0) after another, printing "saved i" once chunk i is handed to the writer, until it is
// killed. A world it cannot open is refused as the game refuses it: the message, status 1.
//
// usage: save_world_player FILE DELAY_MS MODE
//   DELAY_MS: the writer's longest wait before a commit, or "default" for the game's.
//   MODE plain: just play; flush: flush after every edit; full: allow the files only 256 KB more room,
//   then edit with large chunks until saving fails, print "failure: MESSAGE" and quit.

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "saving/saved_world.hpp"

using namespace world_save;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: save_world_player FILE DELAY_MS plain|flush|full\n";
        return 2;
    }
    const std::string file = argv[1];
    const std::string mode = argv[3];
    try {
        const std::string delay = argv[2];
        saved_world world(file, delay == "default" ? world_writer::default_max_delay
                                                   : std::chrono::milliseconds(std::atoi(argv[2])));
        if (mode == "full") {
            // A file grown past the limit fails to write (EFBIG) instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit room{std::filesystem::file_size(file) + (256 << 10), RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &room);
        }
        for (int i = 1;; ++i) {
            voxel_grid::data_chunk chunk;
            chunk.set(voxel_grid::intra_chunk_coord(0, 0, 0), voxel_grid::cube_template("red_cube"));
            if (mode == "full") // a checkerboard: a run per cell, a 16 KB blob
                for (std::size_t cell = 1; cell < cells_per_chunk; cell += 2)
                    chunk.set(cell_at(cell), voxel_grid::cube_template("white_cube"));
            world.save_chunk(voxel_grid::chunk_coord(i, 0, 0), chunk);
            if (mode == "flush")
                world.flush();
            std::printf("saved %d\n", i);
            std::fflush(stdout);
            if (const auto failure = world.failure()) {
                std::printf("failure: %s\n", failure->c_str());
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (const world_file_error& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
