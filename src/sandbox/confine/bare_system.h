#pragma once

// The system calls and the few string helpers the confinement helper needs,
// without the C library. The helper is started for every confined program, and
// the static C library's start-up alone (which decodes the processor's cache
// descriptors through cpuid, each a trap in a virtual machine) costs a large
// part of what confinement adds to a start. Each call returns what the kernel
// does; a failed one returns -1 and leaves its errno in `Bare::error`. One
// thread only: a forked child has its copy of `error`.

#include <cstddef>
#include <cstdint>

namespace tolva::Bare {

extern int error;

long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0);

int open(const char* path, int flags, unsigned mode = 0);
int close(int fd);
long read(int fd, void* buffer, std::size_t size);
long write(int fd, const void* buffer, std::size_t size);
int pipe2(int ends[2], int flags);
// fork(); -1 or the child's id in the parent, 0 in the child.
int fork();
// Runs `run(argument)` in a child that shares this process's memory and its
// descriptors (not its signal dispositions), on a stack of its own that ends
// at `stackTop` (16-byte aligned), while this process waits until the child
// has made its exec or ended: -1 or the child's id. Nothing is copied for a
// child that only starts a program, and what it receives on a descriptor is
// this process's too. `run` must not return; `error` is shared, so what it
// meets is told through `argument`. No signal handler of the helper's may be
// set (the helper sets none): one would run on shared memory.
int startSharing(void* stackTop, void (*run)(void*), void* argument);
int execve(const char* program, char* const arguments[], char* const environment[]);
// The environment the helper was started with.
char* const* environment();
// waitpid(): `any` waits for whichever child ends.
int wait(int pid, int* status);
[[noreturn]] void exit(int code);

// The kind of what `path` names (a symbolic link itself, not followed), or of
// the descriptor `fd` where `path` is empty. S_IFMT's bits, or -1.
int kindOf(const char* path, int fd = -1);
bool isFolder(int kind);
bool exists(const char* path);

int mkdir(const char* path, unsigned mode);
int chmod(const char* path, unsigned mode);
int symlink(const char* target, const char* path);
int chdir(const char* path);
// The current folder into `buffer`; false when it does not fit or is gone.
bool currentFolder(char* buffer, std::size_t size);
unsigned getuid();
unsigned getgid();
int getpid();
int getppid();

int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data);
int unmount(const char* target, int flags);
// pivot_root(): `newRoot` becomes the root, the old one is put at `putOld`.
int pivotRoot(const char* newRoot, const char* putOld);
// statfs()'s mount flags (ST_*, which are MS_*'s values), or -1.
long mountFlags(const char* path);
int unshare(int flags);
int prctl(int option, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0, unsigned long d = 0);

// Sets `signal` to SIG_DFL or SIG_IGN.
int setDisposition(int signal, bool ignore);
// Unblocks every signal.
int unblockAll();
// Blocks until a signal ends the process.
[[noreturn]] void waitForever();

// The string helpers the helper needs.
std::size_t length(const char* text);
bool same(const char* a, const char* b);
// The last `character` in `text`, or none.
char* lastOf(char* text, char character);
// A number in `base` (10 or 8) that is the whole of `text`.
bool number(const char* text, std::uint64_t& value, unsigned base = 10);

// Text put together in a buffer of fixed size; `fits()` says whether all of it
// did (the text is cut, but always ends).
class Text {
public:
    Text(char* buffer, std::size_t size);
    Text& add(const char* text);
    Text& add(std::uint64_t value, unsigned base = 10, int digits = 1);
    bool fits() const { return fits_; }
    const char* text() const { return buffer_; }
    std::size_t size() const { return used_; }

private:
    char* buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
    bool fits_ = true;
};

// The words of the errors the helper can meet, as the C library says them.
const char* describe(int error);

} // namespace tolva::Bare
