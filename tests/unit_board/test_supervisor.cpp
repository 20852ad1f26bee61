// The supervisor's queues and console: background-callback rules, the boot-output capture,
// cooked output, the console's receive queue (interrupt character, full queue), the tick's
// holds and the interruptible delay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "ports/da14695/common-hal/busio/UART.h"
#include "ports/da14695/os/host/host_uart.h"
#include "ports/da14695/os/uart.h"
#include "py/gc.h"
#include "py/hal.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/tick.h"

namespace {

// Log shared by the callback tests. It outlives each test, so each one clears it before queueing
// anything.
std::vector<int> ran;
background_callback_t cb_a, cb_b, cb_self;

// The data pointer carries a small integer and is never dereferenced, which is why the tests can
// pass values such as (void *)1.
void record(void *data) {
    ran.push_back((int)(intptr_t)data);
}

// Adds its own record again while it is being run, so the queue must already have released the
// record when it calls the function.
void requeue_self(void *data) {
    ran.push_back((int)(intptr_t)data);
    background_callback_add(&cb_self, requeue_self, data);
}

TEST(BackgroundCallbacks, QueuedTwiceRunsOnceInOrder) {
    ran.clear();
    background_callback_add(&cb_a, record, (void *)1);
    background_callback_add(&cb_b, record, (void *)2);
    // Adding a record that is still queued neither duplicates nor moves it: the result is {1, 2},
    // not {1, 2, 1} or {2, 1}.
    background_callback_add(&cb_a, record, (void *)1);
    EXPECT_TRUE(background_callback_queued());
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(background_callback_queued());
    background_callback_run_all();
    EXPECT_EQ(ran.size(), 2u);
}

TEST(BackgroundCallbacks, RequeueingItselfRunsInTheNextRun) {
    ran.clear();
    background_callback_add(&cb_self, requeue_self, (void *)7);
    // One run handles only what was queued when it began. If it also took records added meanwhile,
    // this callback would keep it from ever returning.
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{7}));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{7, 7}));
    background_callback_reset();  // a static record with static data stays queued
    EXPECT_TRUE(background_callback_queued());
    // The record is still queued, so changing its function in place lets the next run finish
    // without requeueing and leaves the queue empty for the next test.
    cb_self.fun = record;
    background_callback_run_all();
    EXPECT_FALSE(background_callback_queued());
}

TEST(BackgroundCallbacks, PreventedRunsWaitAndResetDropsHeapRecords) {
    ran.clear();
    background_callback_prevent();
    background_callback_add(&cb_a, record, (void *)1);
    // While runs are prevented this call returns without running or losing the record; the same
    // call after the matching allow runs it.
    background_callback_run_all();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(background_callback_pending());
    background_callback_allow();
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{1}));

    static uint8_t heap[16 * 1024];
    gc_init(heap, heap + sizeof(heap));
    void *on_heap = gc_alloc(16, 0);
    ASSERT_NE(on_heap, nullptr);
    // The record itself is static here; only its data pointer lies inside the range given to
    // gc_init, and that alone is enough for the reset to drop it. The value 2 in cb_b lies outside
    // that range, so cb_b survives.
    background_callback_add(&cb_a, record, on_heap);
    background_callback_add(&cb_b, record, (void *)2);
    background_callback_reset();
    ran.clear();
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<int>{2})) << "the record whose data is on the heap was dropped";
    gc_deinit();
}

TEST(Console, BootOutputCaptureIsTruncatedAt486Bytes) {
    vstr_t text;
    // Larger than the 512 bytes expected at the end, so the cut comes from the capture's own limit
    // and not from a full buffer.
    static char storage[600];
    vstr_init_fixed_buf(&text, sizeof(storage), storage);
    boot_output = &text;
    std::string first(480, 'a');
    ko_hal_stdout_tx_strn(first.data(), first.size());
    EXPECT_EQ(boot_output, &text);
    // Only six of these ten bytes fit: 480 + 6 = 486, and the 26-byte notice brings the total to
    // 512. Reaching the limit also clears boot_output, so the later write leaves the text alone.
    ko_hal_stdout_tx_strn("0123456789", 10);
    EXPECT_EQ(boot_output, nullptr) << "the capture ends";
    std::string got(text.buf, text.len);
    EXPECT_EQ(got, first + "012345" + "[truncated due to length]\n");
    EXPECT_EQ(got.size(), 512u);
    ko_hal_stdout_tx_strn("more", 4);
    EXPECT_EQ(text.len, 512u);
}

