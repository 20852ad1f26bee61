// Digital I/O over the pin bank: the native layer's configurations and readings against
// what the bank shows, the status LED as a DigitalInOut, and the control-line helper that
// drivers use (its objects on either heap, its errors).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "board_fixture.h"
#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/host/host_pins.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/port_heap.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port.h"
#include "supervisor/status_led.h"

namespace {

// The pin bank's line for a pin ("P0_27 1 in up").
std::string shown(const char *name) {
    // The buffer's size goes along with it, and the text returned is a copy, so it stays valid
    // after buf is gone.
    char buf[64];
    host_pin_describe(host_pin_lookup(name), buf, sizeof(buf));
    return buf;
}

// Starts each test from a reset bank with nothing driven from outside. The loop passes -1 for
// every pin, since a level left on a line by an earlier test would override the pulls that a later
// one checks.
class DigitalIO : public ::testing::Test {
   protected:
    void SetUp() override {
        host_pins_reset();
        for (int i = 0; i < HOST_PIN_COUNT; ++i) {
            host_pin_set_external(i, -1);
        }
    }
};

TEST_F(DigitalIO, ConfigurationsAndReadings) {
    const int int_pin = host_pin_lookup("INT");
    digitalio_digitalinout_obj_t io = {};
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&io, &pin_P0_27), DIGITALINOUT_OK);
    EXPECT_EQ(io.direction, DIRECTION_INPUT);
    EXPECT_EQ(shown("INT"), "P0_27 0 in none");
    // A step: what the program does, what the outside drives, what the program reads and
    // what the bank shows afterwards.
    struct step {
        const char *what;
        void (*act)(digitalio_digitalinout_obj_t *);
        // 0 or 1 is a level driven onto the line from outside; -1 leaves the line to the pin's own
        // pull or drive.
        int outside;
        bool reads;
        const char *line;
    } steps[] = {
        {"input, nothing on the line", [](digitalio_digitalinout_obj_t *) {}, -1, false, "P0_27 0 in none"},
        {"input, driven high", [](digitalio_digitalinout_obj_t *) {}, 1, true, "P0_27 1 in none"},
        {"pull-up", [](digitalio_digitalinout_obj_t *s) { common_hal_digitalio_digitalinout_set_pull(s, PULL_UP); }, -1,
         true, "P0_27 1 in up"},
        {"pull-up, driven low", [](digitalio_digitalinout_obj_t *) {}, 0, false, "P0_27 0 in up"},
        {"pull-down", [](digitalio_digitalinout_obj_t *s) { common_hal_digitalio_digitalinout_set_pull(s, PULL_DOWN); },
         -1, false, "P0_27 0 in down"},
        {"push-pull high against a low line",
         [](digitalio_digitalinout_obj_t *s) {
             // A push-pull output wins over the outside: this step drives high while the outside
             // is 0, and both the reading and the bank show 1.
             common_hal_digitalio_digitalinout_switch_to_output(s, true, DRIVE_MODE_PUSH_PULL);
         },
         0, true, "P0_27 1 out none"},
        {"push-pull low",
         [](digitalio_digitalinout_obj_t *s) { common_hal_digitalio_digitalinout_set_value(s, false); }, 1, false,
         "P0_27 0 out none"},
        {"open drain released, line pulled up outside",
         [](digitalio_digitalinout_obj_t *s) {
             // With open drain the value true only lets go of the line, so the reading is whatever
             // the outside supplies: 1 in this step and 0 in the next, with the same
             // configuration.
             common_hal_digitalio_digitalinout_switch_to_output(s, true, DRIVE_MODE_OPEN_DRAIN);
         },
         1, true, "P0_27 1 out none"},
        {"open drain released, line held low outside", [](digitalio_digitalinout_obj_t *) {}, 0, false,
         "P0_27 0 out none"},
        {"open drain driving low",
         [](digitalio_digitalinout_obj_t *s) { common_hal_digitalio_digitalinout_set_value(s, false); }, 1, false,
         "P0_27 0 out none"},
        {"back to an input",
         [](digitalio_digitalinout_obj_t *s) { common_hal_digitalio_digitalinout_switch_to_input(s, PULL_NONE); }, 1,
         true, "P0_27 1 in none"},
    };
    // The steps run in order on one object, and each inherits the configuration the step before it
    // left. "pull-up, driven low" has an empty act and relies on the pull-up set just above it, so
    // moving or removing a step changes the ones after it.
    for (const step &s : steps) {
        s.act(&io);
        // The outside level changes after the act, so the configuration is made against the
        // previous step's level and the reading is taken against the new one.
        host_pin_set_external(int_pin, s.outside);
        EXPECT_EQ(common_hal_digitalio_digitalinout_get_value(&io), s.reads) << s.what;
        EXPECT_EQ(shown("INT"), s.line) << s.what;
    }
    common_hal_digitalio_digitalinout_deinit(&io);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(&io));
    common_hal_digitalio_digitalinout_deinit(&io);  // twice is harmless
    // The last step left the line driven to 1 as an input without a pull, and the bank shows just
    // that after the release.
    EXPECT_EQ(shown("INT"), "P0_27 1 in none") << "a released pin keeps its configuration";
}

