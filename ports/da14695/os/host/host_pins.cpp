// The pin bank, the GPIO API over it, and the pin protocol on DIR/pins.sock (see
// host_pins.h).
//
// bank_lock guards the pins, the ports' pending edges and every client's buffers; it is
// never held while a firmware callback runs. Edge callbacks run on the I/O thread in an
// interrupt context: a change made by the firmware records the edge and wakes the I/O
// thread; a change from outside is dispatched right after the request that made it. Lock
// order: interrupt lock, then bank_lock.
#include "ports/da14695/os/host/host_pins.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/da14695/os/gpio.h"
#include "ports/da14695/os/host/host_board.h"
#include "ports/da14695/os/host/host_io.h"
#include "ports/da14695/os/host/host_kernel.h"

// The numeric order matters: describe_locked indexes its name table with these values, and
// shown_code shifts them into the letter passed on at a reset.
enum pull_t : uint8_t { PULL_NONE, PULL_UP, PULL_DOWN };

// bank_init_locked and host_pins_reset fill this by position, so a field added or moved here must
// be matched in both initialisers.
struct pin_t {
    bool output;
    bool open_drain;
    bool driven;      // the level the firmware drives (or will drive as an output)
    pull_t pull;
    int8_t external;  // -1: not driven from outside
    bool board_pull_up;
    bool level;       // as last computed
    uint8_t edges;    // EDGE_* that call the port's callbacks
};

#define EDGE_RISING 1
#define EDGE_FALLING 2

struct host_gpio_port_t {
    gpio_driver_data common;  // first, as every GPIO port's data
    int first_pin;
    int n_pins;
    // Linked newest first through each record's `next`. The records belong to the caller and must
    // outlive their stay in the list. Edited under irq_lock, unlike `pending`, which bank_lock
    // guards.
    gpio_callback *callbacks;
    gpio_port_pins_t pending;  // edges seen and not yet dispatched
};

// Port 0 covers bank indices 0..31 and port 1 covers 32..43, together HOST_PIN_COUNT. A port's bit
// n is bank index first_pin + n.
static host_gpio_port_t port0_data = {{0}, 0, 32, nullptr, 0};
static host_gpio_port_t port1_data = {{0}, 32, 12, nullptr, 0};
const struct device gpio_port0_device = {"gpio@50020a00", DEVICE_CLASS_GPIO, &port0_data};
const struct device gpio_port1_device = {"gpio@50020a04", DEVICE_CLASS_GPIO, &port1_data};
static const struct device *const gpio_ports[2] = {&gpio_port0_device, &gpio_port1_device};

#define USER_K1_PIN 6

// Not recursive. Functions named *_locked, pin_changed, watchers_notify and client_queue expect it
// held; the public functions take it themselves and must not be called with it held.
static pthread_mutex_t bank_lock = PTHREAD_MUTEX_INITIALIZER;
static pin_t pins[HOST_PIN_COUNT];
// Set by whichever entry point runs first, so the GPIO API can be used before host_pins_setup has
// run.
static bool bank_ready;

static void watchers_notify(int index);  // bank_lock held

// Picks the strongest source in turn. An open-drain output driven 1 fails the first test and falls
// through, so with the outside at 0 it reads 0, and with nothing outside and a pull-up it reads 1.
static bool compute_level(const pin_t *p) {
    if (p->output && (!p->open_drain || !p->driven)) {
        return p->driven;
    }
    if (p->external >= 0) {
        return p->external != 0;
    }
    if (p->pull != PULL_NONE) {
        return p->pull == PULL_UP;
    }
    return p->board_pull_up;
}

static void bank_init_locked(void) {
    if (bank_ready) {
        return;
    }
    for (int i = 0; i < HOST_PIN_COUNT; ++i) {
        pins[i] = pin_t{false, false, false, PULL_NONE, -1, i == USER_K1_PIN, false, 0};
        // The level is derived here without pin_changed, so start-up records no edge. USER_K1
        // begins at 1 through its board resistor, the other pins at 0.
        pins[i].level = compute_level(&pins[i]);
    }
    bank_ready = true;
}

// A null device or one of another class gives nullptr, which the API functions turn into
// -OS_ENODEV.
static host_gpio_port_t *port_of(const struct device *dev) {
    if (dev == nullptr || dev->device_class != DEVICE_CLASS_GPIO) {
        return nullptr;
    }
    return (host_gpio_port_t *)dev->data;
}

