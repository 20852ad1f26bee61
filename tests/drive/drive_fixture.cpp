// Child processes over a flash file of their own (see drive_fixture.h).
#include "tests/drive/drive_fixture.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/host_flash.h"
#include "ports/da14695/os/host/host_kernel.h"
#include "py/port_heap.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"

// mkdtemp fills in the X's in place, so the template must be a writable array. If it fails, path
// stays empty and the destructor removes nothing.
scratch_dir_t::scratch_dir_t() {
    char tmpl[] = "/tmp/fernwick-drive-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
        path = tmpl;
    }
}

scratch_dir_t::~scratch_dir_t() {
    if (!path.empty()) {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {
            // A temporary directory left behind is harmless.
        }
    }
}

int run_board_child(const std::string &flash, const child_options_t &options, const std::function<void()> &body) {
    // Output still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // The child inherits the environment, so a run without a cut has to clear the variable;
        // changes made here never reach the parent.
        if (options.cut_at != 0) {
            setenv("FERNWICK_FLASH_CUT", std::to_string(options.cut_at).c_str(), 1);
        } else {
            unsetenv("FERNWICK_FLASH_CUT");
        }
        setenv("FERNWICK_FLASH_TORN", options.torn ? "1" : "0", 1);
        // Static, because state_dir keeps only a pointer into this string. "/tmp/x/flash.bin"
        // gives "/tmp/x".
        static std::string dir;
        dir = flash.substr(0, flash.rfind('/'));
        host_board.state_dir = dir.c_str();
        host_board.stdio = false;
        host_kernel_adopt_main_thread();
        port_init();
        port_heap_init();
        // Status 2 tells a failed setup from failed expectations, which give 1.
        if (!host_flash_setup(flash.c_str())) {
            _exit(2);
        }
        body();
        fflush(stdout);
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // hence the explicit flush before it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The body changes only the child's copy of captured variables. The directory outlives the child
// because run_board_child waits for it.
void run_in_drive_child(const std::function<void()> &body) {
    scratch_dir_t dir;
    ASSERT_EQ(run_board_child(dir.file("flash.bin"), {}, [&] {
                  supervisor_flash_init();
                  body();
              }),
              0);
}

std::vector<uint8_t> test_block(uint32_t seed) {
    std::vector<uint8_t> b(FILESYSTEM_BLOCK_SIZE);
    std::mt19937 rng(seed);
    for (auto &x : b) {
        x = (uint8_t)rng();
    }
    return b;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_command(const std::string &cmd, std::string *out) {
    out->clear();
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char buf[512];
    size_t n;
    // Reads to end of file before pclose, so a command with much output cannot block on a full
    // pipe.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out->append(buf, n);
    }
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
