// Host form of the kernel services over POSIX threads.
//
// One kernel lock (klock) guards every kernel record (timers, events, mutexes, queues); one
// condition variable (kcond, on the monotonic clock) is broadcast whenever any of them
// changes, and every waiter re-tests its own condition. Waiters are few (the main thread, a
// USB thread, tests), so the broadcast costs nothing that matters and lets records stay plain
// data with no host handles inside.
//
// The interrupt lock is one recursive mutex. Every simulated interrupt context (the timer
// thread's expiry calls, GPIO and UART callbacks from the I/O thread) runs holding it, so a
// thread inside irq_lock() really excludes them. Lock order: interrupt lock, then klock;
// nothing takes the interrupt lock while holding klock.
//
// Timers are served by one timer thread: it sleeps on tcond until the earliest expiry, takes
// the interrupt lock, advances every due timer and calls its expiry function.
#include "ports/da14695/os/host/host_kernel.h"

#include <pthread.h>
#include <sched.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

// ---------------------------------------------------------------------------
// Clock

static pthread_once_t kernel_once = PTHREAD_ONCE_INIT;
static pthread_mutex_t klock = PTHREAD_MUTEX_INITIALIZER;
// Has no static initialiser because it needs the monotonic clock attribute, so kernel_init must
// run before the first wait or broadcast.
static pthread_cond_t kcond;
static pthread_cond_t tcond;  // the timer thread's
static pthread_mutex_t irq_mutex;
// Origin of uptime: tick counts are relative to it, and the host's absolute times are boot_ns plus
// the ticks.
static int64_t boot_ns;

// The division drops any fraction (a rate of 32768 would give 30517). Both directions of
// conversion use this same value, so a deadline and the uptime compared with it agree.
#define NS_PER_TICK (1000000000LL / CONFIG_SYS_CLOCK_TICKS_PER_SEC)

static int64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void kernel_init_once(void) {
    boot_ns = monotonic_ns();
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // Deadlines are absolute monotonic times. With the default clock, timed waits would compare
    // them with the wall clock and end at the wrong moment.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&kcond, &ca);
    pthread_cond_init(&tcond, &ca);
    pthread_condattr_destroy(&ca);
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    // Recursive because irq_lock calls nest, and because an expiry function, already inside the
    // lock, may start or stop timers, which takes it again.
    pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&irq_mutex, &ma);
    pthread_mutexattr_destroy(&ma);
}

// Called at the top of the services that use the clock or the locks, since any of them may be the
// first to run.
static inline void kernel_init(void) {
    pthread_once(&kernel_once, kernel_init_once);
}

int64_t host_uptime_ns(void) {
    kernel_init();
    return monotonic_ns() - boot_ns;
}

k_ticks_t k_uptime_ticks(void) {
    return host_uptime_ns() / NS_PER_TICK;
}

int64_t k_uptime_get(void) {
    return host_uptime_ns() / 1000000LL;
}

// Turns an uptime in ticks into an absolute monotonic time. If boot_ns is 5900000000 and the ticks
// amount to 200000000 ns, the result is 6 s and 100000000 ns.
struct timespec host_ticks_to_timespec(k_ticks_t ticks) {
    kernel_init();
    int64_t ns = boot_ns + ticks * NS_PER_TICK;
    struct timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000LL);
    ts.tv_nsec = (long)(ns % 1000000000LL);
    return ts;
}

// The absolute uptime at which a time-out ends: -1 for never.
static k_ticks_t deadline_of(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return -1;
    }
    if (timeout.ticks < -1) {
        // Values below -1 encode an absolute uptime: -2 stands for tick 0 and -102 for tick 100. A
        // tick already past is returned as it is and counts as expired.
        return -2 - timeout.ticks;
    }
    return k_uptime_ticks() + timeout.ticks;
}

// ---------------------------------------------------------------------------
// Interrupt contexts and the interrupt lock

static thread_local int isr_depth;
// Nesting depth of the calling thread alone. Being per thread, it needs no lock.
static thread_local unsigned int irq_depth;

unsigned int irq_lock(void) {
    kernel_init();
    pthread_mutex_lock(&irq_mutex);
    return irq_depth++;
}

void irq_unlock(unsigned int key) {
    (void)key;  // the keys nest; the depth says the same
    // An unlock without a matching lock is ignored, since this thread would not own the mutex.
    if (irq_depth == 0) {
        return;
    }
    --irq_depth;
    pthread_mutex_unlock(&irq_mutex);
}

