// The world writer's flush: once it returns, everything submitted before it is in the file, as another
// connection reading the file sees it, even when the commit takes a while.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "saving/chunk_blob.hpp"
#include "saving/sqlite_handle.hpp"
#include "saving/world_writer.hpp"

using namespace voxel_grid;
using namespace world_save;
namespace fs = std::filesystem;

namespace {

class world_writer_folder : public testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zib-writer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // The chunks in the file as it is on disk now, committed transactions only. The writer holds the
    // file for itself, so a copy of it and its log is read, by a connection of its own.
    std::int64_t chunks_on_disk(const fs::path& file) {
        const fs::path copy = folder / "copy";
        fs::create_directory(copy);
        fs::copy_file(file, copy / "world.zib", fs::copy_options::overwrite_existing);
        if (fs::exists(file.string() + "-wal"))
            fs::copy_file(file.string() + "-wal", copy / "world.zib-wal",
                          fs::copy_options::overwrite_existing);
        std::int64_t count = -1;
        {
            const sqlite_connection db =
                open_connection((copy / "world.zib").string(), SQLITE_OPEN_READWRITE);
            const sqlite_statement rows = prepare(db.get(), "SELECT count(*) FROM chunks");
            if (sqlite3_step(rows.get()) == SQLITE_ROW)
                count = sqlite3_column_int64(rows.get(), 0);
        }
        fs::remove_all(copy);
        return count;
    }
};

TEST_F(world_writer_folder, flush_returns_once_everything_before_it_is_in_the_file) {
    const fs::path file = folder / "world.zib";
    data_chunk generated;
    generated.generate(chunk_coord(0, 0, 0));
    const std::vector<std::uint8_t> blob = encode_chunk_blob(generated);
    // An hour's delay: only the flush makes the writer commit. Thousands of chunks make the commit take
    // long enough for a flush that did not wait to be seen.
    world_writer writer(world_file(file), std::chrono::hours(1));
    constexpr int batches = 4, per_batch = 1500;
    std::int64_t submitted = 0;
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < batches; ++b) {
            world_batch batch;
            for (int i = 0; i < per_batch; ++i)
                batch.chunks.emplace(chunk_coord(round, b, i), blob);
            submitted += per_batch;
            writer.submit(std::move(batch));
        }
        writer.flush();
        EXPECT_EQ(chunks_on_disk(file), submitted) << "round " << round;
        EXPECT_EQ(writer.failure(), std::nullopt);
    }
}

} // namespace
