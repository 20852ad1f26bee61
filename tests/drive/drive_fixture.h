// The internal drive's tests run each case in a child process of its own, over a flash file
// of its own: the drive's state is set up once per process (as once per start on the board),
// and a power cut ends the process that suffers it. The test process itself never touches
// the drive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A temporary directory for one test, removed with it.
struct scratch_dir_t {
    std::string path;
    scratch_dir_t();
    ~scratch_dir_t();
    std::string file(const char *name) const { return path + "/" + name; }
};

// Options of a child: a power cut at the Nth flash operation (0: none), torn or not.
struct child_options_t {
    uint32_t cut_at = 0;
    bool torn = false;
};

// Runs `body` in a child process on the flash file `flash` (created erased if missing),
// with the board's kernel, tick and outer heap set up and the drive not yet started. The
// child's failed expectations make it exit 1. Returns the exit status (75 after a power cut),
// or -1 if it died otherwise.
int run_board_child(const std::string &flash, const child_options_t &options, const std::function<void()> &body);

// run_board_child on a new flash file with the drive started (supervisor_flash_init);
// expects the child to succeed.
void run_in_drive_child(const std::function<void()> &body);

// A 512-byte block of pseudo-random bytes, the same for the same seed.
std::vector<uint8_t> test_block(uint32_t seed);

// The whole flash area file.
std::vector<uint8_t> read_file(const std::string &path);

// Runs a shell command; its exit status, with standard output and error in *out.
int run_command(const std::string &cmd, std::string *out);
