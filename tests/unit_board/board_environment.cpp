// Sets the simulated board up once for the board's unit tests (see board_fixture.h).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "board_fixture.h"
#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/host_flash.h"
#include "ports/da14695/os/host/host_io.h"
#include "ports/da14695/os/host/host_kernel.h"
#include "ports/da14695/os/host/host_pins.h"
#include "ports/da14695/os/host/host_uart.h"
#include "supervisor/port.h"

// Brings the simulated board up before the first test and removes its endpoints and temporary
// directory after the last. The directory name is kept at file scope because the tests read it
// through board_state_dir and the host board holds a pointer into it.
static std::string state_dir;

const std::string &board_state_dir(void) {
    return state_dir;
}

namespace {

class BoardEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/fernwick-unit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        state_dir = tmpl;
        // The pointer stays valid only while state_dir is left unchanged, so the string is
        // assigned first and not modified afterwards.
        host_board.state_dir = state_dir.c_str();
        host_board.stdio = false;
        host_kernel_adopt_main_thread();
        port_init();
        ASSERT_TRUE(host_flash_setup((state_dir + "/flash.bin").c_str()));
        ASSERT_TRUE(host_uart_setup());
        ASSERT_TRUE(host_pins_setup());
        host_io_start();
    }
    void TearDown() override {
        host_cdc_remove_endpoints();
        host_pins_remove_endpoint();
        std::string cmd = "rm -rf '" + state_dir + "'";
        if (system(cmd.c_str()) != 0) {
            // Leaving a temporary directory behind is harmless.
        }
    }
};

const ::testing::Environment *const board_env = ::testing::AddGlobalTestEnvironment(new BoardEnvironment);

}  // namespace
