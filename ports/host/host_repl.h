// korrin's interactive session: the board's REPL cycle over the process's console.
#pragma once

#include <cstddef>

// Runs the REPLs on the console (started with host_console_start) in the current interpreter
// instance until the session ends: Ctrl-D at the friendly prompt or a SystemExit there (the
// exit status is its value), or the end of the input (status 0). As on a board, Ctrl-D on an
// empty raw-REPL upload is a soft reboot: "soft reboot", then a fresh instance with a heap of
// the given sizes (0: the defaults) and the file systems mounted again (`drive` as for
// host_files_start), and the raw REPL again. The console is stopped on return.
int host_repl_run(size_t pystack_bytes, size_t heap_bytes, const char *drive);
