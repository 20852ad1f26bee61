// Power cuts against the internal drive. A cut ends the child process at a chosen flash
// operation (the simulation's FERNWICK_FLASH_CUT, torn or not); a second child then starts
// the drive as the board would (completing an interrupted page rewrite) and checks it.
//
// - A sweep over every operation of one page rewrite: the page afterwards holds either its
//   old or its new image, whole, never a mix or an erased page.
// - A campaign of cuts at random operations while files are written, appended, deleted and
//   flushed: the drive always mounts, fsck.fat finds nothing worse than lost clusters, and
//   every file last changed before the last completed flush reads back intact.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "ports/da14695/os/host/host_flash.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "tests/drive/drive_fixture.h"

namespace {

const uint32_t BS = FILESYSTEM_BLOCK_SIZE;
const int CUT_STATUS = HOST_FLASH_CUT_STATUS;

void copy_file(const std::string &from, const std::string &to) {
    std::string out;
    ASSERT_EQ(run_command("cp '" + from + "' '" + to + "'", &out), 0) << out;
}

// ---------------------------------------------------------------------------
// One page rewrite, cut at each of its operations.

const uint32_t SWEEP_FIRST = 1 + 9 * 8;  // disk block of the first block of flash page 9

void sweep(bool ram_cache) {
    scratch_dir_t dir;
    std::string base = dir.file("base.bin"), work = dir.file("flash.bin");
    uint32_t ops = 0;
    // The page's old image, then the number of operations that writing two of its blocks
    // and flushing takes.
    ASSERT_EQ(run_board_child(base, {}, [] {
                  supervisor_flash_init();
                  for (uint32_t i = 0; i < 8; ++i) {
                      std::vector<uint8_t> b = test_block(i);
                      ASSERT_EQ(flash_write_blocks(KO_OBJ_NULL, b.data(), SWEEP_FIRST + i, 1), 0);
                  }
                  supervisor_flash_flush();
              }),
              0);
    int counter[2];
    ASSERT_EQ(pipe(counter), 0);
    auto rewrite = [&] {
        supervisor_flash_init();
        supervisor_flash_set_ram_cache_enabled(ram_cache);
        uint32_t start = host_flash_operation_count();
        for (uint32_t i : {2u, 5u}) {
            std::vector<uint8_t> b = test_block(100 + i);
            ASSERT_EQ(flash_write_blocks(KO_OBJ_NULL, b.data(), SWEEP_FIRST + i, 1), 0);
        }
        supervisor_flash_flush();
        uint32_t n = host_flash_operation_count() - start;
        ASSERT_EQ(write(counter[1], &n, sizeof(n)), (ssize_t)sizeof(n));
    };
    copy_file(base, work);
    ASSERT_EQ(run_board_child(work, {}, rewrite), 0);
    ASSERT_EQ(read(counter[0], &ops, sizeof(ops)), (ssize_t)sizeof(ops));
    close(counter[0]);
    close(counter[1]);
    ASSERT_GT(ops, 10u) << "a rewrite is several operations";

    for (int torn = 0; torn < 2; ++torn) {
        for (uint32_t cut = 1; cut <= ops; ++cut) {
            SCOPED_TRACE(std::string(torn ? "torn " : "") + "cut at operation " + std::to_string(cut));
            copy_file(base, work);
            ASSERT_EQ(pipe(counter), 0);
            EXPECT_EQ(run_board_child(work, {cut, torn != 0}, rewrite), CUT_STATUS);
            close(counter[0]);
            close(counter[1]);
            // Started again, the page is all old or all new; and it stays so at the next start.
            for (int start = 0; start < 2; ++start) {
                EXPECT_EQ(run_board_child(work, {}, [] {
                              supervisor_flash_init();
                              int old_blocks = 0, new_blocks = 0;
                              for (uint32_t i = 0; i < 8; ++i) {
                                  std::vector<uint8_t> b(BS);
                                  ASSERT_EQ(flash_read_blocks(KO_OBJ_NULL, b.data(), SWEEP_FIRST + i, 1), 0);
                                  bool changed = i == 2 || i == 5;
                                  old_blocks += b == test_block(i);
                                  new_blocks += b == test_block(changed ? 100 + i : i);
                              }
                              EXPECT_TRUE(old_blocks == 8 || new_blocks == 8)
                                  << old_blocks << " old and " << new_blocks << " new blocks";
                          }),
                          0);
            }
        }
    }
}

TEST(DrivePowerCut, EveryOperationOfAPageRewrite) {
    sweep(true);
}

TEST(DrivePowerCut, EveryOperationOfAScratchPageRewrite) {
    sweep(false);
}

// ---------------------------------------------------------------------------
// The campaign.

const char *const files[] = {"/a.txt", "/b.bin", "/sub/c.txt", "/sub/d.dat", "/e.log", "/sub/deeper/f.py"};
const int n_files = sizeof(files) / sizeof(files[0]);

enum { WRITE, APPEND, DELETE };

struct step_t {
    int kind;
    int file;
    uint32_t size;
    bool flush_after;
};

std::vector<step_t> workload(uint32_t seed, int n_steps) {
    std::mt19937 rng(seed);
    std::vector<step_t> steps;
    for (int i = 0; i < n_steps; ++i) {
        step_t s;
        uint32_t r = rng() % 10;
        s.kind = r < 6 ? WRITE : r < 9 ? APPEND : DELETE;
        s.file = (int)(rng() % n_files);
        // Mostly small files, sometimes several clusters' worth.
        s.size = rng() % 4 == 0 ? rng() % 9000 : rng() % 700;
        s.flush_after = rng() % 3 == 0;
        steps.push_back(s);
    }
    return steps;
}

std::string data_of(int step, uint32_t size) {
    std::string d(size, 0);
    std::mt19937 rng(0x9E3779B9u * (uint32_t)(step + 1));
    for (auto &c : d) {
        c = (char)('a' + rng() % 26);
    }
    return d;
}

// The files after the first `n` steps (absent ones are missing from the map's use: `present`).
struct model_t {
    std::string content[n_files];
    bool present[n_files] = {};
};

model_t model_after(const std::vector<step_t> &steps, int n) {
    model_t m;
    for (int i = 0; i < n; ++i) {
        const step_t &s = steps[i];
        if (s.kind == DELETE) {
            m.present[s.file] = false;
            m.content[s.file].clear();
        } else if (s.kind == APPEND && m.present[s.file]) {
            m.content[s.file] += data_of(i, s.size);
        } else {
            m.present[s.file] = true;
            m.content[s.file] = data_of(i, s.size);
        }
    }
    return m;
}

void run_step(FATFS *fs, const std::vector<step_t> &steps, int i) {
    const step_t &s = steps[i];
    const char *path = files[s.file];
    if (s.kind == DELETE) {
        FRESULT res = f_unlink(fs, path);
        ASSERT_TRUE(res == FR_OK || res == FR_NO_FILE) << path << " " << res;
        return;
    }
    FIL f;
    FILINFO info;
    bool exists = f_stat(fs, path, &info) == FR_OK;
    uint8_t mode = FA_WRITE | (s.kind == APPEND && exists ? FA_OPEN_APPEND : FA_CREATE_ALWAYS);
    ASSERT_EQ(f_open(fs, &f, path, mode), FR_OK) << path;
    std::string d = data_of(i, s.size);
    uint32_t written = 0;
    ASSERT_EQ(f_write(&f, d.data(), (uint32_t)d.size(), &written), FR_OK);
    ASSERT_EQ(written, d.size());
    ASSERT_EQ(f_close(&f), FR_OK);
}

// The workload on the drive; after each completed flush the index of the step it followed
// goes to `report` (so the parent knows what reached the flash for certain).
void run_workload(const std::vector<step_t> &steps, int report, bool ram_cache) {
    supervisor_flash_set_ram_cache_enabled(ram_cache);
    ASSERT_TRUE(filesystem_init(false, false));
    FATFS *fs = &filesystem_fernwick()->fatfs;
    for (int i = 0; i < (int)steps.size(); ++i) {
        run_step(fs, steps, i);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        if (steps[i].flush_after) {
            filesystem_flush();
            int32_t done = i + 1;
            ASSERT_EQ(write(report, &done, sizeof(done)), (ssize_t)sizeof(done));
        }
    }
    filesystem_flush();
    uint32_t ops = host_flash_operation_count();
    int32_t end = -(int32_t)ops;  // the total, marked as such
    ASSERT_EQ(write(report, &end, sizeof(end)), (ssize_t)sizeof(end));
}

// The steps known to have reached the flash (0 when none), and the operation count of a
// complete run (0 when the run was cut).
void read_reports(int fd, int32_t *flushed, uint32_t *total) {
    int32_t v;
    *flushed = 0;
    *total = 0;
    while (read(fd, &v, sizeof(v)) == (ssize_t)sizeof(v)) {
        if (v < 0) {
            *total = (uint32_t)-v;
        } else {
            *flushed = v;
        }
    }
}

// fsck.fat's findings that a cut may leave: clusters no file owns, and clusters a file's
// chain holds beyond its recorded size (allocated and written before the cut, the entry's new
// size not yet): both only space, no data the file had.
bool fsck_acceptable(int status, const std::string &out) {
    if (status == 0) {
        return true;
    }
    if (status != 1) {
        return false;
    }
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        bool harmless = line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos ||
                        line.rfind("Checking for unused clusters.", 0) == 0 ||
                        (line.rfind("Reclaimed ", 0) == 0 && line.find("unused cluster") != std::string::npos) ||
                        line.rfind("Leaving filesystem unchanged.", 0) == 0 || line.empty() ||
                        line.rfind("/", 0) == 0 || line.rfind("  Truncating file to ", 0) == 0 ||
                        (line.rfind("  File size is ", 0) == 0 && line.find("cluster chain length is > ") != std::string::npos);
        if (!harmless) {
            return false;
        }
    }
    return true;
}

