// The simulated board's process-level state, shared by the host implementation's parts:
// the state directory, the terminal, the endpoints kept across resets, stopping and
// resetting. Nothing above the operating-system API includes this.
#pragma once

#include <cstddef>
#include <cstdint>

struct host_board_t {
    const char *state_dir;  // absolute path, no trailing slash
    bool stdio;             // the terminal (standard input and output) is a console view
    int nbd_port;           // 0: none
    uint8_t uid[32];
    size_t uid_len;
};

extern host_board_t host_board;

// DIR/entry into buf (truncated to len); returns buf.
const char *host_state_path(const char *entry, char *buf, size_t len);

// ---- Reset hand-over ---------------------------------------------------------------------
// A reset re-executes the program with the same arguments; what must survive (endpoint file
// descriptors, the retained word, the terminal's saved settings, the outside world's pin
// levels) is handed to the new image as inherited descriptors and one environment variable.

// Records a value for the next image (during a hand-over hook). Keys and values are short and
// contain no ';' or '='.
void host_handover_put(const char *key, const char *value);
// Keeps `fd` open across the reset under `key` (its close-on-exec flag is cleared).
void host_handover_keep_fd(const char *key, int fd);
// The value handed over under `key` by the previous image, or NULL.
const char *host_handover_get(const char *key);
// The descriptor handed over under `key` (close-on-exec set again), or -1.
int host_handover_take_fd(const char *key);
// Hooks called, in the order added, to record what survives when a reset begins.
typedef void (*host_handover_hook_t)(void);
void host_handover_add_hook(host_handover_hook_t hook);
// Reads the hand-over of the previous image (once, at start-up).
void host_handover_load(void);

// ---- Stopping and resetting --------------------------------------------------------------
// Hooks called, in the order added, before the process stops or resets: they finish what
// must reach the outside (console output, flash operations) and hold it still. `resetting`
// tells the two apart (endpoints are removed only when stopping).
typedef void (*host_quiesce_hook_t)(bool resetting);
void host_add_quiesce_hook(host_quiesce_hook_t hook);
// The program's arguments, for the re-execution (set by the process entry).
extern char **host_saved_argv;
// Restarts the firmware from the top, keeping the endpoints. From any thread.
[[noreturn]] void host_board_reset(void);
// Ends the process with `status` after quiescing, restoring the terminal and removing the
// endpoints. From any thread.
[[noreturn]] void host_board_stop(int status);

// ---- Terminal ----------------------------------------------------------------------------
// Puts standard input in raw mode if it is a terminal (keeping the settings to restore; after
// a reset they come from the hand-over). Installs the signal handlers: SIGTERM, SIGINT and
// SIGHUP stop the board, SIGUSR1 is the reset button (acted on by a thread of their own, so
// they work whatever the firmware does), crash signals restore the terminal
// before the previous handler runs.
void host_terminal_setup(void);
// Restores the terminal's settings; async-signal-safe; harmless when nothing was changed.
void host_terminal_restore(void);