// Recomputes a pin after a change (bank_lock held): records an edge its interrupt wants and
// tells the watchers when `by_firmware` and what `get` shows changed.
static void pin_changed(int index, const pin_t *before, bool by_firmware) {
    pin_t *p = &pins[index];
    p->level = compute_level(p);
    // Edges come from comparing the computed levels, so a change of pull or direction can raise
    // one just as a driven level can.
    if (p->level != before->level) {
        uint8_t edge = p->level ? EDGE_RISING : EDGE_FALLING;
        if (p->edges & edge) {
            host_gpio_port_t *port = index < 32 ? &port0_data : &port1_data;
            // Index 33 lies on port 1 and sets bit 33 - 32 = 1. The mask holds one bit per pin, so
            // several edges on a pin before the next dispatch merge into one callback.
            port->pending |= GPIO_BIT(index - port->first_pin);
        }
    }
    // Outside changes are not echoed to the watchers. A write to `driven` on an input changes
    // nothing shown, so it is not reported either.
    if (by_firmware && (p->level != before->level || p->output != before->output || p->pull != before->pull)) {
        watchers_notify(index);
    }
}

// ---------------------------------------------------------------------------
// Names

static const struct {
    // Several names may share a pin: PWM, LED and LED0 are all index 33, which is P1_01.
    const char *name;
    uint8_t pin;
} board_names[] = {
    {"USER_K1", 6}, {"RST", 12}, {"TX", 17}, {"SCL", 18}, {"SDA", 19}, {"CS", 20}, {"SCK", 21}, {"MISO", 24},
    {"AN", 25}, {"MOSI", 26}, {"INT", 27}, {"RX", 28}, {"PWM", 33}, {"LED", 33}, {"LED0", 33},
};

int host_pin_lookup(const char *name) {
    // Exactly five characters in the chip's form: "P1_01" gives 1 * 32 + 1 = 33. A name of this
    // form that is out of range, such as "P1_12", returns -1 without trying the board names.
    if (strlen(name) == 5 && name[0] == 'P' && (name[1] == '0' || name[1] == '1') && name[2] == '_' &&
        name[3] >= '0' && name[3] <= '9' && name[4] >= '0' && name[4] <= '9') {
        int port = name[1] - '0';
        int n = (name[3] - '0') * 10 + (name[4] - '0');
        if ((port == 0 && n < 32) || (port == 1 && n < 12)) {
            return port * 32 + n;
        }
        return -1;
    }
    for (const auto &b : board_names) {
        if (strcmp(b.name, name) == 0) {
            return b.pin;
        }
    }
    return -1;
}

static void describe_locked(int index, char *buf, size_t len) {
    const pin_t *p = &pins[index];
    static const char *const pulls[] = {"none", "up", "down"};
    // Index 33 as a low output without pull gives "P1_01 0 out none". The same text answers `get`
    // and is sent to watchers, so a format change reaches both.
    snprintf(buf, len, "P%d_%02d %d %s %s", index / 32, index % 32, p->level ? 1 : 0, p->output ? "out" : "in",
             pulls[p->pull]);
}

void host_pin_describe(int index, char *buf, size_t len) {
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    describe_locked(index, buf, len);
    pthread_mutex_unlock(&bank_lock);
}

// ---------------------------------------------------------------------------
// Edge dispatch

static void dispatch_edges(void) {
    // The interrupt context spans both ports, so callbacks for port 0 and then port 1 run without
    // leaving it in between.
    host_isr_enter();
    for (const struct device *dev : gpio_ports) {
        host_gpio_port_t *port = port_of(dev);
        pthread_mutex_lock(&bank_lock);
        // Taking and clearing the mask in one locked step means an edge raised by a handler stays
        // in `pending` for a later dispatch. The lock is released before the handlers because they
        // may call GPIO functions that take it.
        gpio_port_pins_t pending = port->pending;
        port->pending = 0;
        pthread_mutex_unlock(&bank_lock);
        if (pending == 0) {
            continue;
        }
        // The list changes only under the interrupt lock, which this context holds; a
        // handler may remove its own record, so the successor is taken first.
        for (gpio_callback *cb = port->callbacks; cb != nullptr;) {
            gpio_callback *next = cb->next;
            if ((cb->pin_mask & pending) != 0 && cb->handler != nullptr) {
                // A handler is told just the pins it registered for: mask 0x42 with pending 0x40
                // passes 0x40.
                cb->handler(dev, cb, cb->pin_mask & pending);
            }
            cb = next;
        }
    }
    host_isr_exit();
}

