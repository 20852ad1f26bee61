// The simulated board for unit tests: a temporary state directory with its flash file, the
// console PTYs and the pin socket, and the I/O thread running (set up once per program).
#pragma once

#include <string>

// The state directory of this test program's board.
const std::string &board_state_dir(void);

// Polls `cond` until it holds or `timeout_ms` passes; returns its last value.
template <typename F>
bool wait_until(F cond, int timeout_ms = 2000);

#include <chrono>
#include <thread>

template <typename F>
bool wait_until(F cond, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