TEST(Console, CookedOutputEndsLinesWithCarriageReturns) {
    // Each string in writes is a separate call. A carriage return is added only before a newline
    // that does not already follow one, even when the pair is split between calls.
    struct {
        std::vector<std::string> writes;
        std::string expected;
    } cases[] = {
        {{"a\nb\n"}, "a\r\nb\r\n"},
        {{"a\r\nb"}, "a\r\nb"},
        {{"\n\n"}, "\r\n\r\n"},
        {{"x\r", "\ny"}, "x\r\ny"},  // a line end split over two writes
        {{"", "z"}, "z"},
    };
    for (const auto &c : cases) {
        vstr_t text;
        static char storage[64];
        vstr_init_fixed_buf(&text, sizeof(storage), storage);
        // The cooked writer remembers the last character across calls, so a preceding "\r" would
        // suppress the first "\r" expected by a case starting with "\n". This runs before the
        // capture is set, so it stays out of the text.
        ko_hal_stdout_tx_strn_cooked("\n", 1);  // start from a clean line
        boot_output = &text;
        for (const std::string &w : c.writes) {
            ko_hal_stdout_tx_strn_cooked(w.data(), w.size());
        }
        // These short outputs never reach the truncation limit, so the capture must be detached by
        // hand before text goes out of scope.
        boot_output = nullptr;
        EXPECT_EQ(std::string(text.buf, text.len), c.expected);
    }
}

// The console's serial object on the console function's PTY, as the firmware builds it.
class ConsoleSerial : public ::testing::Test {
   protected:
    // Runs once for the whole suite, so the tests share one serial object and one host descriptor.
    // The device is registered and exported before the serial object is built on it, and the host
    // side is opened last.
    static void SetUpTestSuite() {
        ASSERT_TRUE(host_cdc_register(0));
        host_cdc_set_exported(0, true);
        common_hal_busio_uart_construct_from_device(&serial_, device_get_binding("cdc_acm_uart0"), sizeof(buffer_),
                                                    buffer_);
        std::string link = board_state_dir() + "/console";
        host_fd_ = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(host_fd_, 0);
    }
    static void TearDownTestSuite() {
        close(host_fd_);
    }
    // Removes what the previous test left behind: unread bytes and an armed interrupt character,
    // where -1 means none.
    void SetUp() override {
        common_hal_busio_uart_clear_rx_buffer(&serial_);
        ko_hal_set_interrupt_char(-1);
    }
    void host_write(const std::string &s) {
        ASSERT_EQ(write(host_fd_, s.data(), s.size()), (ssize_t)s.size());
    }
    static busio_uart_obj_t serial_;
    // Backs the receive queue, so its size sets the 128-byte limit the full-queue tests count on.
    static uint8_t buffer_[128];
    static int host_fd_;
};

busio_uart_obj_t ConsoleSerial::serial_;
uint8_t ConsoleSerial::buffer_[128];
int ConsoleSerial::host_fd_;

TEST_F(ConsoleSerial, BytesFromTheHostAreQueuedAndRead) {
    host_write("hello");
    ASSERT_TRUE(wait_until([] { return common_hal_busio_uart_rx_characters_available(&serial_) == 5; }));
    uint8_t buf[8];
    int errcode;
    EXPECT_EQ(common_hal_busio_uart_read(&serial_, buf, 5, &errcode), 5u);
    EXPECT_EQ(std::string((char *)buf, 5), "hello");
    common_hal_busio_uart_set_timeout(&serial_, 0.02f);
    EXPECT_EQ(common_hal_busio_uart_read(&serial_, buf, 1, &errcode), 0u) << "nothing came in time";
    common_hal_busio_uart_set_timeout(&serial_, -1);
    EXPECT_EQ(common_hal_busio_uart_get_timeout(&serial_), -1);
    // 10 us is a tenth of a tick, so plain truncation would give 0.
    common_hal_busio_uart_set_timeout(&serial_, 0.00001f);
    EXPECT_EQ(serial_.timeout.ticks, 1) << "rounded up to one 100 us tick";
    common_hal_busio_uart_set_timeout(&serial_, -1);
}

