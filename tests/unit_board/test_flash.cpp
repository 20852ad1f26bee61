// The simulated NOR flash: programming only clears bits, erasing sets whole pages, ranges are
// checked, and the power-cut switch ends the process at the Nth operation with the file
// holding exactly the operations before it (or half of the Nth, torn).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "ports/da14695/os/flash.h"
#include "ports/da14695/os/host/host_flash.h"

namespace {

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. If the open fails, the failure is recorded and the caller gets what the open left
// in fa, which starts as null.
const struct flash_area *open_area() {
    const struct flash_area *fa = nullptr;
    EXPECT_EQ(flash_area_open(FLASH_AREA_FERNWICK, &fa), 0);
    return fa;
}

std::vector<uint8_t> read(const struct flash_area *fa, int32_t off, size_t len) {
    std::vector<uint8_t> out(len);
    EXPECT_EQ(flash_area_read(fa, off, out.data(), len), 0);
    return out;
}

TEST(Flash, AreaGeometry) {
    const struct flash_area *fa = open_area();
    // 0x2E8000 bytes are 744 pages of 4096.
    EXPECT_EQ(fa->fa_size, 0x2E8000u);
    const struct flash_area *other = nullptr;
    EXPECT_EQ(flash_area_open(3, &other), -OS_ENOENT);
    const struct device *dev = flash_area_get_device(fa);
    struct flash_pages_info info;
    // Offset 5000 falls into the area's second page (5000 / 4096 = 1), so the page found must
    // start 4096 bytes after the area does. The page lookup takes device offsets, hence the added
    // fa_off.
    ASSERT_EQ(flash_get_page_info_by_offs(dev, (int32_t)fa->fa_off + 5000, &info), 0);
    EXPECT_EQ(info.size, 4096u);
    EXPECT_EQ((uint32_t)info.start_offset, fa->fa_off + 4096);
    EXPECT_EQ(flash_get_page_info_by_offs(dev, 0x400000, &info), -OS_EINVAL);
    EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
}

TEST(Flash, ProgramClearsBitsOnlyAndEraseSetsWholePages) {
    const struct flash_area *fa = open_area();
    const int32_t page = 8 * 4096;
    // Programming cannot set bits, so the page has to be erased before the test can rely on its
    // contents.
    ASSERT_EQ(flash_area_erase(fa, page, 4096), 0);
    EXPECT_EQ(read(fa, page, 4096), std::vector<uint8_t>(4096, 0xFF)) << "an erased page reads 0xFF";
    const uint8_t first[4] = {0xF0, 0x0F, 0xAA, 0x00};
    const uint8_t second[4] = {0xCC, 0xFF, 0x55, 0xFF};
    ASSERT_EQ(flash_area_write(fa, page + 10, first, 4), 0);
    ASSERT_EQ(flash_area_write(fa, page + 10, second, 4), 0);
    // Byte by byte: F0 & CC = C0, 0F & FF = 0F, AA & 55 = 00, 00 & FF = 00. The last one shows
    // that programming 0xFF does not bring back cleared bits.
    EXPECT_EQ(read(fa, page + 10, 4), (std::vector<uint8_t>{0xC0, 0x0F, 0x00, 0x00})) << "old AND new";
    // The program covered offsets 10 to 13, so its neighbours 9 and 14 must still be erased.
    EXPECT_EQ(read(fa, page + 9, 1)[0], 0xFF);
    EXPECT_EQ(read(fa, page + 14, 1)[0], 0xFF);
    ASSERT_EQ(flash_area_erase(fa, page, 4096), 0);
    EXPECT_EQ(read(fa, page + 10, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST(Flash, RangesAndAlignmentAreChecked) {
    const struct flash_area *fa = open_area();
    uint8_t b[16] = {0};
    const int32_t size = (int32_t)fa->fa_size;
    // Starts inside the area but runs 8 bytes past its end, while the read from size - 16 ends
    // exactly at the end and is accepted.
    EXPECT_EQ(flash_area_read(fa, size - 8, b, 16), -OS_EINVAL);
    EXPECT_EQ(flash_area_write(fa, -1, b, 1), -OS_EINVAL);
    EXPECT_EQ(flash_area_read(fa, size - 16, b, 16), 0);
    // An erase needs both its offset and its length on page boundaries, and the last case is
    // aligned but begins just past the area.
    EXPECT_EQ(flash_area_erase(fa, 100, 4096), -OS_EINVAL);
    EXPECT_EQ(flash_area_erase(fa, 4096, 100), -OS_EINVAL);
    EXPECT_EQ(flash_area_erase(fa, size, 4096), -OS_EINVAL);
}

// Runs, in a child process with the power-cut switch set, a program of 64 zero bytes at page 2,
// an erase of pages 1 and 2, and two more programs; returns the child's exit status and the first 3 pages.
struct cut_result_t {
    int status;
    std::vector<uint8_t> pages;
};

cut_result_t run_cut(int cut_at, bool torn) {
    std::string path = board_state_dir() + "/cut" + std::to_string(cut_at) + (torn ? "t" : "") + ".bin";
    // Each combination has its own file, removed first, so no bytes of an earlier run can pass for
    // this run's result.
    unlink(path.c_str());
    // The cut ends the whole process, so the operations run in a child. The switch is set in the
    // child's environment only and leaves the parent's untouched.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("FERNWICK_FLASH_CUT", std::to_string(cut_at).c_str(), 1);
        setenv("FERNWICK_FLASH_TORN", torn ? "1" : "0", 1);
        if (!host_flash_setup(path.c_str())) {
            // _exit skips the exit handlers and the flushing of stdio buffers that the child
            // copied from the test program. Status 2 marks a failed setup.
            _exit(2);
        }
        const struct flash_area *fa = nullptr;
        flash_area_open(FLASH_AREA_FERNWICK, &fa);
        const uint8_t zeros[64] = {0};
        flash_area_write(fa, 8192, zeros, 64);       // operation 1
        flash_area_erase(fa, 4096, 2 * 4096);        // operation 2
        flash_area_write(fa, 0, zeros, 64);          // operation 3
        flash_area_write(fa, 4096 + 100, zeros, 64);  // operation 4
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which matches neither a normal finish nor the cut's
    // status.
    cut_result_t r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::vector<uint8_t>(3 * 4096)};
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, r.pages.data(), r.pages.size(), 0), (ssize_t)r.pages.size());
    close(fd);
    return r;
}

// Counts the bytes equal to value in [from, from + len). The range must lie inside the vector, as
// the index is not checked.
size_t count(const std::vector<uint8_t> &v, size_t from, size_t len, uint8_t value) {
    size_t n = 0;
    for (size_t i = from; i < from + len; ++i) {
        n += v[i] == value;
    }
    return n;
}

TEST(Flash, PowerCutKeepsExactlyTheOperationsBefore) {
    // The child does four operations, so a cut at the 100th never comes and it exits with 0.
    cut_result_t none = run_cut(100, false);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(count(none.pages, 0, 64, 0), 64u);
    EXPECT_EQ(count(none.pages, 4096 + 100, 64, 0), 64u);

    cut_result_t at2 = run_cut(2, false);  // during the erase: only the first program
    EXPECT_EQ(at2.status, HOST_FLASH_CUT_STATUS);
    EXPECT_EQ(count(at2.pages, 8192, 64, 0), 64u);
    // Page 0 is still erased because operation 3 was never reached.
    EXPECT_EQ(count(at2.pages, 0, 64, 0xFF), 64u);

    cut_result_t at4 = run_cut(4, false);
    EXPECT_EQ(at4.status, HOST_FLASH_CUT_STATUS);
    // The range includes the 64 bytes at 4196 that operation 4 would have cleared, so it also
    // shows that the cut operation left no trace.
    EXPECT_EQ(count(at4.pages, 4096, 2 * 4096, 0xFF), 2 * 4096u) << "the erase reached the flash";
    EXPECT_EQ(count(at4.pages, 0, 64, 0), 64u);
}

TEST(Flash, TornOperationsAreHalfDone) {
    cut_result_t erase = run_cut(2, true);  // the erase sets only the first half of its range
    EXPECT_EQ(erase.status, HOST_FLASH_CUT_STATUS);
    EXPECT_EQ(count(erase.pages, 4096, 4096, 0xFF), 4096u);
    // The erase covers 4096 to 12287 and its torn half ends at 8191, so the zeros programmed at
    // 8192 survive.
    EXPECT_EQ(count(erase.pages, 8192, 64, 0), 64u) << "the second half of the range was not erased";

    cut_result_t program = run_cut(3, true);
    EXPECT_EQ(program.status, HOST_FLASH_CUT_STATUS);
    // Half of the 64 bytes is programmed: 0 to 31 are zero and 32 to 63 stay erased.
    EXPECT_EQ(count(program.pages, 0, 32, 0), 32u);
    EXPECT_EQ(count(program.pages, 32, 32, 0xFF), 32u);
}

}  // namespace
