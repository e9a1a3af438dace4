#pragma once

// A program run as a shell pipeline would run it, for the benchmarks that set our
// code beside the command a user would type for the same answer.

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tolva::bench {

// Runs `argv` (an absolute program path first) with standard output on a pipe
// read to its end; gives the number of line feeds read, -1 when it cannot start.
inline long runAndCountLines(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    long lines = 0;
    std::vector<char> buffer(1 << 16);
    for (ssize_t got; (got = ::read(out[0], buffer.data(), buffer.size())) > 0;) {
        lines += std::count(buffer.data(), buffer.data() + got, '\n');
    }
    ::close(out[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return lines;
}

} // namespace tolva::bench
