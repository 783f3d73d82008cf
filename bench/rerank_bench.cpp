// What re-ranking the chunk workers' queue costs the frame thread: the worker pool's
// reprioritize_queued over Arg jobs queued behind a held worker, each re-keyed as the chunk streamer
// keys its jobs (in view first, then nearest first) and the heap made again, with the view turning
// from +x to -x and back between calls so that the order really changes. The workers wait on the
// same lock meanwhile.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "streaming/chunk_mesh.hpp"
#include "threading/worker_pool.hpp"
#include "util/camera.hpp"
#include "voxel_grid.hpp"
#include "world/frustum.hpp"

using namespace voxel_grid;

namespace {

// The members of the streamer's job, so that moving one in the heap costs what moving those does.
struct queued_job {
    chunk_coord coord{0, 0, 0};
    bool generate = false;
    land ground;
    copied_neighbourhood cells;
    std::array<std::uint64_t, 7> stamps{};
    bool occlusion = false;
};

util::frustum looking(float along_x) {
    util::Camera cam;
    cam.pos = glm::vec3(8.0f, 10.0f, 8.0f);
    cam.dir = glm::vec3(along_x, 0.0f, 0.0f);
    return util::frustum(cam.projectionMatrix() * cam.viewMatrix());
}

std::int64_t rank(const chunk_coord& coord, const util::frustum& view) {
    const std::int64_t distance = std::int64_t{coord.x} * coord.x + std::int64_t{coord.y} * coord.y +
                                  std::int64_t{coord.z} * coord.z;
    const auto [low, high] = chunk_box(coord);
    return view.may_see(low, high) ? distance : distance + (std::int64_t{1} << 32);
}

void reprioritize_queued_jobs(benchmark::State& state) {
    const auto jobs = static_cast<std::size_t>(state.range(0));
    std::atomic<bool> holding{false}, release{false};
    worker_pool<queued_job, int> pool(1, [&](queued_job&) {
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    pool.submit({});
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const util::frustum ahead = looking(1.0f), behind = looking(-1.0f);
    // Chunks of a view distance of 8, 5 layers deep, in the order a streamer hands them out.
    std::size_t queued = 0;
    for (int x = -8; x <= 8 && queued < jobs; ++x)
        for (int y = -2; y <= 2 && queued < jobs; ++y)
            for (int z = -8; z <= 8 && queued < jobs; ++z, ++queued) {
                queued_job job;
                job.coord = chunk_coord(x, y, z);
                job.generate = queued % 2 == 0;
                const std::int64_t priority = rank(job.coord, ahead);
                pool.submit(std::move(job), priority);
            }
    // Past 17 x 5 x 17 chunks, the same chunks again: a bigger queue of the same keys.
    for (std::size_t i = 0; queued < jobs; ++i, ++queued) {
        queued_job job;
        job.coord = chunk_coord(static_cast<int>(i % 17) - 8, 0, static_cast<int>(i / 17 % 17) - 8);
        const std::int64_t priority = rank(job.coord, ahead);
        pool.submit(std::move(job), priority);
    }
    bool turned = false;
    for (auto _ : state) {
        turned = !turned;
        const util::frustum& view = turned ? behind : ahead;
        pool.reprioritize_queued([&view](const queued_job& job) { return rank(job.coord, view); });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs));
    state.SetLabel(std::to_string(sizeof(queued_job)) + " bytes a job");
    release = true;
}
BENCHMARK(reprioritize_queued_jobs)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
