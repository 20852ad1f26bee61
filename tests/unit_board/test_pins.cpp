// The pin bank: levels from direction, drive, pull and the outside; edge callbacks; and the
// pin protocol on pins.sock, including requests it must refuse without harm.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "board_fixture.h"
#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/host/host_pins.h"
#include "ports/da14695/os/kernel.h"

namespace {

// Hands one request line straight to the handler, without the socket. The length goes along, so
// the line needs no terminator. The watch flag is not looked at, so "watch" here only tests the
// answer.
std::string answer(const std::string &line) {
    char buf[128];
    bool watch;
    host_pins_handle_line(line.data(), line.size(), buf, sizeof(buf), &watch);
    return buf;
}

const struct device *port0() {
    return device_get_binding("gpio@50020a00");
}

const struct device *port1() {
    return device_get_binding("gpio@50020a04");
}

// Gives each test a reset bank with no pin driven from outside, as the pins are shared by the
// whole program.
class Pins : public ::testing::Test {
   protected:
    void SetUp() override {
        host_pins_reset();
        for (int i = 0; i < HOST_PIN_COUNT; ++i) {
            host_pin_set_external(i, -1);
        }
    }
};

TEST_F(Pins, RequestsAndAnswers) {
    struct {
        // P1_11 is the last pin of its port; P1_12 and P0_32 are one past the end of theirs. Names
        // are case-sensitive: "LED" is known and "led" is not.
        const char *request;
        const char *answer;
    } cases[] = {
        {"get P0_00", "P0_00 0 in none"},
        {"get USER_K1", "P0_06 1 in none"},  // the button's pull-up on the board
        {"get LED", "P1_01 0 in none"},
        {"get P1_11", "P1_11 0 in none"},
        {"get P1_12", "error unknown pin"},
        {"get P0_32", "error unknown pin"},
        {"get led", "error unknown pin"},
        {"set P0_03 1", "ok"},
        {"get P0_03", "P0_03 1 in none"},
        {"set P0_03 z", "ok"},
        {"get P0_03", "P0_03 0 in none"},
        {"set P0_03 2", "error level must be 0, 1 or z"},
        {"set P0_03", "error unknown request (get NAME, set NAME 0|1|z, watch)"},
        {"get P0_03 extra", "error unknown request (get NAME, set NAME 0|1|z, watch)"},
        {"", "error unknown request (get NAME, set NAME 0|1|z, watch)"},
        {"reboot", "error unknown request (get NAME, set NAME 0|1|z, watch)"},
        {"get \x01\xff", "error control character in request"},
        {"  get   P0_04  \r", "P0_04 0 in none"},
        {"watch", "ok"},
    };
    // The cases share the bank and run in order: "set P0_03 1" makes the next get show 1, and "z"
    // lets go of the line so that the get after it shows 0.
    for (const auto &c : cases) {
        EXPECT_EQ(answer(c.request), c.answer) << "request: " << c.request;
    }
}

TEST_F(Pins, LevelsFollowDirectionDriveAndPull) {
    const struct device *p0 = port0();
    ASSERT_TRUE(device_is_ready(p0));
    ASSERT_EQ(gpio_pin_configure(p0, 4, GPIO_INPUT | GPIO_PULL_UP), 0);
    EXPECT_EQ(answer("get P0_04"), "P0_04 1 in up");
    host_pin_set_external(4, 0);
    EXPECT_EQ(gpio_pin_get_raw(p0, 4), 0) << "the outside overrides a pull";
    // The outside still drives 0 here, and the push-pull output shows 1 all the same.
    ASSERT_EQ(gpio_pin_configure(p0, 4, GPIO_OUTPUT_HIGH), 0);
    EXPECT_EQ(answer("get P0_04"), "P0_04 1 out none") << "a push-pull output shows its drive";
    // Gives no initial level, so the output keeps the high from the step before, which for open
    // drain means released. The outside's 0 is what is read.
    ASSERT_EQ(gpio_pin_configure(p0, 4, GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP), 0);
    EXPECT_EQ(gpio_pin_get_raw(p0, 4), 0) << "a released open-drain output reads the outside";
    host_pin_set_external(4, -1);
    // With the outside gone, the internal pull-up lifts the released line. Writing 0 then pulls it
    // down against that pull.
    EXPECT_EQ(gpio_pin_get_raw(p0, 4), 1);
    EXPECT_EQ(gpio_pin_set_raw(p0, 4, 0), 0);
    EXPECT_EQ(gpio_pin_get_raw(p0, 4), 0);
    // Active on an active-low pin is a low line, so the raw reading is 0 and the logical one is 1.
    ASSERT_EQ(gpio_pin_configure(p0, 5, GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(gpio_pin_get_raw(p0, 5), 0);
    EXPECT_EQ(gpio_pin_get(p0, 5), 1);
    // Pins past the end of a port (32 on port 0, 12 on port 1) are -OS_EINVAL, and a device that
    // is not a GPIO port is -OS_ENODEV.
    EXPECT_EQ(gpio_pin_configure(p0, 32, GPIO_INPUT), -OS_EINVAL);
    EXPECT_EQ(gpio_pin_configure(port1(), 12, GPIO_INPUT), -OS_EINVAL);
    EXPECT_EQ(gpio_pin_configure(device_get_binding("uart@50020000"), 0, GPIO_INPUT), -OS_ENODEV);
}

// Written by the edge callback in an interrupt context and read by the test thread, hence atomic.
std::atomic<int> edges;
std::atomic<uint32_t> edge_pins;
std::atomic<bool> edge_in_isr;

void on_edge(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins) {
    (void)port;
    (void)cb;
    edges++;
    edge_pins = pins;
    edge_in_isr = k_is_in_isr();
}

TEST_F(Pins, EdgeInterruptsCallCallbacks) {
    const struct device *p0 = port0();
    struct gpio_callback cb;
    gpio_init_callback(&cb, on_edge, GPIO_BIT(7));
    ASSERT_EQ(gpio_add_callback(p0, &cb), 0);
    // The pull-up puts the line high before the interrupt is enabled, so the first outside 0 is a
    // real falling edge.
    ASSERT_EQ(gpio_pin_configure(p0, 7, GPIO_INPUT | GPIO_PULL_UP), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(p0, 7, GPIO_INT_EDGE_FALLING), 0);
    edges = 0;
    EXPECT_EQ(answer("set P0_07 0"), "ok");
    // The callback does not run inside the set request, so the count is polled.
    EXPECT_TRUE(wait_until([] { return edges.load() == 1; }));
    EXPECT_EQ(edge_pins.load(), GPIO_BIT(7));
    EXPECT_TRUE(edge_in_isr.load());
    EXPECT_EQ(answer("set P0_07 1"), "ok");  // rising: not asked for
    ASSERT_EQ(gpio_pin_interrupt_configure(p0, 7, GPIO_INT_EDGE_BOTH), 0);
    EXPECT_EQ(answer("set P0_07 0"), "ok");
    // Waits for exactly 2: had the rising edge above been counted as well, the total would go past
    // it.
    EXPECT_TRUE(wait_until([] { return edges.load() == 2; }));
    // (Edges of one pin that come before the callback runs are reported once, as one
    // interrupt flag.)
    EXPECT_EQ(answer("set P0_07 1"), "ok");
    EXPECT_TRUE(wait_until([] { return edges.load() == 3; }));
    EXPECT_EQ(gpio_remove_callback(p0, &cb), 0);
    EXPECT_EQ(gpio_remove_callback(p0, &cb), -OS_EINVAL);
    EXPECT_EQ(answer("set P0_07 0"), "ok");
    // The interrupt is still configured for both edges, so only the removal keeps the count at 3.
    // The pause leaves time for a late call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(edges.load(), 3);
    EXPECT_EQ(gpio_pin_interrupt_configure(p0, 7, GPIO_INT_ENABLE | GPIO_INT_HIGH_1), -OS_ENOTSUP);
}

// A client of pins.sock reading whole lines with a time limit.
class Client {
   public:
    // Does not fail by itself: the result of the connect is kept for connected(), so the test can
    // assert on it.
    Client() {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::string path = board_state_dir() + "/pins.sock";
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        connected_ = connect(fd_, (struct sockaddr *)&addr, sizeof(addr)) == 0;
    }
    ~Client() { close(fd_); }
    bool connected() const { return connected_; }
    void send_bytes(const std::string &data) {
        size_t done = 0;
        while (done < data.size()) {
            // send may take only part of the data, so the loop goes on from what was accepted.
            // With MSG_NOSIGNAL a closed peer gives an error here and not a SIGPIPE that would end
            // the test program.
            ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += (size_t)n;
        }
    }
    // The next line without its newline, or "<timeout>".
    std::string line(int timeout_ms = 2000) {
        for (;;) {
            // Looks into the buffer before reading, as one recv can bring several answers: after
            // "ok\nP0_06 0 in none\n" the second call returns without touching the socket.
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            // The limit applies to each wait for more bytes, not to the whole line.
            if (poll(&p, 1, timeout_ms) <= 0) {
                return "<timeout>";
            }
            char chunk[512];
            ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
            if (n <= 0) {
                // The server has closed the connection or the read failed. Any partial line stays
                // in the buffer.
                return "<closed>";
            }
            buf_.append(chunk, (size_t)n);
        }
    }

   private:
    int fd_;
    bool connected_;
    std::string buf_;
};

TEST_F(Pins, SocketAnswersEveryLineAndSurvivesBadInput) {
    Client c;
    ASSERT_TRUE(c.connected());
    // Three requests in a single send must come back as three answers in the same order.
    c.send_bytes("get LED\nset USER_K1 0\nget USER_K1\n");
    EXPECT_EQ(c.line(), "P1_01 0 in none");
    EXPECT_EQ(c.line(), "ok");
    EXPECT_EQ(c.line(), "P0_06 0 in none");
    static const char garbage[] = "\x00\x01\x02\xfe\xff garbage\n";
    // The garbage begins with a zero byte, so the string is built with an explicit length; the - 1
    // drops only the literal's own terminator.
    c.send_bytes(std::string(garbage, sizeof(garbage) - 1));
    // rfind from position 0 matches only at the start, so this checks the prefix whatever the
    // message is.
    EXPECT_EQ(c.line().rfind("error ", 0), 0u);
    c.send_bytes(std::string(1 << 20, 'x') + "\n");  // a 1 MB line
    EXPECT_EQ(c.line(5000), "error request too long");
    c.send_bytes("get P0_06\n");
    EXPECT_EQ(c.line(), "P0_06 0 in none") << "the server still answers after the bad lines";
    Client second;
    second.send_bytes("set USER_K1 z\n");
    EXPECT_EQ(second.line(), "ok");
}

TEST_F(Pins, WatchStreamsTheFirmwaresChanges) {
    Client w;
    w.send_bytes("watch\n");
    // The "ok" is awaited before any pin changes, so the watch is in force when the first change
    // is made.
    ASSERT_EQ(w.line(), "ok");
    const struct device *p1 = port1();
    ASSERT_EQ(gpio_pin_configure(p1, 1, GPIO_OUTPUT_HIGH), 0);
    EXPECT_EQ(w.line(), "P1_01 1 out none");
    // The next line read must already be the change to 0, so an extra line for this repeated level
    // would fail the check after it.
    ASSERT_EQ(gpio_pin_set_raw(p1, 1, 1), 0);  // no change, no line
    ASSERT_EQ(gpio_pin_set_raw(p1, 1, 0), 0);
    EXPECT_EQ(w.line(), "P1_01 0 out none");
    Client other;
    other.send_bytes("set P0_09 1\n");  // the outside's changes are not streamed
    EXPECT_EQ(other.line(), "ok");
    // The other client already has its "ok", so the change was made, and 200 ms of silence shows
    // that the watcher was not told.
    EXPECT_EQ(w.line(200), "<timeout>");
}

}  // namespace
