// The internal flash device at the block level, through the volume's native block functions
// (as the FAT layer and the USB mass-storage function use them): the synthetic partition
// table, range checks, control commands, the page cache and its erase counts, and the
// scratch-page fallback against the same model.
#include <cstring>
#include <random>
#include <vector>

#include "extmod/vfs.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/tick.h"
#include "tests/drive/drive_fixture.h"

namespace {

const uint32_t BS = FILESYSTEM_BLOCK_SIZE;
const uint32_t BLOCKS_PER_PAGE = 8;

std::vector<uint8_t> read_disk(uint32_t block, uint32_t count = 1) {
    std::vector<uint8_t> b(count * BS);
    EXPECT_EQ(flash_read_blocks(KO_OBJ_NULL, b.data(), block, count), 0) << "disk block " << block;
    return b;
}

int write_disk(uint32_t block, std::vector<uint8_t> data) {
    return flash_write_blocks(KO_OBJ_NULL, data.data(), block, (uint32_t)(data.size() / BS));
}

TEST(DriveBlocks, BlockZeroIsTheSyntheticPartitionTable) {
    run_in_drive_child([] {
        uint32_t count = supervisor_flash_get_block_count();
        EXPECT_EQ(count, (0x2E8000u - 2 * 4096u) / BS) << "every block before the journal and scratch pages";
        std::vector<uint8_t> mbr = read_disk(0);
        std::vector<uint8_t> want(BS, 0);
        const uint8_t entry[16] = {0, 0xFF, 0xFF, 0xFF, 6, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0,
                                   (uint8_t)count, (uint8_t)(count >> 8), (uint8_t)(count >> 16), (uint8_t)(count >> 24)};
        memcpy(want.data() + 446, entry, sizeof(entry));
        want[510] = 0x55;
        want[511] = 0xAA;
        EXPECT_EQ(mbr, want);
        // Writing the table alone succeeds and changes nothing; a write from it on fails.
        EXPECT_EQ(write_disk(0, test_block(1)), 0);
        EXPECT_EQ(read_disk(0), want);
        std::vector<uint8_t> two = test_block(2);
        two.resize(2 * BS);
        EXPECT_NE(write_disk(0, two), 0);
        EXPECT_EQ(read_disk(1), std::vector<uint8_t>(BS, 0xFF)) << "nothing reached flash block 0";
        // A read from block 0 on gives the table, then flash block 0 onward.
        EXPECT_EQ(write_disk(1, test_block(3)), 0);
        std::vector<uint8_t> both = read_disk(0, 2);
        EXPECT_EQ(std::vector<uint8_t>(both.begin(), both.begin() + BS), want);
        EXPECT_EQ(std::vector<uint8_t>(both.begin() + BS, both.end()), test_block(3));
    });
}

TEST(DriveBlocks, ControlCommandsAndRanges) {
    run_in_drive_child([] {
        uint32_t count = supervisor_flash_get_block_count();
        ko_int_t out = -1;
        EXPECT_TRUE(flash_ioctl(KO_OBJ_NULL, KO_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out));
        EXPECT_EQ(out, (ko_int_t)count + 1);
        EXPECT_TRUE(flash_ioctl(KO_OBJ_NULL, KO_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out));
        EXPECT_EQ(out, 512);
        for (uint32_t cmd : {KO_BLOCKDEV_IOCTL_INIT, KO_BLOCKDEV_IOCTL_DEINIT, KO_BLOCKDEV_IOCTL_SYNC}) {
            out = -1;
            EXPECT_TRUE(flash_ioctl(KO_OBJ_NULL, cmd, 0, &out));
            EXPECT_EQ(out, 0);
        }
        out = -1;
        EXPECT_FALSE(flash_ioctl(KO_OBJ_NULL, 6, 0, &out));
        EXPECT_EQ(out, 0) << "the answer is cleared even for an unknown command";

        std::vector<uint8_t> buf(2 * BS);
        // The last disk block is the last flash block; one past it, or a run crossing the
        // end, fails. Block numbers near 2^32 do not wrap around.
        EXPECT_EQ(flash_read_blocks(KO_OBJ_NULL, buf.data(), count, 1), 0);
        EXPECT_EQ(write_disk(count, test_block(4)), 0);
        const uint32_t bad[][2] = {{count + 1, 1}, {count, 2}, {0xFFFFFFFFu, 2}, {0xFFFFFFFFu, 1}};
        for (const auto &b : bad) {
            SCOPED_TRACE(b[0]);
            EXPECT_NE(flash_read_blocks(KO_OBJ_NULL, buf.data(), b[0], b[1]), 0);
            EXPECT_NE(flash_write_blocks(KO_OBJ_NULL, buf.data(), b[0], b[1]), 0);
        }
        EXPECT_EQ(read_disk(count), test_block(4)) << "a failed run wrote nothing past the end";
        EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), count, 1), 1u);
    });
}

