// Kernel services: time-outs, uptime, threads and priorities, timers, events, the interrupt
// lock, mutexes, message queues and poll signals.
//
// Time is counted in platform ticks, CONFIG_SYS_CLOCK_TICKS_PER_SEC (10000) a second, from
// the last reset. A time-out is relative (ticks from now), K_NO_WAIT, K_FOREVER, or absolute
// (an uptime in ticks, K_TIMEOUT_ABS_TICKS). Every record here is plain data owned by its
// user (usually static) and must be initialised by its *_init function (or be all zero, which
// is the initial state of each) before use; none of them allocates.
//
// Contexts: the main thread and other threads may block; an interrupt context (a timer
// expiry function, a GPIO or UART callback) must not: there every wait is treated as
// K_NO_WAIT. irq_lock() keeps interrupt contexts out until the matching irq_unlock().
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/da14695/os/os_errno.h"

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
// The rate of the hardware clock behind the ticks (the 32.768 kHz low-power oscillator).
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 32768
static inline uint32_t sys_clock_hw_cycles_per_sec(void) {
    return CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC;
}

typedef int64_t k_ticks_t;

// ticks >= 0: relative; -1: forever; <= -2: absolute uptime (-2 - ticks).
struct k_timeout_t {
    k_ticks_t ticks;
};

#define K_TICKS_FOREVER ((k_ticks_t)-1)
#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) (k_timeout_t{(k_ticks_t)(t) < 0 ? 0 : (k_ticks_t)(t)})
#define K_USEC(us) K_TICKS(((k_ticks_t)(us) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000)
#define K_MSEC(ms) K_TICKS((k_ticks_t)(ms) * (CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000))
#define K_SECONDS(s) K_TICKS((k_ticks_t)(s) * CONFIG_SYS_CLOCK_TICKS_PER_SEC)
#define K_TIMEOUT_ABS_TICKS(t) (k_timeout_t{-2 - (k_ticks_t)(t)})
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

// ---------------------------------------------------------------------------
// Uptime

// Ticks since the last reset; never decreases.
k_ticks_t k_uptime_ticks(void);
// Milliseconds since the last reset.
int64_t k_uptime_get(void);

// ---------------------------------------------------------------------------
// Threads. Lower priority numbers are more urgent; preemptible threads have priorities
// 0..14. On the host all threads run concurrently (the priority is kept and reported, the
// host's scheduler does not honour it).

typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

struct k_thread {
    const char *name;
    int priority;
    void *os_private;  // the implementation's handle
};
typedef struct k_thread *k_tid_t;

// The calling thread (the main thread, a thread made by k_thread_create, or one that the
// platform started for itself).
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
// Starts `entry(p1, p2, p3)` on a new thread with at least `stack_size` bytes of stack,
// described by `thread` (which must stay valid until the thread has been joined). Returns
// `thread`, or NULL if no thread could be started.
k_tid_t k_thread_create(struct k_thread *thread, size_t stack_size, k_thread_entry_t entry, void *p1, void *p2,
                        void *p3, int prio, const char *name);
// Waits for the thread to end: 0, -OS_EBUSY (K_NO_WAIT and still running), -OS_EAGAIN (timed
// out), -OS_EINVAL (a thread joining itself).
int k_thread_join(k_tid_t thread, k_timeout_t timeout);
// The thread's top of stack and its size, for stack checks (NULL and 0 if unknown).
void *k_thread_stack_top(k_tid_t thread, size_t *size);

// Sleeps; returns 0 (a sleep is never cut short here).
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
// Spins for `us` microseconds without giving up the processor.
void k_busy_wait(uint32_t us);
void k_yield(void);
// True inside an interrupt context.
bool k_is_in_isr(void);

// Scheduler lock: on the board, keeps other threads from preempting the caller. On the
// host other threads keep running (interrupt contexts are kept out by irq_lock only).
void k_sched_lock(void);
void k_sched_unlock(void);

