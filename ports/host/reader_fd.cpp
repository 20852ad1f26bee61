// A buffered reader over a host file descriptor, for the bare interpreter programs that
// read their source from the host's file system (the board reads through the virtual file
// system instead).
//
// The state holds the descriptor and a block of bytes read ahead: buf[pos..len) are still
// to be returned. Once read() reports the end (or an error), len is 0 and stays 0. A UTF-8
// byte order mark at the very start (some editors save sources with one) is skipped, as
// Python and the board's file reader skip it; a .kor file begins with its magic byte instead.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "py/exception.h"
#include "py/malloc.h"
#include "py/qstr.h"
#include "py/reader.h"

#define READER_FD_BUF_SIZE (256)

struct reader_fd_t {
    int fd;
    bool close_fd;
    bool at_end;
    bool at_start;  // nothing read yet
    uint16_t len;
    uint16_t pos;
    uint8_t buf[READER_FD_BUF_SIZE];
};

static ko_uint_t fd_readbyte(void *data) {
    reader_fd_t *reader = (reader_fd_t *)data;
    while (reader->pos >= reader->len) {
        if (reader->at_end) {
            return KO_READER_EOF;
        }
        ssize_t n;
        do {
            n = read(reader->fd, reader->buf, sizeof(reader->buf));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            reader->at_end = true;
            reader->len = 0;
            reader->pos = 0;
            return KO_READER_EOF;
        }
        reader->len = (uint16_t)n;
        reader->pos = 0;
        if (reader->at_start) {
            reader->pos = (uint16_t)ko_reader_bom_length(reader->buf, (size_t)n);
        }
        reader->at_start = false;
    }
    return reader->buf[reader->pos++];
}

static void fd_close(void *data) {
    reader_fd_t *reader = (reader_fd_t *)data;
    if (reader->close_fd) {
        close(reader->fd);
    }
    m_free(reader);
}

void ko_reader_new_file_from_fd(ko_reader_t *reader, int fd, bool close_fd) {
    reader_fd_t *rfd = (reader_fd_t *)m_malloc_without_collect(sizeof(reader_fd_t));
    rfd->fd = fd;
    rfd->close_fd = close_fd;
    rfd->at_end = false;
    rfd->at_start = true;
    rfd->len = 0;
    rfd->pos = 0;
    reader->data = rfd;
    reader->readbyte = fd_readbyte;
    reader->close = fd_close;
}