// Lets callers avoid entering an interrupt context when there is nothing to deliver.
static bool edges_pending(void) {
    pthread_mutex_lock(&bank_lock);
    bool any = port0_data.pending != 0 || port1_data.pending != 0;
    pthread_mutex_unlock(&bank_lock);
    return any;
}

void host_pin_set_external(int index, int level) {
    if (index < 0 || index >= HOST_PIN_COUNT) {
        return;
    }
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    pin_t before = pins[index];
    // Normalises the argument to -1, 0 or 1: -5 becomes -1 and 7 becomes 1. compute_level and the
    // handover string rely on these three values.
    pins[index].external = (int8_t)(level < 0 ? -1 : level != 0);
    pin_changed(index, &before, false);
    pthread_mutex_unlock(&bank_lock);
    // On the I/O thread the callbacks have run by the time this returns. From another thread they
    // run later, when the woken I/O thread reaches edge_events.
    if (host_io_on_io_thread()) {
        if (edges_pending()) {
            dispatch_edges();
        }
    } else {
        host_io_wake();
    }
}

void host_pins_reset(void) {
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    for (int i = 0; i < HOST_PIN_COUNT; ++i) {
        pin_t before = pins[i];
        int8_t ext = pins[i].external;
        // Carries over the outside level and the old computed level. With `edges` at 0,
        // pin_changed cannot record an edge here, but it still tells the watchers what the reset
        // altered.
        pins[i] = pin_t{false, false, false, PULL_NONE, ext, i == USER_K1_PIN, before.level, 0};
        pin_changed(i, &before, true);
    }
    // Drops edges recorded before the reset, so they do not reach callbacks afterwards.
    port0_data.pending = port1_data.pending = 0;
    port0_data.common.invert = port1_data.common.invert = 0;
    pthread_mutex_unlock(&bank_lock);
}

// ---------------------------------------------------------------------------
// The GPIO API

static bool valid_pin(const host_gpio_port_t *port, gpio_pin_t pin) {
    return port != nullptr && pin < port->n_pins;
}

int gpio_pin_configure(const struct device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    // The checks precede the lock and the first write, so a refused configuration leaves the pin
    // as it was.
    if (!valid_pin(port, pin)) {
        return -OS_EINVAL;
    }
    bool in = (flags & GPIO_INPUT) != 0;
    bool out = (flags & GPIO_OUTPUT) != 0;
    if ((in && out) || ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) ||
        ((flags & GPIO_SINGLE_ENDED) && !(flags & GPIO_LINE_OPEN_DRAIN))) {
        return -OS_ENOTSUP;  // simultaneous input/output and open-source are not on this chip
    }
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    int index = port->first_pin + pin;
    pin_t *p = &pins[index];
    pin_t before = *p;
    gpio_port_pins_t bit = GPIO_BIT(pin);
    // Polarity is rewritten on each call: configuring without GPIO_ACTIVE_LOW makes the pin active
    // high again. This must come before the initial level below, which reads `invert`.
    if (flags & GPIO_ACTIVE_LOW) {
        port->common.invert |= bit;
    } else {
        port->common.invert &= ~bit;
    }
    p->output = out;
    // Compared with the whole mask, so having just part of GPIO_OPEN_DRAIN set does not count.
    p->open_drain = out && (flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
    p->pull = (flags & GPIO_PULL_UP) ? PULL_UP : (flags & GPIO_PULL_DOWN) ? PULL_DOWN : PULL_NONE;
    // Without an initial-level flag the pin starts from the last `driven` value, including one
    // written while it was an input.
    if (out && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
        bool high = (flags & GPIO_OUTPUT_INIT_HIGH) != 0;
        // For an active-low pin a logical initial high is a physical low: `high` starts true, is
        // flipped, and `driven` becomes 0.
        if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (port->common.invert & bit)) {
            high = !high;
        }
        p->driven = high;
    }
    // Called once after the fields are settled, so intermediate states produce no edges or
    // notices.
    pin_changed(index, &before, true);
    pthread_mutex_unlock(&bank_lock);
    // The I/O thread may have both a recorded edge to dispatch and watcher lines to send. Woken
    // after bank_lock is released, since that thread needs the lock itself.
    host_io_wake();
    return 0;
}

