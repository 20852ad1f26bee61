// korrin's interactive console: standard input and output behaving as a board's serial
// console while a REPL runs on them.
#pragma once

// Starts the console on standard input. A terminal goes into raw mode (keys arrive one by one,
// Ctrl-C included, nothing is echoed, output is not processed) and is restored when the
// console stops or the process ends, by a fatal signal too. A thread takes the input into a
// queue and, like a board's receive path, turns the armed interrupt character into a
// KeyboardInterrupt and drops the input queued before it. From now on console output is
// cooked ("\n" becomes "\r\n") and written out at once. Starting twice does nothing.
void host_console_start(void);
// Gives the terminal its modes back (the input thread keeps its place until the process ends).
void host_console_stop(void);
// True while the console runs.
bool host_console_active(void);

// The next input byte, waiting for one while delivering pending exceptions (raising them);
// -1 once the input has ended and every byte was taken.
int host_console_rx_chr(void);
// True when host_console_rx_chr would not wait.
bool host_console_rx_ready(void);