TEST_F(ConsoleSerial, AFullQueueDropsUntilARead) {
    host_write(std::string(200, 'q'));
    ASSERT_TRUE(wait_until([] { return common_hal_busio_uart_rx_characters_available(&serial_) == 128; }));
    // Gives the other 72 bytes time to arrive, so a count still at 128 shows they were dropped and
    // not merely late.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&serial_), 128u);
    EXPECT_TRUE(serial_.rx_paused);
    host_write("r");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint8_t c;
    int errcode;
    // Taking one byte leaves 127 and ends the pause, so the "s" sent next fills the queue to 128
    // again.
    ASSERT_EQ(common_hal_busio_uart_read(&serial_, &c, 1, &errcode), 1u);
    EXPECT_FALSE(serial_.rx_paused);
    host_write("s");
    ASSERT_TRUE(wait_until([] { return common_hal_busio_uart_rx_characters_available(&serial_) == 128; }));
    uint8_t rest[128];
    common_hal_busio_uart_read(&serial_, rest, 128, &errcode);
    // The 127 remaining q's occupy indexes 0 to 126. Had the "r" sent during the pause been kept,
    // it would stand at 127 in place of "s".
    EXPECT_EQ(rest[126], 'q');
    EXPECT_EQ(rest[127], 's') << "bytes after the read are queued again";
}

TEST_F(ConsoleSerial, TheInterruptCharacterEmptiesTheQueue) {
    // The literal is split because a hex escape would otherwise swallow the letters a and b as
    // further digits.
    host_write("\x03" "ab");
    ASSERT_TRUE(wait_until([] { return common_hal_busio_uart_rx_characters_available(&serial_) == 3; }))
        << "unarmed, Ctrl-C is an ordinary byte";
    common_hal_busio_uart_clear_rx_buffer(&serial_);
    ko_hal_set_interrupt_char(3);
    // Two bytes more than the queue holds, so reception is paused before the interrupt character
    // is sent.
    host_write(std::string(130, 'x'));
    ASSERT_TRUE(wait_until([] { return serial_.rx_paused; }));
    // The interrupt character has to be noticed even while reception is paused. It empties the
    // queue without being stored itself, which leaves "z" as the only byte.
    host_write("\x03" "z");
    ASSERT_TRUE(wait_until([] { return common_hal_busio_uart_rx_characters_available(&serial_) == 1; }))
        << "the queue was emptied and reception resumed";
    uint8_t c;
    int errcode;
    common_hal_busio_uart_read(&serial_, &c, 1, &errcode);
    EXPECT_EQ(c, 'z');
}

TEST_F(ConsoleSerial, OutputReachesTheHost) {
    // Output is dropped until the board has seen the client (within 50 ms of its opening).
    int errcode;
    std::string got;
    // Without this the read below would block whenever the output had been dropped, and the write
    // would never be retried.
    fcntl(host_fd_, F_SETFL, O_NONBLOCK);
    // Each attempt writes again, and got collects partial reads across attempts. Repeated copies
    // do no harm because one complete line is enough.
    ASSERT_TRUE(wait_until([&] {
        common_hal_busio_uart_write(&serial_, (const uint8_t *)"out\r\n", 5, &errcode);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char buf[64];
        ssize_t n = read(host_fd_, buf, sizeof(buf));
        if (n > 0) {
            got.append(buf, (size_t)n);
        }
        return got.find("out\r\n") != std::string::npos;
    }));
}

TEST(Tick, HoldsRunTheBackgroundTick) {
    EXPECT_EQ(supervisor_tick_holds(), 0u);
    uint64_t before = supervisor_last_finished_tick();
    supervisor_enable_tick();
    // Holds are counted, so two enables need two disables before the count returns to zero.
    supervisor_enable_tick();
    EXPECT_EQ(supervisor_tick_holds(), 2u);
    // The delay runs background work, so the tick's work happens meanwhile.
    ko_hal_delay_ms(20);
    EXPECT_GT(supervisor_last_finished_tick(), before);
    supervisor_disable_tick();
    supervisor_disable_tick();
    // The count stays at zero here; wrapping below it would leave a huge number of holds.
    supervisor_disable_tick();  // an extra release changes nothing
    EXPECT_EQ(supervisor_tick_holds(), 0u);
}

TEST(Tick, DelayWaitsItsTime) {
    uint64_t start = supervisor_ticks_ms64();
    ko_hal_delay_ms(50);
    uint64_t waited = supervisor_ticks_ms64() - start;
    // One millisecond of slack covers rounding in the millisecond clock; the upper bound is loose
    // so that a busy host does not fail the test.
    EXPECT_GE(waited, 49u);
    EXPECT_LT(waited, 1000u);
    uint8_t sub = 0;
    uint64_t raw = port_get_raw_ticks(&sub);
    EXPECT_LT(sub, 32);
    // Raw ticks run at 1024 per second, so 2048 of them are 2000 ms. The tolerance covers rounding
    // and the time between the two clock reads.
    EXPECT_NEAR((double)raw * 1000 / 1024, (double)supervisor_ticks_ms64(), 2.0);
}

}  // namespace