int gpio_port_get_raw(const struct device *dev, gpio_port_value_t *value) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    gpio_port_value_t v = 0;
    for (int i = 0; i < port->n_pins; ++i) {
        // Reads the cached level, so outputs are reported too. With P1_01 alone high on port 1 the
        // value is 0x2; bits beyond the port's pins stay 0.
        if (pins[port->first_pin + i].level) {
            v |= GPIO_BIT(i);
        }
    }
    pthread_mutex_unlock(&bank_lock);
    *value = v;
    return 0;
}

int gpio_port_get(const struct device *dev, gpio_port_value_t *value) {
    // The XOR turns physical levels into logical ones: raw 0 with invert 0x40 yields 0x40, an
    // active-low pin at 0 reading as active.
    int r = gpio_port_get_raw(dev, value);
    if (r == 0) {
        *value ^= port_of(dev)->common.invert;
    }
    return r;
}

// Common path of the port and pin writes. Bits in neither mask keep their driven level, and a bit
// in both is set, since `set` alone decides the value.
static int drive_bits(const struct device *dev, gpio_port_pins_t set, gpio_port_pins_t clear) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    for (int i = 0; i < port->n_pins; ++i) {
        gpio_port_pins_t bit = GPIO_BIT(i);
        if (((set | clear) & bit) == 0) {
            continue;
        }
        int index = port->first_pin + i;
        pin_t before = pins[index];
        // Stored for inputs as well, where it has no effect on the level until the pin becomes an
        // output.
        pins[index].driven = (set & bit) != 0;
        pin_changed(index, &before, true);
    }
    pthread_mutex_unlock(&bank_lock);
    host_io_wake();
    return 0;
}

int gpio_port_set_bits_raw(const struct device *dev, gpio_port_pins_t p) {
    return drive_bits(dev, p, 0);
}

int gpio_port_clear_bits_raw(const struct device *dev, gpio_port_pins_t p) {
    return drive_bits(dev, 0, p);
}

int gpio_port_set_bits(const struct device *dev, gpio_port_pins_t p) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    gpio_port_pins_t inv = port->common.invert;
    // Splits a logical set by polarity: p 0x42 with invert 0x40 drives bit 0x02 high and bit 0x40
    // low.
    return drive_bits(dev, p & ~inv, p & inv);
}

int gpio_port_clear_bits(const struct device *dev, gpio_port_pins_t p) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    gpio_port_pins_t inv = port->common.invert;
    // The mirror of gpio_port_set_bits: the same 0x42 with invert 0x40 now drives 0x40 high and
    // 0x02 low.
    return drive_bits(dev, p & inv, p & ~inv);
}

int gpio_pin_get_raw(const struct device *dev, gpio_pin_t pin) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    if (!valid_pin(port, pin)) {
        return -OS_EINVAL;
    }
    gpio_port_value_t v;
    // The result can be ignored because the port was checked above, and that is the one failure
    // this call has; `v` is therefore written.
    gpio_port_get_raw(dev, &v);
    return (v & GPIO_BIT(pin)) ? 1 : 0;
}

int gpio_pin_get(const struct device *dev, gpio_pin_t pin) {
    int r = gpio_pin_get_raw(dev, pin);
    // Negative error codes pass through unflipped; without the r >= 0 test an error on an inverted
    // pin would turn into 0.
    if (r >= 0 && (port_of(dev)->common.invert & GPIO_BIT(pin))) {
        r = !r;
    }
    return r;
}

int gpio_pin_set_raw(const struct device *dev, gpio_pin_t pin, int value) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    if (!valid_pin(port, pin)) {
        return -OS_EINVAL;
    }
    return value ? drive_bits(dev, GPIO_BIT(pin), 0) : drive_bits(dev, 0, GPIO_BIT(pin));
}

int gpio_pin_set(const struct device *dev, gpio_pin_t pin, int value) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    if (!valid_pin(port, pin)) {
        return -OS_EINVAL;
    }
    if (port->common.invert & GPIO_BIT(pin)) {
        // Also reduces the value to 0 or 1: setting an active-low pin to 5 gives 0, so the line is
        // driven low.
        value = !value;
    }
    return gpio_pin_set_raw(dev, pin, value);
}