// Taking the lock before counting means k_is_in_isr turns true only once other interrupt contexts
// and irq_lock sections are excluded. From then on the waiting services act as if given K_NO_WAIT.
void host_isr_enter(void) {
    irq_lock();
    ++isr_depth;
}

void host_isr_exit(void) {
    --isr_depth;
    irq_unlock(irq_depth - 1);
}

bool k_is_in_isr(void) {
    return isr_depth > 0;
}

// Empty: the host schedules the threads, so holding this excludes nobody. Shared data needs a
// mutex or the interrupt lock.
void k_sched_lock(void) {}
void k_sched_unlock(void) {}

// Waits on kcond (klock held) until `deadline` (-1: forever); false once it has passed.
static bool kwait(k_ticks_t deadline) {
    if (deadline < 0) {
        pthread_cond_wait(&kcond, &klock);
        return true;
    }
    if (k_uptime_ticks() >= deadline) {
        return false;
    }
    struct timespec ts = host_ticks_to_timespec(deadline);
    // The result is not looked at. True sends the caller back to test its condition once more, so
    // a change that arrives right at the deadline still counts; the next call then returns false.
    pthread_cond_timedwait(&kcond, &klock, &ts);
    return true;
}

// A time-out as seen from the calling context: interrupt contexts never wait.
static k_timeout_t context_timeout(k_timeout_t timeout) {
    return k_is_in_isr() ? K_NO_WAIT : timeout;
}

