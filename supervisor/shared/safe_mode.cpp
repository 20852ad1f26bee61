// Safe mode (see supervisor/safe_mode.h).
#include "supervisor/safe_mode.h"

#include "ports/da14695/os/system.h"
#include "py/errtext.h"
#include "py/misc.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"

// Carries a safe mode reason across a reset in the port's saved word, and decides at start-up
// whether safe mode applies. wait_for_safe_mode_reset takes a stored reason if the guard bits
// match; otherwise it flashes the LED for a second and watches the boot button.
// reset_into_safe_mode is the way in from a running system: it stores the reason and resets.
// print_safe_mode_message later explains the reason on the console.
#define SAFE_MODE_DATA_GUARD 0xAD0000AFu
// The reason sits in bits 8 to 15, between the guard bytes. Reason 5 gives 0xAD0005AF; masking
// leaves 0xAD0000AF, which matches the guard. Bits 16 to 23 are not compared.
#define SAFE_MODE_DATA_GUARD_MASK 0xFF0000FFu
// Stored while the window is open, so a reset during that time is read at the next start as a user
// request.
#define SAFE_MODE_USER_REQUEST (SAFE_MODE_DATA_GUARD | ((uint32_t)SAFE_MODE_USER << 8))
#define SAFE_MODE_WINDOW_MS 1000
#define SAFE_MODE_FLASH_PERIOD_MS 250
#define SAFE_MODE_FLASH_ON_MS 125
#define YELLOW 0x303000