int gpio_pin_interrupt_configure(const struct device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    if (!valid_pin(port, pin)) {
        return -OS_EINVAL;
    }
    uint8_t edges = 0;
    // GPIO_INT_DISABLE wins when both flags are given, and having neither also leaves the
    // interrupt off.
    if (!(flags & GPIO_INT_DISABLE) && (flags & GPIO_INT_ENABLE)) {
        // Level-triggered interrupts are refused, as the bank records changes of level and not
        // levels that last.
        if (!(flags & GPIO_INT_EDGE)) {
            return -OS_ENOTSUP;
        }
        bool rising = (flags & GPIO_INT_HIGH_1) != 0;
        bool falling = (flags & GPIO_INT_LOW_0) != 0;
        // For logical levels on an active-low pin, becoming active is a falling edge, so the two
        // swap. Polarity is read now: changing it later through gpio_pin_configure does not change
        // the edges chosen here.
        if ((flags & GPIO_INT_LEVELS_LOGICAL) && (port->common.invert & GPIO_BIT(pin))) {
            bool t = rising;
            rising = falling;
            falling = t;
        }
        edges = (uint8_t)((rising ? EDGE_RISING : 0) | (falling ? EDGE_FALLING : 0));
    }
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    pins[port->first_pin + pin].edges = edges;
    // Turning the interrupt off also forgets an edge of this pin still waiting in `pending`.
    // Switching from one edge to another keeps it.
    if (edges == 0) {
        port->pending &= ~GPIO_BIT(pin);
    }
    pthread_mutex_unlock(&bank_lock);
    return 0;
}

// For a record not in a list: clearing `next` on a linked one would cut off the records behind it.
void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}

int gpio_add_callback(const struct device *dev, struct gpio_callback *cb) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    unsigned int key = irq_lock();
    bool present = false;
    for (gpio_callback *c = port->callbacks; c != nullptr; c = c->next) {
        present = present || c == cb;
    }
    // Adding a record twice succeeds and changes nothing. Linking it again could make its `next`
    // point to itself, and dispatch_edges would then loop for ever.
    if (!present) {
        cb->next = port->callbacks;
        port->callbacks = cb;
    }
    irq_unlock(key);
    return 0;
}

int gpio_remove_callback(const struct device *dev, struct gpio_callback *cb) {
    host_gpio_port_t *port = port_of(dev);
    if (port == nullptr) {
        return -OS_ENODEV;
    }
    unsigned int key = irq_lock();
    int result = -OS_EINVAL;
    // Walks the links rather than the records, so removing the first one needs no special case. A
    // record that is not found gives -OS_EINVAL.
    for (gpio_callback **p = &port->callbacks; *p != nullptr; p = &(*p)->next) {
        if (*p == cb) {
            *p = cb->next;
            cb->next = nullptr;
            result = 0;
            break;
        }
    }
    irq_unlock(key);
    return result;
}

// ---------------------------------------------------------------------------
// The protocol

static bool next_token(const char **p, const char *end, char *tok, size_t tok_len) {
    while (*p < end && (**p == ' ' || **p == '\t')) {
        ++*p;
    }
    size_t n = 0;
    while (*p < end && **p != ' ' && **p != '\t') {
        // An overlong word is cut in `tok` but still consumed whole, so the next call starts at
        // the following word.
        if (n + 1 < tok_len) {
            tok[n] = **p;
        }
        ++n;
        ++*p;
    }
    if (n == 0) {
        return false;
    }
    tok[n < tok_len ? n : tok_len - 1] = 0;
    // False for a word that does not fit with its terminator: a 16-byte buffer takes 15
    // characters, and 16 fail.
    return n < tok_len;
}

void host_pins_handle_line(const char *line, size_t len, char *answer, size_t answer_len, bool *watch) {
    *watch = false;
    const char *end = line + len;
    // Accepts lines ending in CR LF; the caller has already removed the newline.
    if (len > 0 && end[-1] == '\r') {
        --end;
    }
    for (const char *c = line; c < end; ++c) {
        // The cast keeps bytes from 0x80 up out of this test where char is signed and they would
        // be negative.
        if ((unsigned char)*c < 0x20 && *c != '\t') {
            snprintf(answer, answer_len, "error control character in request");
            return;
        }
    }
    const char *p = line;
    char cmd[16], name[16], level[8], extra[4];
    if (!next_token(&p, end, cmd, sizeof(cmd))) {
        snprintf(answer, answer_len, "error unknown request (get NAME, set NAME 0|1|z, watch)");
        return;
    }
    bool has_name = next_token(&p, end, name, sizeof(name));
    bool has_level = has_name && next_token(&p, end, level, sizeof(level));
    bool has_extra = next_token(&p, end, extra, sizeof(extra)) || p < end;
    if (strcmp(cmd, "watch") == 0 && !has_name && !has_extra) {
        *watch = true;
        snprintf(answer, answer_len, "ok");
        return;
    }
    bool is_get = strcmp(cmd, "get") == 0;
    bool is_set = strcmp(cmd, "set") == 0;
    if (!(is_get && has_name && !has_level && !has_extra) && !(is_set && has_level && !has_extra)) {
        snprintf(answer, answer_len, "error unknown request (get NAME, set NAME 0|1|z, watch)");
        return;
    }
    int index = host_pin_lookup(name);
    if (index < 0) {
        snprintf(answer, answer_len, "error unknown pin");
        return;
    }
    if (is_get) {
        host_pin_describe(index, answer, answer_len);
        return;
    }
    // -1 already means "not driven" for z, so -2 marks a level that is not understood.
    int v = strcmp(level, "0") == 0 ? 0 : strcmp(level, "1") == 0 ? 1 : strcmp(level, "z") == 0 ? -1 : -2;
    if (v == -2) {
        snprintf(answer, answer_len, "error level must be 0, 1 or z");
        return;
    }
    // When this runs on the I/O thread, the edge callbacks have finished before "ok" is written.
    host_pin_set_external(index, v);
    snprintf(answer, answer_len, "ok");
}