TEST_F(DigitalIO, SwitchingToOutputStartsAtTheNewValue) {
    digitalio_digitalinout_obj_t io = {};
    ASSERT_EQ(common_hal_digitalio_digitalinout_construct(&io, &pin_P1_01), DIGITALINOUT_OK);
    // Drives high once and goes back to an input, which leaves a 1 in the output register for the
    // switch below to deal with.
    common_hal_digitalio_digitalinout_switch_to_output(&io, true, DRIVE_MODE_PUSH_PULL);
    common_hal_digitalio_digitalinout_switch_to_input(&io, PULL_NONE);
    // The output register still holds the old high level: switching to a low output must
    // not drive it, even for a moment. A firmware edge callback on the pin would see it.
    static int rising;
    // The counter is static because the callback is a plain function pointer, and a lambda that
    // captures nothing cannot reach an automatic local.
    rising = 0;
    struct gpio_callback cb;
    gpio_init_callback(
        &cb, [](const struct device *, struct gpio_callback *, gpio_port_pins_t) { rising++; }, GPIO_BIT(1));
    ASSERT_EQ(gpio_add_callback(&gpio_port1_device, &cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(&gpio_port1_device, 1, GPIO_INT_EDGE_RISING), 0);
    common_hal_digitalio_digitalinout_switch_to_output(&io, false, DRIVE_MODE_PUSH_PULL);
    // A callback can run some time after its edge, so the test waits before it trusts a count of
    // zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rising, 0);
    EXPECT_EQ(shown("LED"), "P1_01 0 out none");
    // Interrupt and callback are taken away while cb, a local of this test, still exists, so later
    // changes of the LED pin no longer reach it.
    gpio_pin_interrupt_configure(&gpio_port1_device, 1, GPIO_INT_DISABLE);
    gpio_remove_callback(&gpio_port1_device, &cb);
    common_hal_digitalio_digitalinout_deinit(&io);
}

TEST_F(DigitalIO, StatusLedIsADigitalInOutOnTheLedPin) {
    // The colour is set before the LED is initialised, so the dark pin after init shows that a
    // stored colour is applied.
    new_status_color(0);
    status_led_init();
    EXPECT_EQ(shown("LED"), "P1_01 0 out none") << "the last colour (off) shown again";
    // The pin has two levels only: a colour that is not 0 shows as 1, whatever its channels.
    new_status_color(0x303000);
    EXPECT_EQ(shown("LED"), "P1_01 1 out none");
    set_status_brightness(0);
    EXPECT_EQ(shown("LED"), "P1_01 0 out none") << "brightness 0 leaves every colour dark";
    // The new colour stays dark under brightness 0 but is remembered: raising the brightness to
    // 255 lights the pin without another colour call.
    new_status_color(0x003000);
    EXPECT_EQ(shown("LED"), "P1_01 0 out none");
    set_status_brightness(255);
    EXPECT_EQ(shown("LED"), "P1_01 1 out none");
    status_led_deinit();
    // Sets a colour while the LED is released. The pin keeps its 1, and the colour 0 takes effect
    // only at the next status_led_init.
    new_status_color(0);
    EXPECT_EQ(shown("LED"), "P1_01 1 out none") << "a released LED is not driven";
    status_led_init();
    EXPECT_EQ(shown("LED"), "P1_01 0 out none");
    status_led_deinit();
}

// Print callback for ko_print_t: data is the std::string that collects the text. The length is
// passed on, so str needs no terminator.
void append_to_string(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// An interpreter instance for the helper's Python objects and errors.
class ControlLine : public DigitalIO {
   protected:
    // The collected heap is a static array with known bounds, which lets the test below tell by
    // address which heap an object came from.
    alignas(16) static inline uint8_t heap[32 * 1024];
    alignas(16) static inline uint8_t pystack[2048];
    void SetUp() override {
        DigitalIO::SetUp();
        // The stack bounds, the pystack and the heap are set up before ko_init, and TearDown shuts
        // the interpreter down before it takes the heap away.
        ko_stack_set_top(port_stack_get_top());
        ko_stack_set_limit(64 * 1024);
        ko_pystack_init(pystack, pystack + sizeof(pystack));
        gc_init(heap, heap + sizeof(heap));
        ko_init();
    }
    void TearDown() override {
        ko_deinit();
        gc_deinit();
        // Detaches the static pystack buffer, so nothing refers to it between tests.
        ko_pystack_init(nullptr, nullptr);
    }
    // "Type: message" of what the helper raised, or "" with the object in *out.
    std::string call(ko_obj_t pin, bool allow_none, bool port_allocation, bool *owns, ko_obj_t *out) {
        nlr_buf_t nlr;
        // nlr_push returns 0 when called and comes back a second time with another value if the
        // helper raises. Only the normal way out calls nlr_pop, because a raise has already taken
        // the record off the chain.
        if (nlr_push(&nlr) == 0) {
            *out = digitalinout_protocol_from_pin(pin, KO_QSTR_reset, allow_none, port_allocation, owns);
            nlr_pop();
            return "";
        }
        // The string is made after the jump has landed. A jump runs no destructors, so no C++
        // object that needs one may be alive while the helper can raise.
        std::string text;
        ko_print_t print = {&text, append_to_string};
        ko_obj_print_helper(&print, KO_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC);
        return text;
    }
};

TEST_F(ControlLine, MakesInputsOnEitherHeapAndRefusesWhatIsNotAPin) {
    // Starts as true so that the false expected below must have been written by the call.
    bool owns = true;
    ko_obj_t obj = KO_OBJ_NULL;
    EXPECT_EQ(call(ko_const_none, true, false, &owns, &obj), "");
    EXPECT_EQ(obj, ko_const_none);
    EXPECT_FALSE(owns);
    EXPECT_EQ(call(ko_const_none, false, false, &owns, &obj),
              "TypeError: 'NoneType' object does not support 'DigitalInOut'");
    // allow_none lets None through and nothing else: an int is refused even with it set.
    EXPECT_EQ(call(KO_OBJ_NEW_SMALL_INT(5), true, false, &owns, &obj),
              "TypeError: 'int' object does not support 'DigitalInOut'");
    EXPECT_FALSE(owns);

    ko_obj_t pin = KO_OBJ_FROM_PTR((void *)&pin_P0_27);
    // Both passes use the same pin, so the deinit in the first releases it before the second
    // constructs on it again.
    for (bool port_allocation : {false, true}) {
        ASSERT_EQ(call(pin, false, port_allocation, &owns, &obj), "") << port_allocation;
        EXPECT_TRUE(owns);
        ASSERT_TRUE(ko_obj_is_type(obj, &digitalio_digitalinout_type));
        auto *io = (digitalio_digitalinout_obj_t *)KO_OBJ_TO_PTR(obj);
        EXPECT_EQ(io->pin, &pin_P0_27);
        EXPECT_EQ(io->direction, DIRECTION_INPUT);
        EXPECT_EQ(io->pull, PULL_NONE);
        EXPECT_EQ(io->drive_mode, DRIVE_MODE_PUSH_PULL);
        const uint8_t *p = (const uint8_t *)io;
        // The address lies inside the heap array exactly when port_allocation is false.
        EXPECT_EQ(p >= heap && p < heap + sizeof(heap), !port_allocation)
            << "a record that must outlive the run is outside the collected heap";
        common_hal_digitalio_digitalinout_deinit(io);
        // An object from the port heap is not collected and has to be freed by hand, after its
        // deinit. The other one belongs to the collected heap and goes with it.
        if (port_allocation) {
            port_free(io);
        }
    }
}

}  // namespace