// Erases per flush: writes into erased blocks cost none; any number of writes to one page
// within a flush cost that page's erase plus the erase of the scratch page that holds its
// copy while it is rewritten; a flush with nothing written costs none.
TEST(DriveBlocks, EraseCountsOfTheCache) {
    run_in_drive_child([] {
        supervisor_flash_flush();
        const uint32_t first = 1 + 5 * BLOCKS_PER_PAGE;  // disk block of a page's first block
        for (uint32_t i = 0; i < BLOCKS_PER_PAGE; ++i) {
            ASSERT_EQ(write_disk(first + i, test_block(10 + i)), 0);
        }
        uint32_t erases = supervisor_flash_erase_count();
        EXPECT_EQ(erases, 0u) << "erased blocks are written in place";
        EXPECT_EQ(supervisor_tick_holds(), 1u) << "the first write holds the tick for the flush";
        supervisor_flash_flush();
        EXPECT_EQ(supervisor_tick_holds(), 0u);
        EXPECT_FALSE(filesystem_dirty);
        EXPECT_EQ(supervisor_flash_erase_count(), erases) << "nothing was cached";

        ASSERT_EQ(write_disk(first + 2, test_block(100)), 0);
        ASSERT_EQ(write_disk(first + 6, test_block(101)), 0);
        ASSERT_EQ(write_disk(first + 2, test_block(102)), 0);
        EXPECT_EQ(supervisor_flash_erase_count(), erases) << "cached until the flush";
        EXPECT_EQ(read_disk(first + 2), test_block(102)) << "reads see the cached block";
        EXPECT_EQ(read_disk(first + 6), test_block(101));
        EXPECT_EQ(read_disk(first + 3), test_block(13)) << "and the others from flash";
        supervisor_flash_flush();
        EXPECT_EQ(supervisor_flash_erase_count(), erases + 2) << "one page erase and one scratch erase";
        supervisor_flash_flush();
        EXPECT_EQ(supervisor_flash_erase_count(), erases + 2) << "nothing written since";
        supervisor_flash_release_cache();
        for (uint32_t i = 0; i < BLOCKS_PER_PAGE; ++i) {
            uint32_t seed = i == 2 ? 102 : i == 6 ? 101 : 10 + i;
            EXPECT_EQ(read_disk(first + i), test_block(seed)) << "block " << i;
        }
        // A write to a second page writes the first one back before caching the second.
        ASSERT_EQ(write_disk(first + 1, test_block(200)), 0);
        ASSERT_EQ(write_disk(first + BLOCKS_PER_PAGE + 1, test_block(201)), 0);  // erased: in place
        ASSERT_EQ(write_disk(1 + 3, test_block(202)), 0);                          // erased: in place
        ASSERT_EQ(write_disk(first + 3, test_block(203)), 0);
        EXPECT_EQ(supervisor_flash_erase_count(), erases + 2);
        ASSERT_EQ(write_disk(first + BLOCKS_PER_PAGE + 1, test_block(204)), 0);
        EXPECT_EQ(supervisor_flash_erase_count(), erases + 4) << "the first page went back to flash";
        EXPECT_TRUE(filesystem_dirty) << "the write that moved the cache is still to be flushed";
        EXPECT_EQ(supervisor_tick_holds(), 1u) << "and the tick is held for it";
        supervisor_flash_flush();
        EXPECT_EQ(supervisor_flash_erase_count(), erases + 6);
        EXPECT_EQ(read_disk(first + 1), test_block(200));
        EXPECT_EQ(read_disk(first + 3), test_block(203));
        EXPECT_EQ(read_disk(first + BLOCKS_PER_PAGE + 1), test_block(204));
        // The journal page takes 128 records between erases: one more erase per 128 flushes.
        uint32_t before = supervisor_flash_erase_count();
        for (uint32_t n = 0; n < 128; ++n) {
            ASSERT_EQ(write_disk(first, test_block(300 + n)), 0);
            supervisor_flash_flush();
        }
        EXPECT_EQ(supervisor_flash_erase_count() - before, 2 * 128u + 1);
        EXPECT_EQ(read_disk(first), test_block(427));
    });
}