static safe_mode_t _safe_mode;

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode = reason;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8));
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t word = port_get_saved_word();
    safe_mode_t reason = (safe_mode_t)((word >> 8) & 0xFF);
    if ((word & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD && reason != SAFE_MODE_NONE) {
        // Only the reason byte is cleared. The reason thus counts for one start: the next reset
        // finds SAFE_MODE_NONE and goes on to the window.
        port_set_saved_word(word & ~0xFF00u);
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    // This board's reset reason is always "unknown", after which the window is offered.
    port_set_saved_word(SAFE_MODE_USER_REQUEST);
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    bool led_on = false;
    // The LED is claimed once for the whole window: claiming drives it for a moment, which
    // would add a flicker to every flash.
    new_status_color(0);
    // The colour was set to 0 just before, so the claim starts with the LED dark, in step with
    // led_on being false.
    status_led_init();
    for (;;) {
        uint64_t diff = supervisor_ticks_ms64() - start;
        if (diff >= SAFE_MODE_WINDOW_MS) {
            break;
        }
        // The first half of each period is lit: at 300 ms the remainder is 50, so the LED is on;
        // at 200 ms it is off. The window holds four flashes.
        bool want_on = diff % SAFE_MODE_FLASH_PERIOD_MS < SAFE_MODE_FLASH_ON_MS;
        // The LED is written only at an edge, not on every pass of the loop.
        if (want_on != led_on) {
            new_status_color(want_on ? YELLOW : 0);
            led_on = want_on;
        }
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        uint64_t phase = diff % SAFE_MODE_FLASH_PERIOD_MS;
        // Time left until the LED must change: at 360 ms the phase is 110, so 15 remain. At 40 ms
        // it would be 85, which the cap below cuts to 20. The result is at least 1, so the loop
        // sleeps on each pass. A tick is slightly shorter than a millisecond, so a wake-up may
        // come just before the edge; the next pass works out the rest.
        uint64_t to_edge = phase < SAFE_MODE_FLASH_ON_MS ? SAFE_MODE_FLASH_ON_MS - phase : SAFE_MODE_FLASH_PERIOD_MS - phase;
        // Look at the button at least every 20 ms.
        port_interrupt_after_ticks((uint32_t)(to_edge < 20 ? to_edge : 20));
        port_idle_until_interrupt();
    }
    // Turned off before the release, because a released LED keeps its last level.
    new_status_color(0);
    status_led_deinit();
    // The request stored for the window is withdrawn either way: a press of the boot button
    // has already been answered, so the next reset leaves safe mode as its message promises.
    port_set_saved_word(word);
    // A press is only returned: _safe_mode is still SAFE_MODE_NONE here, and the caller must pass
    // the result to set_safe_mode if get_safe_mode is to report it.
    return pressed ? SAFE_MODE_USER : SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // The test relies on the order of the enum: only when both the current and the new reason lie
    // above SAFE_MODE_BROWNOUT does the call stay here, and then it does not return. In the other
    // cases the board resets again.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // Resetting again would loop: stay here, with the reason in the log.
        printk("Already in safe mode\n");
        printk("Reason: %d\n", (int)reason);
        printk("Current safe mode: %d\n", (int)_safe_mode);
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    // The reason must be in the saved word before the reset, since _safe_mode itself is set anew
    // at the next start.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(KO_ERROR_TEXT("\nYou are in safe mode because:\n"));
    // Stays null for reasons without a message of their own. These are treated as core crashes and
    // get the crash heading, a detail from the second switch and the request to file an issue. A
    // new reason that is not a crash therefore belongs in the first switch.
    ko_rom_error_text_t own = nullptr;
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            own = KO_ERROR_TEXT("Power dipped. Make sure you are providing enough power.");
            break;
        case SAFE_MODE_NO_FERNWICK:
            own = KO_ERROR_TEXT("FERNWICK drive could not be found or created.");
            break;
        case SAFE_MODE_PROGRAMMATIC:
            own = KO_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode.");
            break;
        case SAFE_MODE_STACK_OVERFLOW:
            own = KO_ERROR_TEXT("Stack overflow. Increase stack size.");
            break;
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            own = KO_ERROR_TEXT("Boot device must be first (interface #0).");
            break;
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            own = KO_ERROR_TEXT("USB devices need more endpoints than are available.");
            break;
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            own = KO_ERROR_TEXT("USB devices specify too many interface names.");
            break;
        case SAFE_MODE_USER:
            own = KO_ERROR_TEXT("You pressed the reset button during boot.");
            break;
        case SAFE_MODE_WATCHDOG:
            own = KO_ERROR_TEXT("Internal watchdog timer expired.");
            break;
        default:
            break;
    }
    if (own != nullptr) {
        serial_write_compressed(own);
    } else {
        serial_write_compressed(KO_ERROR_TEXT("Fernwick core code crashed hard. Whoops!\n"));
        switch (reason) {
            case SAFE_MODE_FLASH_WRITE_FAIL:
                own = KO_ERROR_TEXT("Failed to write internal flash.");
                break;
            case SAFE_MODE_GC_ALLOC_OUTSIDE_VM:
                own = KO_ERROR_TEXT("Heap allocation when VM not running.");
                break;
            case SAFE_MODE_HARD_FAULT:
                own = KO_ERROR_TEXT("Hard fault: memory access or instruction error.");
                break;
            case SAFE_MODE_INTERRUPT_ERROR:
                own = KO_ERROR_TEXT("Interrupt error.");
                break;
            case SAFE_MODE_NLR_JUMP_FAIL:
                own = KO_ERROR_TEXT("NLR jump failed. Likely memory corruption.");
                break;
            case SAFE_MODE_NO_HEAP:
                own = KO_ERROR_TEXT("Unable to allocate to the heap.");
                break;
            case SAFE_MODE_SDK_FATAL_ERROR:
                own = KO_ERROR_TEXT("Third-party firmware fatal error.");
                break;
            default:
                // Also reached by a number that matches no case, so own is not null when it is
                // written below.
                own = KO_ERROR_TEXT("Unknown reason.");
                break;
        }
        serial_write_compressed(own);
        serial_write_compressed(
            KO_ERROR_TEXT("\nPlease file an issue with your program at the Fernwick issue tracker.\n"));
    }
    serial_write_compressed(KO_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