// ---------------------------------------------------------------------------
// The socket and its clients

#define MAX_CLIENTS 16
// Longest request without its newline: 256 bytes are accepted, and the 257th makes client_ready
// discard the line.
#define LINE_MAX 256
// Room for a watcher that reads slowly: a notice such as "P0_06 1 in up" takes 14 bytes with its
// newline, so about 4680 of them fit.
#define CLIENT_OUT_MAX (64 * 1024)

// Firmware threads append to `out` through watchers_notify while the I/O thread sends from it,
// hence bank_lock around both. The input fields belong to the I/O thread's line assembly.
struct client_t {
    host_io_source_t source;
    bool used;
    bool watch;
    bool discarding;  // the current line is too long: skip to its end
    size_t in_len;
    char in[LINE_MAX];
    size_t out_len;
    char out[CLIENT_OUT_MAX];
};

// Fixed slots, because host_io_add is given the address of `source` and its ctx points back to the
// slot.
static client_t clients[MAX_CLIENTS];
static host_io_source_t listen_source = {-1, nullptr, nullptr, nullptr};
static host_io_source_t edge_source = {-1, nullptr, nullptr, nullptr};

static void client_close(client_t *c) {
    // Removed from the I/O sources before the close, so the loop does not go on with a descriptor
    // number the system may reuse. `used` is cleared last, which frees the slot when the rest is
    // done.
    host_io_remove(&c->source);
    close(c->source.fd);
    pthread_mutex_lock(&bank_lock);
    c->used = false;
    c->watch = false;
    c->out_len = 0;
    pthread_mutex_unlock(&bank_lock);
}

// Queues a line (bank_lock held). A client that does not read its stream is dropped rather
// than let it hold the board up.
static void client_queue(client_t *c, const char *text) {
    size_t n = strlen(text);
    if (c->out_len + n + 1 > CLIENT_OUT_MAX) {
        c->watch = false;
        c->out_len = 0;
        // This may run on a firmware thread with bank_lock held, where client_close would
        // deadlock. Shutting down makes the I/O thread's recv see the end, and client_ready then
        // closes the slot there.
        shutdown(c->source.fd, SHUT_RDWR);
        return;
    }
    memcpy(c->out + c->out_len, text, n);
    c->out[c->out_len + n] = '\n';
    c->out_len += n + 1;
}

static void watchers_notify(int index) {
    char line[64];
    describe_locked(index, line, sizeof(line));
    for (client_t &c : clients) {
        if (c.used && c.watch) {
            client_queue(&c, line);
        }
    }
}

static short client_events(host_io_source_t *src) {
    client_t *c = (client_t *)src->ctx;
    pthread_mutex_lock(&bank_lock);
    // POLLOUT is asked for just while output is queued; otherwise an idle, writable socket would
    // wake the loop continuously.
    short ev = (short)(POLLIN | (c->out_len > 0 ? POLLOUT : 0));
    pthread_mutex_unlock(&bank_lock);
    return ev;
}