// Waits (klock held) while `blocked()` holds: 0 once it does not, `busy` if the time-out is
// K_NO_WAIT, -OS_EAGAIN once the deadline has passed.
template <typename F>
static int wait_while(F blocked, k_timeout_t timeout, int busy) {
    timeout = context_timeout(timeout);
    // Worked out once, before the loop, so that wake-ups meant for other waiters do not extend the
    // time-out.
    k_ticks_t deadline = deadline_of(timeout);
    // The condition is tested before the time-out, so a K_NO_WAIT call succeeds when nothing
    // blocks it.
    while (blocked()) {
        if (timeout.ticks == 0) {
            return busy;
        }
        if (!kwait(deadline)) {
            return -OS_EAGAIN;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Threads

struct host_thread_t {
    pthread_t handle;
    k_thread_entry_t entry;
    void *p[3];
    // Marks a slot of thread_slots as taken, from creation until a join has completed.
    bool started;
    // Written by the ending thread under klock; joiners wait for it on kcond.
    bool finished;
    void *stack_top;
    size_t stack_size;
};

static thread_local struct k_thread *current_thread;
static thread_local struct k_thread foreign_thread;
static thread_local host_thread_t foreign_host;
static struct k_thread main_thread = {"main", 0, nullptr};
static host_thread_t main_host;

static void record_stack(host_thread_t *h) {
    pthread_attr_t attr;
    // On failure the record keeps its null top and zero size.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void *addr = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, so the top is that plus the size: 0x10000
    // with 0x40000 bytes ends at 0x50000.
    h->stack_top = (char *)addr + size;
    h->stack_size = size;
}

void host_kernel_adopt_main_thread(void) {
    kernel_init();
    main_host.handle = pthread_self();
    main_host.started = true;
    record_stack(&main_host);
    main_thread.os_private = &main_host;
    current_thread = &main_thread;
}

k_tid_t k_current_get(void) {
    if (current_thread == nullptr) {
        // A thread the platform started for itself (or a test's).
        foreign_thread.name = "host";
        foreign_thread.priority = 0;
        foreign_host.handle = pthread_self();
        foreign_host.started = true;
        record_stack(&foreign_host);
        foreign_thread.os_private = &foreign_host;
        current_thread = &foreign_thread;
    }
    return current_thread;
}

void k_thread_priority_set(k_tid_t thread, int prio) {
    if (thread != nullptr) {
        // Only recorded. It does not change how the host schedules the thread.
        thread->priority = prio;
    }
}

int k_thread_priority_get(k_tid_t thread) {
    return thread != nullptr ? thread->priority : 0;
}

static void *thread_trampoline(void *arg) {
    struct k_thread *t = (struct k_thread *)arg;
    host_thread_t *h = (host_thread_t *)t->os_private;
    // Set before the entry function runs, so that k_current_get returns the caller's own k_thread
    // and mutex ownership matches it.
    current_thread = t;
    record_stack(h);
    h->entry(h->p[0], h->p[1], h->p[2]);
    // The flag changes under klock, so a joiner cannot test it and then miss the broadcast before
    // it starts waiting.
    pthread_mutex_lock(&klock);
    h->finished = true;
    pthread_cond_broadcast(&kcond);
    pthread_mutex_unlock(&klock);
    return nullptr;
}

// Host records of the threads made with k_thread_create; a record is reused once joined.
#define HOST_MAX_THREADS 16
static host_thread_t thread_slots[HOST_MAX_THREADS];

// Claims a free slot under klock, fills it in and starts the host thread on it. Returns null when
// all 16 slots are taken or the host refuses the thread. The k_thread stays the caller's and must
// outlive the thread, which keeps using it.
k_tid_t k_thread_create(struct k_thread *thread, size_t stack_size, k_thread_entry_t entry, void *p1, void *p2,
                        void *p3, int prio, const char *name) {
    kernel_init();
    pthread_mutex_lock(&klock);
    host_thread_t *h = nullptr;
    for (host_thread_t &s : thread_slots) {
        if (!s.started) {
            h = &s;
            break;
        }
    }
    if (h != nullptr) {
        // Clears the finished flag of the slot's previous user; otherwise a join on the new thread
        // would return at once.
        memset(h, 0, sizeof(*h));
        h->started = true;
    }
    pthread_mutex_unlock(&klock);
    if (h == nullptr) {
        return nullptr;
    }
    // Filled in without the lock: the slot is already claimed, and the thread that reads these
    // fields does not exist yet.
    h->entry = entry;
    h->p[0] = p1;
    h->p[1] = p2;
    h->p[2] = p3;
    thread->name = name;
    thread->priority = prio;
    thread->os_private = h;
    // Host frames (and sanitizer frames) are larger than the board's.
    size_t host_stack = stack_size < 256 * 1024 ? 256 * 1024 : stack_size;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, host_stack);
    int err = pthread_create(&h->handle, &attr, thread_trampoline, thread);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        h->started = false;
        return nullptr;
    }
    return thread;
}

// Waits for the finished flag first, because pthread_join itself has no time-out. A time-out
// leaves the thread joinable, so the call can be repeated.
int k_thread_join(k_tid_t thread, k_timeout_t timeout) {
    if (thread == nullptr || thread == k_current_get()) {
        return -OS_EINVAL;
    }
    host_thread_t *h = (host_thread_t *)thread->os_private;
    // Refuses threads without a host record, the main thread, and a thread whose slot a completed
    // join has already released.
    if (h == nullptr || h == &main_host || !h->started) {
        return -OS_EINVAL;
    }
    pthread_mutex_lock(&klock);
    int result = wait_while([h] { return !h->finished; }, timeout, -OS_EBUSY);
    pthread_mutex_unlock(&klock);
    if (result != 0) {
        return result;
    }
    // The thread has at most the end of its trampoline left to run, so this wait is short. It also
    // releases the host stack.
    pthread_join(h->handle, nullptr);
    pthread_mutex_lock(&klock);
    // Released last, because a new thread could otherwise take the slot and overwrite the handle
    // before it was joined.
    h->started = false;
    pthread_mutex_unlock(&klock);
    return 0;
}

// Gives null and size 0 until the new thread has run far enough to record its own stack.
void *k_thread_stack_top(k_tid_t thread, size_t *size) {
    host_thread_t *h = thread != nullptr ? (host_thread_t *)thread->os_private : nullptr;
    if (size != nullptr) {
        *size = h != nullptr ? h->stack_size : 0;
    }
    return h != nullptr ? h->stack_top : nullptr;
}

int32_t k_sleep(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        // pause returns after each handled signal, so sleeping forever needs the loop.
        for (;;) {
            pause();
        }
    }
    k_ticks_t deadline = deadline_of(timeout);
    struct timespec ts = host_ticks_to_timespec(deadline);
    // The target is an absolute time, so restarting after a signal does not lengthen the sleep.
    // This function returns the error number itself rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    return 0;
}

int32_t k_msleep(int32_t ms) {
    // Negative values become 0, since deadline_of gives negative tick counts other meanings.
    return k_sleep(K_MSEC(ms < 0 ? 0 : ms));
}

void k_busy_wait(uint32_t us) {
    // Widened before multiplying: 5000000 us is 5000000000 ns, more than 32 bits can hold.
    int64_t end = host_uptime_ns() + (int64_t)us * 1000;
    while (host_uptime_ns() < end) {
    }
}

void k_yield(void) {
    sched_yield();
}

// ---------------------------------------------------------------------------
// Timers