// The next start: the drive mounts, every file last changed before the last completed
// flush reads back as it was, and fsck.fat finds nothing worse than lost clusters.
void check_next_start(const std::string &work, const std::vector<step_t> &steps, int32_t flushed) {
    model_t expected = model_after(steps, flushed);
    bool touched_later[n_files] = {};
    for (int i = flushed; i < (int)steps.size(); ++i) {
        touched_later[steps[i].file] = true;
    }
    ASSERT_EQ(run_board_child(work, {}, [&] {
                  supervisor_flash_init();
                  ASSERT_TRUE(filesystem_init(false, false)) << "the drive does not mount";
                  FATFS *fs = &filesystem_fernwick()->fatfs;
                  for (int f = 0; f < n_files; ++f) {
                      if (touched_later[f]) {
                          continue;
                      }
                      FIL fp;
                      FRESULT res = f_open(fs, &fp, files[f], FA_READ);
                      if (!expected.present[f]) {
                          EXPECT_EQ(res, FR_NO_FILE) << files[f] << " was deleted";
                          continue;
                      }
                      ASSERT_EQ(res, FR_OK) << files[f];
                      std::string got(f_size(&fp), 0);
                      uint32_t n_read = 0;
                      EXPECT_EQ(f_read(&fp, got.data(), (uint32_t)got.size(), &n_read), FR_OK);
                      f_close(&fp);
                      EXPECT_TRUE(got == expected.content[f]) << files[f] << " differs: " << got.size() << " bytes, expected "
                                                              << expected.content[f].size() << " flushed " << flushed;
                  }
              }),
              0);
    std::string out;
    int fsck = run_command("/usr/sbin/fsck.fat -n '" + work + "'", &out);
    EXPECT_TRUE(fsck_acceptable(fsck, out)) << out;
}