static void client_line(client_t *c, const char *line, size_t len) {
    char answer[128];
    bool watch = false;
    // The newline of an overlong line has arrived: the whole line gets one error, and the next is
    // read normally.
    if (c->discarding) {
        snprintf(answer, sizeof(answer), "error request too long");
        c->discarding = false;
    } else {
        host_pins_handle_line(line, len, answer, sizeof(answer), &watch);
    }
    // Answer and flag change under one lock, so "ok" stands in the stream before the first notice.
    // The flag then lasts as long as the connection.
    pthread_mutex_lock(&bank_lock);
    client_queue(c, answer);
    if (watch) {
        c->watch = true;
    }
    pthread_mutex_unlock(&bank_lock);
    // A `set` has dispatched its own edges already; this catches those its callbacks raised in
    // turn by changing other pins.
    if (edges_pending()) {
        dispatch_edges();
    }
}

static void client_ready(host_io_source_t *src, short revents) {
    client_t *c = (client_t *)src->ctx;
    if (revents & POLLOUT) {
        pthread_mutex_lock(&bank_lock);
        // MSG_DONTWAIT keeps a full socket from blocking with bank_lock held, and MSG_NOSIGNAL
        // prevents SIGPIPE when the peer has gone.
        ssize_t n = send(src->fd, c->out, c->out_len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // After a partial send the rest moves to the front: with 100 bytes queued and 60 sent,
            // 40 remain for the next POLLOUT.
            memmove(c->out, c->out + n, c->out_len - (size_t)n);
            c->out_len -= (size_t)n;
        }
        pthread_mutex_unlock(&bank_lock);
    }
    // Hang-ups and errors also go through recv, so requests still buffered are handled before the
    // end is seen and the slot closed.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t n = recv(src->fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            client_close(c);
            return;
        }
        // A read may hold several lines or a piece of one; in_len carries an unfinished line over
        // to the next read.
        for (ssize_t i = 0; i < n; ++i) {
            char ch = buf[i];
            if (ch == '\n') {
                client_line(c, c->in, c->in_len);
                c->in_len = 0;
            } else if (c->discarding) {
                continue;
            } else if (c->in_len < LINE_MAX) {
                c->in[c->in_len++] = ch;
            } else {
                c->discarding = true;
                c->in_len = 0;
            }
        }
    }
}

// On failure, with no free slot or the source refused, the descriptor stays open and the caller
// must close it, as both callers do.
static client_t *client_add(int fd, bool watch) {
    for (client_t &c : clients) {
        if (!c.used) {
            c.used = true;
            c.watch = watch;
            c.discarding = false;
            c.in_len = 0;
            c.out_len = 0;
            c.source = {fd, client_events, client_ready, &c};
            if (!host_io_add(&c.source)) {
                c.used = false;
                return nullptr;
            }
            return &c;
        }
    }
    return nullptr;
}

static short listen_events(host_io_source_t *src) {
    (void)src;
    return POLLIN;
}

