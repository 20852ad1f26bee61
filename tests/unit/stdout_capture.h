// Runs a piece of code with the process's standard output going into a pipe, and returns
// what it wrote (the host console buffer is flushed before and after).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ports/host/host_stdio.h"

template <typename F>
std::string captured_stdout(F write) {
    host_stdout_flush();
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    write();
    host_stdout_flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        out.append(buf, (size_t)n);
    }
    close(fds[0]);
    return out;
}