// ---------------------------------------------------------------------------
// Interrupt lock. Nestable: irq_lock returns a key that the matching irq_unlock takes back,
// innermost first; interrupts are allowed again when the outermost lock is released. While
// any thread holds it no interrupt context runs (an expiry or callback that is due waits).

unsigned int irq_lock(void);
void irq_unlock(unsigned int key);

// ---------------------------------------------------------------------------
// Timers. The expiry function runs in an interrupt context once `duration` has passed and
// then every `period` (K_NO_WAIT or K_FOREVER as period: once). Periods do not drift: each
// expiry is scheduled from the previous one; expiries missed while the context could not run
// are counted and skipped, not queued.

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry;
    k_timer_stop_t stop;
    void *user_data;
    k_ticks_t next_expiry;  // absolute uptime; the implementation's
    k_ticks_t period;       // 0: one-shot
    uint32_t status;        // expiries since the last status read
    bool active;
    struct k_timer *next_active;  // the implementation's list of running timers
};

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry, k_timer_stop_t stop);
// (Re)starts the timer; a running timer is rescheduled.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Stops the timer; calls its stop function if it was running. When it returns from a thread,
// the expiry function is not running and will not run again until the next start.
void k_timer_stop(struct k_timer *timer);
// Expiries since the last call (and resets the count).
uint32_t k_timer_status_get(struct k_timer *timer);
// Ticks until the next expiry, 0 if stopped.
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);

// ---------------------------------------------------------------------------
// Events: a 32-bit set of flags that any context may post; threads wait for any or all of a
// set of them.

struct k_event {
    uint32_t events;
};

void k_event_init(struct k_event *event);
// Adds `events` to the set (waking waiters); returns the previous set.
uint32_t k_event_post(struct k_event *event, uint32_t events);
// Replaces the set with `events`; returns the previous set.
uint32_t k_event_set(struct k_event *event, uint32_t events);
// Removes `events` from the set; returns the previous set.
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any of `events` is in the set or the time-out passes, and returns the matching
// events (0 on time-out). With `reset` the set is cleared before waiting, so only events
// posted after the call count.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
// The same, waiting until all of `events` are in the set.
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---------------------------------------------------------------------------
// Mutexes: recursive (the owner may lock again; each lock needs its unlock). Threads only.

struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};

int k_mutex_init(struct k_mutex *mutex);
// 0 when locked, -OS_EBUSY (K_NO_WAIT and held by another thread), -OS_EAGAIN (timed out).
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0, -OS_EINVAL (not locked), -OS_EPERM (locked by another thread).
int k_mutex_unlock(struct k_mutex *mutex);

// ---------------------------------------------------------------------------
// Message queues of fixed-size messages in a ring buffer that the user provides. Any context
// may put and get without waiting.

struct k_msgq {
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used_msgs;
};

// The queue holds up to `max_msgs` messages of `msg_size` bytes in `buffer`
// (msg_size * max_msgs bytes); it starts empty.
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// Copies one message in: 0, -OS_ENOMSG (full and K_NO_WAIT), -OS_EAGAIN (timed out).
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// Takes the oldest message out: 0, -OS_ENOMSG (empty and K_NO_WAIT), -OS_EAGAIN (timed out).
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
// Copies the oldest message without taking it: 0 or -OS_ENOMSG.
int k_msgq_peek(struct k_msgq *msgq, void *data);
// Drops every queued message (waking writers that wait for room).
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---------------------------------------------------------------------------
// Poll signals: a flag with a result code, raised by the context that completes some work.

struct k_poll_signal {
    volatile unsigned int signaled;
    volatile int result;
};

void k_poll_signal_init(struct k_poll_signal *sig);
// Marks the signal raised with `result`; returns 0.
int k_poll_signal_raise(struct k_poll_signal *sig, int result);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
void k_poll_signal_reset(struct k_poll_signal *sig);
