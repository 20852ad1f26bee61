// korrin's interactive console (see ports/host/host_console.h).
//
// The input thread is the host's stand-in for a board's receive interrupt: it is the only
// reader of standard input, puts bytes into `queue` and checks each against the interrupt
// character, so a Ctrl-C stops a program that is not reading its console. It touches no
// interpreter object except through ko_sched_keyboard_interrupt, which is safe from any
// context. queue[head .. head + len) (modulo its size) holds the bytes not yet taken; the
// mutex guards it and `input_ended`; nothing may raise while holding it.
#include "ports/host/host_console.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "ports/host/host_stdio.h"
#include "py/runtime.h"

#define QUEUE_SIZE (4096)
#define WAIT_SLICE_MS (50)  // how often a waiting reader looks at the pending-exception slot

// Wakes the main thread out of a blocking system call (a sleep) after an interrupt.
#define WAKE_SIGNAL SIGUSR1

static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t bytes_arrived = PTHREAD_COND_INITIALIZER;
static pthread_cond_t room_freed = PTHREAD_COND_INITIALIZER;
static uint8_t queue[QUEUE_SIZE];
static size_t queue_head;
static size_t queue_len;
static bool input_ended;

static volatile bool console_active;
static bool thread_started;
static pthread_t main_thread;

// ---------------------------------------------------------------------------
// The terminal's modes.

static struct termios saved_modes;  // the terminal's own, given back at the end
static struct termios raw_modes;
static volatile bool modes_saved;

// Signals after which the process ends with the terminal still raw unless they restore it.
static const int fatal_signals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGABRT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
static struct sigaction previous_actions[sizeof(fatal_signals) / sizeof(fatal_signals[0])];

static void restore_modes(void) {
    if (modes_saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);  // async-signal-safe
    }
}

static bool is_fault(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// Restores the terminal, then lets the signal do what it did before: a fault caused by an
// instruction recurs when the handler returns, any other signal is raised again.
static void on_fatal_signal(int sig, siginfo_t *info, void *context) {
    (void)context;
    restore_modes();
    for (size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); ++i) {
        if (fatal_signals[i] == sig) {
            sigaction(sig, &previous_actions[i], nullptr);
        }
    }
    if (!(is_fault(sig) && info != nullptr && info->si_code > 0)) {
        raise(sig);
    }
}

static void restore_at_exit(void) {
    host_stdout_flush();
    restore_modes();
}

static void enter_raw_mode(void) {
    if (modes_saved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);  // the console starts again
        return;
    }
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        return;
    }
    modes_saved = true;
    atexit(restore_at_exit);
    for (size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); ++i) {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = on_fatal_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(fatal_signals[i], &sa, &previous_actions[i]);
    }
    raw_modes = saved_modes;
    cfmakeraw(&raw_modes);
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

// ---------------------------------------------------------------------------
// The input thread.

static void on_wake_signal(int sig) {
    (void)sig;
}

// Called with the lock held for each byte read.
static void receive_byte(uint8_t c) {
    int interrupt_char = ko_interrupt_char;
    if (interrupt_char >= 0 && c == (uint8_t)interrupt_char) {
        queue_len = 0;
        ko_sched_keyboard_interrupt();
        pthread_kill(main_thread, WAKE_SIGNAL);
        return;
    }
    while (queue_len == QUEUE_SIZE) {
        pthread_cond_wait(&room_freed, &queue_lock);
    }
    queue[(queue_head + queue_len) % QUEUE_SIZE] = c;
    ++queue_len;
}

static void *input_thread(void *arg) {
    (void)arg;
    uint8_t buf[256];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pthread_mutex_lock(&queue_lock);
        if (n <= 0) {
            input_ended = true;  // end of file, or the terminal hung up
            pthread_cond_broadcast(&bytes_arrived);
            pthread_mutex_unlock(&queue_lock);
            return nullptr;
        }
        for (ssize_t i = 0; i < n; ++i) {
            receive_byte(buf[i]);
        }
        pthread_cond_broadcast(&bytes_arrived);
        pthread_mutex_unlock(&queue_lock);
    }
}

// ---------------------------------------------------------------------------
// Interface.

void host_console_start(void) {
    if (console_active) {
        return;
    }
    host_stdout_flush();
    enter_raw_mode();
    console_active = true;
    if (!thread_started) {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = on_wake_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: the interrupted call returns EINTR
        sigaction(WAKE_SIGNAL, &sa, nullptr);
        main_thread = pthread_self();
        // The thread takes no signal meant for the main thread.
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t thread;
        thread_started = pthread_create(&thread, nullptr, input_thread, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (thread_started) {
            pthread_detach(thread);
        } else {
            input_ended = true;
        }
    }
}

void host_console_stop(void) {
    if (!console_active) {
        return;
    }
    host_stdout_flush();
    console_active = false;
    restore_modes();
}

bool host_console_active(void) {
    return console_active;
}

int host_console_rx_chr(void) {
    host_stdout_flush();
    for (;;) {
        ko_handle_pending(true);
        pthread_mutex_lock(&queue_lock);
        if (queue_len > 0) {
            int c = queue[queue_head];
            queue_head = (queue_head + 1) % QUEUE_SIZE;
            --queue_len;
            pthread_cond_signal(&room_freed);
            pthread_mutex_unlock(&queue_lock);
            return c;
        }
        if (input_ended) {
            pthread_mutex_unlock(&queue_lock);
            return -1;
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += WAIT_SLICE_MS * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&bytes_arrived, &queue_lock, &until);
        pthread_mutex_unlock(&queue_lock);
    }
}

bool host_console_rx_ready(void) {
    pthread_mutex_lock(&queue_lock);
    bool ready = queue_len > 0 || input_ended;
    pthread_mutex_unlock(&queue_lock);
    return ready;
}