static struct k_timer *active_timers;
static bool timer_thread_started;

static void unlink_timer(struct k_timer *timer) {
    // Walks the links rather than the timers, so removing the head needs no special case. The
    // caller holds klock.
    for (struct k_timer **p = &active_timers; *p != nullptr; p = &(*p)->next_active) {
        if (*p == timer) {
            *p = timer->next_active;
            break;
        }
    }
    timer->next_active = nullptr;
    timer->active = false;
}

static void *timer_thread(void *arg) {
    (void)arg;
    pthread_mutex_lock(&klock);
    for (;;) {
        k_ticks_t earliest = -1;
        for (struct k_timer *t = active_timers; t != nullptr; t = t->next_active) {
            if (earliest < 0 || t->next_expiry < earliest) {
                earliest = t->next_expiry;
            }
        }
        if (earliest < 0) {
            pthread_cond_wait(&tcond, &klock);
            continue;
        }
        if (k_uptime_ticks() < earliest) {
            struct timespec ts = host_ticks_to_timespec(earliest);
            pthread_cond_timedwait(&tcond, &klock, &ts);
            // Goes back to the scan rather than assuming the wait ran out: it may have been woken
            // because the list changed.
            continue;
        }
        // Something is due: take the interrupt lock first (lock order), then look again,
        // since a thread may have stopped or restarted timers meanwhile.
        pthread_mutex_unlock(&klock);
        host_isr_enter();
        pthread_mutex_lock(&klock);
        // Taken once per batch. A periodic timer moved past this moment is not due again in the
        // same batch, so the inner loop ends even if expiry functions are slow.
        k_ticks_t now = k_uptime_ticks();
        for (;;) {
            struct k_timer *due = nullptr;
            for (struct k_timer *t = active_timers; t != nullptr; t = t->next_active) {
                // Picks the earliest due timer so that expiries run in time order. The list is
                // scanned afresh after each one, because an expiry function may start or stop any
                // timer.
                if (t->next_expiry <= now && (due == nullptr || t->next_expiry < due->next_expiry)) {
                    due = t;
                }
            }
            if (due == nullptr) {
                break;
            }
            due->status++;
            if (due->period > 0) {
                due->next_expiry += due->period;
                if (due->next_expiry <= now) {
                    // Expiries missed while the context could not run are counted, not
                    // replayed.
                    k_ticks_t missed = (now - due->next_expiry) / due->period + 1;
                    due->status += (uint32_t)missed;
                    due->next_expiry += missed * due->period;
                }
            } else {
                // A one-shot timer is unlinked before its function runs, so that the function can
                // start it again.
                unlink_timer(due);
            }
            k_timer_expiry_t expiry = due->expiry;
            // The expiry function runs without klock, since the services it may call take that
            // lock and it is not recursive. The interrupt lock stays held.
            pthread_mutex_unlock(&klock);
            if (expiry != nullptr) {
                expiry(due);
            }
            pthread_mutex_lock(&klock);
        }
        pthread_mutex_unlock(&klock);
        // klock is dropped before and taken again after, so the interrupt lock is never requested
        // while klock is held, and threads waiting in irq_lock get a turn.
        host_isr_exit();
        pthread_mutex_lock(&klock);
    }
    return nullptr;
}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry, k_timer_stop_t stop) {
    // Also wipes the list link and the active flag, so a running timer must be stopped before it
    // is initialised again.
    memset(timer, 0, sizeof(*timer));
    timer->expiry = expiry;
    timer->stop = stop;
}

// Starts or restarts a timer, with its expiry count back at 0. The first call also creates the
// timer thread, and a failed creation is tried again by the next start.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    kernel_init();
    // The interrupt lock keeps a running expiry of this timer from interleaving.
    unsigned int key = irq_lock();
    pthread_mutex_lock(&klock);
    if (!timer_thread_started) {
        pthread_t t;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (pthread_create(&t, &attr, timer_thread, nullptr) == 0) {
            timer_thread_started = true;
        }
        pthread_attr_destroy(&attr);
    }
    // Linking a timer that is already in the list would corrupt the list, so a restart removes it
    // first.
    if (timer->active) {
        unlink_timer(timer);
    }
    k_ticks_t first = deadline_of(duration);
    // A zero or negative period, K_FOREVER included, makes the timer one-shot.
    timer->period = (period.ticks > 0) ? period.ticks : 0;
    timer->status = 0;
    // A duration of forever leaves the timer stopped.
    if (first >= 0) {
        timer->next_expiry = first;
        timer->active = true;
        timer->next_active = active_timers;
        active_timers = timer;
    }
    // The new expiry may be earlier than the one the timer thread sleeps for, so it must scan
    // again. It is the sole waiter on tcond, so one signal is enough.
    pthread_cond_signal(&tcond);
    pthread_mutex_unlock(&klock);
    irq_unlock(key);
}