TEST(DrivePowerCut, RandomCutsWhileFilesChange) {
    const int n_cuts = 200;
    const std::vector<step_t> steps = workload(2027, 60);
    scratch_dir_t dir;
    std::string base = dir.file("base.bin"), work = dir.file("flash.bin");
    ASSERT_EQ(run_board_child(base, {}, [] {
                  supervisor_flash_init();
                  ASSERT_TRUE(filesystem_init(true, false));
                  FATFS *fs = &filesystem_fernwick()->fatfs;
                  ASSERT_EQ(f_mkdir(fs, "/sub"), FR_OK);
                  ASSERT_EQ(f_mkdir(fs, "/sub/deeper"), FR_OK);
                  filesystem_flush();
              }),
              0);

    // A complete run first: it must pass the checks, and it gives the operation count.
    uint32_t total[2] = {0, 0};
    for (int ram = 0; ram < 2; ++ram) {
        copy_file(base, work);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(run_board_child(work, {}, [&] { run_workload(steps, fds[1], ram != 0); }), 0);
        close(fds[1]);
        int32_t flushed;
        read_reports(fds[0], &flushed, &total[ram]);
        close(fds[0]);
        ASSERT_GT(total[ram], 100u);
        check_next_start(work, steps, (int32_t)steps.size());
        ASSERT_FALSE(::testing::Test::HasFailure()) << "the workload without a cut";
    }

    std::mt19937 rng(75);
    for (int n = 0; n < n_cuts; ++n) {
        // One run in four keeps its cached page in the scratch page.
        bool ram_cache = n % 4 != 3;
        child_options_t cut = {1 + rng() % total[ram_cache], rng() % 2 == 0};
        SCOPED_TRACE("cut " + std::to_string(n) + " at operation " + std::to_string(cut.cut_at) +
                     (cut.torn ? " (torn)" : "") + (ram_cache ? "" : " in scratch mode"));
        copy_file(base, work);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
        int status = run_board_child(work, cut, [&] { run_workload(steps, fds[1], ram_cache); });
        close(fds[1]);
        int32_t flushed;
        uint32_t complete;
        read_reports(fds[0], &flushed, &complete);
        close(fds[0]);
        ASSERT_EQ(status, CUT_STATUS);

        check_next_start(work, steps, flushed);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