static void listen_ready(host_io_source_t *src, short revents) {
    int fd = accept4(src->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    if (client_add(fd, false) == nullptr) {
        // Sent directly because a refused connection has no slot and so no output buffer. The size
        // less one leaves out the terminating zero.
        const char busy[] = "error too many clients\n";
        send(fd, busy, sizeof(busy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
    }
}

static short edge_events(host_io_source_t *src) {
    (void)src;
    // The dispatch happens in this query because the source has no descriptor to become ready.
    // After host_io_wake, this is where the I/O thread picks up edges recorded by firmware
    // changes.
    if (edges_pending()) {
        dispatch_edges();
    }
    return 0;
}

static void edge_ready(host_io_source_t *src, short revents) {
    (void)src;
    (void)revents;
}

// What `get` shows of a pin (level, direction, pull) as one letter, so that the next image
// can tell its watchers which pins the reset changed.
static char shown_code(const pin_t *p) {
    // Bit 0 is the level, bit 1 the direction, and the pull starts at bit 2. A high input with
    // pull-up is 1 + 4 = 5, letter 'f'; the range is 'a' to 'l'.
    return (char)('a' + ((p->level ? 1 : 0) | (p->output ? 2 : 0) | (p->pull << 2)));
}

static void handover_pins(void) {
    host_handover_keep_fd("pinsock", listen_source.fd);
    // 16 bytes per client are enough: a ten-digit descriptor, the flag and the comma take 12.
    char list[MAX_CLIENTS * 16 + 1] = "";
    size_t len = 0;
    for (client_t &c : clients) {
        if (c.used) {
            fcntl(c.source.fd, F_SETFD, 0);  // inherited by the next image
            // Descriptors 7 (watching) and 9 (not watching) give "7w,9r,", which host_pins_setup
            // parses back.
            len += (size_t)snprintf(list + len, sizeof(list) - len, "%d%c,", c.source.fd, c.watch ? 'w' : 'r');
        }
    }
    if (len > 0) {
        host_handover_put("pinclients", list);
    }
    char ext[HOST_PIN_COUNT + 1];
    char shown[HOST_PIN_COUNT + 1];
    // Both strings are filled under one lock, so they describe the same moment. Each has one
    // character per pin, and the next image checks that length.
    pthread_mutex_lock(&bank_lock);
    for (int i = 0; i < HOST_PIN_COUNT; ++i) {
        ext[i] = pins[i].external < 0 ? 'z' : (char)('0' + pins[i].external);
        shown[i] = shown_code(&pins[i]);
    }
    pthread_mutex_unlock(&bank_lock);
    ext[HOST_PIN_COUNT] = 0;
    shown[HOST_PIN_COUNT] = 0;
    host_handover_put("pinext", ext);
    host_handover_put("pinshown", shown);
}

void host_pins_remove_endpoint(void) {
    char path[512];
    // Removes the name alone; connections already open are not ended by it.
    unlink(host_state_path("pins.sock", path, sizeof(path)));
}

bool host_pins_setup(void) {
    pthread_mutex_lock(&bank_lock);
    bank_init_locked();
    const char *ext = host_handover_get("pinext");
    if (ext != nullptr && strlen(ext) == HOST_PIN_COUNT) {
        for (int i = 0; i < HOST_PIN_COUNT; ++i) {
            pins[i].external = ext[i] == 'z' ? -1 : (int8_t)(ext[i] == '1');
            // Recomputed directly instead of through pin_changed, so the restored levels count as
            // the starting state and raise no edges.
            pins[i].level = compute_level(&pins[i]);
        }
    }
    pthread_mutex_unlock(&bank_lock);

    // An inherited socket is still bound and listening, so creating and binding are skipped and
    // its path is left in place.
    int fd = host_handover_take_fd("pinsock");
    if (fd < 0) {
        char path[512];
        host_state_path("pins.sock", path, sizeof(path));
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        // Equality is refused too, since the terminating zero needs a byte; the strcpy below
        // depends on this.
        if (strlen(path) >= sizeof(addr.sun_path)) {
            fprintf(stderr, "fernwick: the state directory's path is too long for %s\n", path);
            return false;
        }
        strcpy(addr.sun_path, path);
        // A socket file left from an earlier run would make bind fail with EADDRINUSE.
        unlink(path);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 8) != 0) {
            fprintf(stderr, "fernwick: cannot serve %s: %s\n", path, strerror(errno));
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
    }
    listen_source = {fd, listen_events, listen_ready, nullptr};
    host_io_add(&listen_source);
    edge_source = {-1, edge_events, edge_ready, nullptr};
    host_io_add(&edge_source);

    const char *list = host_handover_get("pinclients");
    for (const char *p = list; p != nullptr && *p != 0;) {
        char *end;
        long cfd = strtol(p, &end, 10);
        // No digits were read, so the list is malformed here and the rest is ignored.
        if (end == p) {
            break;
        }
        bool watch = *end == 'w';
        // Entries whose descriptor is not open in this process are skipped. For the others
        // close-on-exec is restored, having been cleared in handover_pins to survive the reset.
        if (fcntl((int)cfd, F_GETFD) >= 0) {
            fcntl((int)cfd, F_SETFD, FD_CLOEXEC);
            if (client_add((int)cfd, watch) == nullptr) {
                close((int)cfd);
            }
        }
        // Each entry ends in a comma, so after the last one `p` points at the terminator and the
        // loop stops.
        p = strchr(end, ',');
        p = p != nullptr ? p + 1 : nullptr;
    }
    // The reset returned the pins to their power-on state: the watchers see each pin whose
    // line that changed, as for any change the chip makes.
    const char *shown = host_handover_get("pinshown");
    // This has to follow the re-adding of clients above, or there would be no watchers to tell.
    if (shown != nullptr && strlen(shown) == HOST_PIN_COUNT) {
        pthread_mutex_lock(&bank_lock);
        for (int i = 0; i < HOST_PIN_COUNT; ++i) {
            if (shown[i] != shown_code(&pins[i])) {
                watchers_notify(i);
            }
        }
        pthread_mutex_unlock(&bank_lock);
    }
    // Registered after the socket is in place, so the hook has a valid listening descriptor to
    // pass on.
    host_handover_add_hook(handover_pins);
    return true;
}