void k_timer_stop(struct k_timer *timer) {
    kernel_init();
    // Once the interrupt lock is ours no expiry function is running.
    unsigned int key = irq_lock();
    pthread_mutex_lock(&klock);
    bool was_active = timer->active;
    if (was_active) {
        unlink_timer(timer);
        pthread_cond_signal(&tcond);
    }
    pthread_mutex_unlock(&klock);
    // The stop function runs after klock is released but inside the interrupt lock, and only if
    // the timer was running. A one-shot timer that has already expired does not trigger it.
    if (was_active && timer->stop != nullptr) {
        timer->stop(timer);
    }
    irq_unlock(key);
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    kernel_init();
    pthread_mutex_lock(&klock);
    uint32_t s = timer->status;
    // Read and cleared under one lock, so an expiry is counted in this call or the next and is not
    // lost between them.
    timer->status = 0;
    pthread_mutex_unlock(&klock);
    return s;
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    kernel_init();
    pthread_mutex_lock(&klock);
    k_ticks_t r = 0;
    if (timer->active) {
        r = timer->next_expiry - k_uptime_ticks();
        // The expiry time can already be past while the timer thread still waits for the interrupt
        // lock; that reads as 0.
        if (r < 0) {
            r = 0;
        }
    }
    pthread_mutex_unlock(&klock);
    return r;
}

void k_timer_user_data_set(struct k_timer *timer, void *user_data) {
    timer->user_data = user_data;
}

void *k_timer_user_data_get(const struct k_timer *timer) {
    return timer->user_data;
}

// ---------------------------------------------------------------------------
// Events

void k_event_init(struct k_event *event) {
    event->events = 0;
}

// Common step of post, set and clear: keeps the bits in `keep`, adds those in `set` and returns
// the value from before. From 0b0101, posting 0b0010 gives 0b0111, and clearing 0b0001 from that
// gives 0b0110.
static uint32_t event_change(struct k_event *event, uint32_t set, uint32_t keep) {
    kernel_init();
    pthread_mutex_lock(&klock);
    uint32_t prev = event->events;
    event->events = (prev & keep) | set;
    pthread_cond_broadcast(&kcond);
    pthread_mutex_unlock(&klock);
    return prev;
}

uint32_t k_event_post(struct k_event *event, uint32_t events) {
    return event_change(event, events, ~0u);
}

uint32_t k_event_set(struct k_event *event, uint32_t events) {
    return event_change(event, events, 0);
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) {
    return event_change(event, 0, ~events);
}

// Returns the wanted bits that were present, or 0 on a time-out. They are not cleared, so a caller
// that wants to wait for the next occurrence must clear them itself.
static uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    kernel_init();
    timeout = context_timeout(timeout);
    k_ticks_t deadline = deadline_of(timeout);
    pthread_mutex_lock(&klock);
    if (reset) {
        // Clears every bit, not just the awaited ones, so other waiters on this event lose theirs
        // too.
        event->events = 0;
    }
    uint32_t matched;
    for (;;) {
        matched = event->events & events;
        // Waiting for 0b0110 with 0b0010 present, the any form returns 0b0010 while the all form
        // keeps waiting.
        if (all ? matched == events : matched != 0) {
            break;
        }
        if (timeout.ticks == 0 || !kwait(deadline)) {
            // A partial match is not reported when the all form times out.
            matched = 0;
            break;
        }
    }
    pthread_mutex_unlock(&klock);
    return matched;
}

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

// ---------------------------------------------------------------------------
// Mutexes

int k_mutex_init(struct k_mutex *mutex) {
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    kernel_init();
    k_tid_t self = k_current_get();
    pthread_mutex_lock(&klock);
    // The owner passes straight through and raises the count, so it must unlock as many times as
    // it locked.
    int result = wait_while([mutex, self] { return mutex->lock_count != 0 && mutex->owner != self; }, timeout, -OS_EBUSY);
    if (result == 0) {
        mutex->owner = self;
        mutex->lock_count++;
    }
    pthread_mutex_unlock(&klock);
    return result;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    kernel_init();
    k_tid_t self = k_current_get();
    pthread_mutex_lock(&klock);
    int result = 0;
    if (mutex->lock_count == 0) {
        result = -OS_EINVAL;
    } else if (mutex->owner != self) {
        result = -OS_EPERM;
    } else if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        // Waiters are woken at the outermost unlock; inner ones leave the mutex owned.
        pthread_cond_broadcast(&kcond);
    }
    pthread_mutex_unlock(&klock);
    return result;
}

