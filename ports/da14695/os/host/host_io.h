// The I/O thread: one poll loop over the simulation's descriptors (console PTYs, the
// terminal, the pin-bank socket and its clients). Each source says what it
// waits for before every round and handles what poll reports; handlers run on the I/O thread
// and may enter interrupt contexts (host_isr_enter) to deliver callbacks to the firmware.
#pragma once

struct host_io_source_t {
    int fd;
    // Events to wait for this round; 0 leaves the source out; HOST_IO_RECHECK leaves it out
    // but bounds the round to 50 ms, for sources that must be looked at again (a PTY with no
    // client, whose hang-up poll would report continuously).
    short (*events)(host_io_source_t *src);
    // Called with what poll reported (also for HOST_IO_RECHECK sources after a round, with 0).
    void (*ready)(host_io_source_t *src, short revents);
    void *ctx;
};

#define HOST_IO_RECHECK ((short)-1)

// Adds a source (from the I/O thread, or before host_io_start); false if the table is full.
bool host_io_add(host_io_source_t *src);
// Removes a source (from the I/O thread, or before host_io_start).
void host_io_remove(host_io_source_t *src);
// Makes the loop ask every source for its events again now (any thread, any context).
void host_io_wake(void);
// Starts the I/O thread.
void host_io_start(void);
// True on the I/O thread.
bool host_io_on_io_thread(void);