// One sequence of block writes, flushes and reads against a model of the disk; the flash
// file afterwards as the model says.
void exercise_against_model(bool ram_cache, std::vector<uint8_t> *disk_after) {
    supervisor_flash_set_ram_cache_enabled(ram_cache);
    const uint32_t span = 6 * BLOCKS_PER_PAGE;  // six pages from disk block 1
    std::vector<std::vector<uint8_t>> model(span, std::vector<uint8_t>(BS, 0xFF));
    std::mt19937 rng(7);
    uint32_t b = 0;
    for (int step = 0; step < 400; ++step) {
        // Often the same block again: a block rewritten within one flush.
        b = rng() % 3 == 0 ? b : rng() % span;
        switch (rng() % 8) {
            case 0:
                supervisor_flash_flush();
                break;
            case 1: {
                // Two blocks in one call, possibly across a page boundary.
                uint32_t c = b + 1 < span ? 2 : 1;
                std::vector<uint8_t> data;
                for (uint32_t i = 0; i < c; ++i) {
                    model[b + i] = test_block(1000 + step * 2 + i);
                    data.insert(data.end(), model[b + i].begin(), model[b + i].end());
                }
                ASSERT_EQ(write_disk(1 + b, data), 0);
                break;
            }
            case 2:
            case 3:
                ASSERT_EQ(read_disk(1 + b), model[b]) << "step " << step << " block " << b;
                break;
            default:
                model[b] = test_block(1000 + step * 2);
                ASSERT_EQ(write_disk(1 + b, model[b]), 0);
                break;
        }
    }
    filesystem_flush();
    for (uint32_t b = 0; b < span; ++b) {
        ASSERT_EQ(read_disk(1 + b), model[b]) << "block " << b;
    }
    disk_after->clear();
    for (auto &m : model) {
        disk_after->insert(disk_after->end(), m.begin(), m.end());
    }
}

TEST(DriveBlocks, ScratchFallbackGivesTheSameResults) {
    std::vector<uint8_t> images[2];
    for (int ram = 0; ram < 2; ++ram) {
        SCOPED_TRACE(ram ? "RAM cache" : "scratch page");
        scratch_dir_t dir;
        std::string flash = dir.file("flash.bin");
        std::vector<uint8_t> expected;
        ASSERT_EQ(run_board_child(flash, {}, [&] {
                      supervisor_flash_init();
                      exercise_against_model(ram != 0, &expected);
                      // The model's bytes are what the file holds.
                      std::vector<uint8_t> file = read_file(flash);
                      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));
                  }),
                  0);
        images[ram] = read_file(flash);
        images[ram].resize(images[ram].size() - 2 * 4096);  // the journal and scratch pages differ
    }
    EXPECT_TRUE(images[0] == images[1]) << "both ways leave the same file system blocks";
}

}  // namespace