// ---------------------------------------------------------------------------
// Message queues

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    // The queue uses the caller's storage, which must hold msg_size * max_msgs bytes and stay
    // valid as long as the queue is used.
    msgq->buffer = buffer;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->read_index = 0;
    msgq->used_msgs = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    kernel_init();
    pthread_mutex_lock(&klock);
    int result = wait_while([msgq] { return msgq->used_msgs >= msgq->max_msgs; }, timeout, -OS_ENOMSG);
    if (result == 0) {
        // The free slot follows the newest message and wraps round: read index 3 with 2 of 4 used
        // gives 5 % 4 = 1. A queue of size 0 counts as full, so the remainder is not reached with
        // 0.
        uint32_t slot = (msgq->read_index + msgq->used_msgs) % msgq->max_msgs;
        memcpy(msgq->buffer + (size_t)slot * msgq->msg_size, data, msgq->msg_size);
        msgq->used_msgs++;
        // Getters and putters share kcond with all other waiters, so everyone is woken and tests
        // again.
        pthread_cond_broadcast(&kcond);
    }
    pthread_mutex_unlock(&klock);
    return result;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    kernel_init();
    pthread_mutex_lock(&klock);
    int result = wait_while([msgq] { return msgq->used_msgs == 0; }, timeout, -OS_ENOMSG);
    if (result == 0) {
        memcpy(data, msgq->buffer + (size_t)msgq->read_index * msgq->msg_size, msgq->msg_size);
        // Moves on to the next oldest message, wrapping at the end of the buffer. The slot just
        // read is now free for a put.
        msgq->read_index = (msgq->read_index + 1) % msgq->max_msgs;
        msgq->used_msgs--;
        pthread_cond_broadcast(&kcond);
    }
    pthread_mutex_unlock(&klock);
    return result;
}

// Copies the oldest message without removing it and does not wait: an empty queue gives -OS_ENOMSG
// and leaves `data` untouched.
int k_msgq_peek(struct k_msgq *msgq, void *data) {
    kernel_init();
    pthread_mutex_lock(&klock);
    int result = -OS_ENOMSG;
    if (msgq->used_msgs > 0) {
        memcpy(data, msgq->buffer + (size_t)msgq->read_index * msgq->msg_size, msgq->msg_size);
        result = 0;
    }
    pthread_mutex_unlock(&klock);
    return result;
}

void k_msgq_purge(struct k_msgq *msgq) {
    kernel_init();
    pthread_mutex_lock(&klock);
    msgq->read_index = 0;
    msgq->used_msgs = 0;
    // Threads blocked in a put now have room, so they must be woken.
    pthread_cond_broadcast(&kcond);
    pthread_mutex_unlock(&klock);
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    kernel_init();
    pthread_mutex_lock(&klock);
    // A snapshot: another thread can change the count as soon as the lock is released.
    uint32_t n = msgq->used_msgs;
    pthread_mutex_unlock(&klock);
    return n;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    kernel_init();
    pthread_mutex_lock(&klock);
    uint32_t n = msgq->max_msgs - msgq->used_msgs;
    pthread_mutex_unlock(&klock);
    return n;
}

// ---------------------------------------------------------------------------
// Poll signals

void k_poll_signal_init(struct k_poll_signal *sig) {
    sig->signaled = 0;
    sig->result = 0;
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    kernel_init();
    pthread_mutex_lock(&klock);
    // Result and flag change under one lock, so a check sees a matching pair. Raising again before
    // a reset replaces the earlier result.
    sig->result = result;
    sig->signaled = 1;
    pthread_cond_broadcast(&kcond);
    pthread_mutex_unlock(&klock);
    return 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    kernel_init();
    pthread_mutex_lock(&klock);
    *signaled = sig->signaled;
    *result = sig->result;
    pthread_mutex_unlock(&klock);
}

void k_poll_signal_reset(struct k_poll_signal *sig) {
    kernel_init();
    pthread_mutex_lock(&klock);
    // Only the flag is cleared; the last result stays readable, so callers should look at the flag
    // first.
    sig->signaled = 0;
    pthread_mutex_unlock(&klock);
}
