/*
 * Runs a program straight from the kernel's entry jump and makes its system calls without a C
 * library's wrappers. Control goes from _start through tolvaBareStart, which records the
 * environment, to main, whose result ends the process through exit(). The wrappers pass their
 * arguments to call(), and result() turns the kernel's raw answer into a value or into -1 with the
 * code in `error`; startSharing() has its own assembly but reports the same way. `error` is a
 * plain global, so a child sharing memory writes the same one as its parent.
 */
#include "bare_system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/stat.h>
#include <sched.h>
#include <sys/syscall.h>

// The entry point the kernel jumps to: the stack holds the argument count, the
// arguments and the environment. The frame is aligned as a call expects.
extern "C" [[noreturn]] void tolvaBareStart(long* stack);

#if defined(__x86_64__)
// The stack pointer goes into rdi before it is rounded down, because the argument count lies at
// the unrounded address. The zero rbp marks the outermost frame, and hlt faults in user mode
// should the call ever return.
asm(".text\n"
    ".global _start\n"
    "_start:\n"
    "  xor %rbp, %rbp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call tolvaBareStart\n"
    "  hlt\n");
#elif defined(__aarch64__)
asm(".text\n"
    ".global _start\n"
    "_start:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  mov x0, sp\n"
    "  bl tolvaBareStart\n"
    "  brk #0\n");
#else
#error "the confinement helper's entry is written for x86-64 and AArch64"
#endif

// long tolvaBareStartSharing(long flags, void* stackTop, void (*run)(void*), void* argument):
// clone() onto a stack of the child's own. The child cannot return through the
// caller's frame, which the waiting parent still uses: it takes `run` and
// `argument` from its own stack, put there before the call, and calls `run`.
// The parent returns what clone() returned.
extern "C" long tolvaBareStartSharing(long flags, void* stackTop, void (*run)(void*), void* argument);

#if defined(__x86_64__)
// The assembly text holds the call number as a literal, so this stops the build if the two differ.
static_assert(SYS_clone == 56);
// With stackTop 0x1000, `argument` lands at 0xff0 and `run` at 0xff8. The child starts with rsp at
// 0xff0, pops both in that order and calls with rsp back at 0x1000, so stackTop must be a multiple
// of 16. Flags and stack are already in rdi and rsi, and the remaining clone arguments are zeroed.
// `run` must not return: hlt follows it.
asm(".text\n"
    ".global tolvaBareStartSharing\n"
    "tolvaBareStartSharing:\n"
    "  sub $16, %rsi\n"
    "  mov %rdx, 8(%rsi)\n"
    "  mov %rcx, (%rsi)\n"
    "  mov $56, %eax\n"
    "  xor %edx, %edx\n"
    "  xor %r10d, %r10d\n"
    "  xor %r8d, %r8d\n"
    "  syscall\n"
    "  test %rax, %rax\n"
    "  jnz 1f\n"
    "  xor %ebp, %ebp\n"
    "  pop %rdi\n"
    "  pop %rax\n"
    "  call *%rax\n"
    "  hlt\n"
    "1:\n"
    "  ret\n");
#elif defined(__aarch64__)
static_assert(SYS_clone == 220);
// The pair is stored just below stackTop, `run` at the lower address, and the child's load takes
// both and restores sp to the top. A nonzero x0, whether a child's id or a negative error, takes
// the parent to the return.
asm(".text\n"
    ".global tolvaBareStartSharing\n"
    "tolvaBareStartSharing:\n"
    "  stp x2, x3, [x1, #-16]!\n"
    "  mov x8, #220\n"
    "  mov x2, #0\n"
    "  mov x3, #0\n"
    "  mov x4, #0\n"
    "  svc #0\n"
    "  cbnz x0, 1f\n"
    "  ldp x2, x0, [sp], #16\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  blr x2\n"
    "  brk #0\n"
    "1:\n"
    "  ret\n");
#endif

int main(int argc, char* argv[]);

namespace tolva::Bare {

namespace {

// Points into the stack the kernel prepared, not at a copy; null until tolvaBareStart sets it.
char** startEnvironment = nullptr;

// The kernel reports failure as -4095 to -1: -2 becomes `error` 2 (ENOENT) and a return of -1.
// Other values pass unchanged, and success leaves `error` as it was, so read it only after a
// failure.
long result(long returned) {
    if (returned < 0 && returned > -4096) {
        error = int(-returned);
        return -1;
    }
    return returned;
}

// The kernel's statfs record on 64-bit systems.
struct FileSystemStatus {
    // The kernel fills the whole record, so the fields nobody reads must stay to keep its size and
    // offsets.
    long type;
    long blockSize;
    unsigned long blocks, freeBlocks, availableBlocks, files, freeFiles;
    int id[2];
    long nameLength, fragmentSize, flags, spare[4];
};

// The kernel's sigaction record; the handlers set here are SIG_DFL and
// SIG_IGN only, which need no restorer.
struct SignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

} // namespace

int error = 0;

long call(long number, long a, long b, long c, long d, long e, long f) {
#if defined(__x86_64__)
    long returned = 0;
    // The fourth argument travels in r10, not rcx, because the syscall instruction overwrites rcx
    // and r11; both are listed as clobbered. The memory clobber is needed since the kernel reads
    // and writes through pointers the compiler sees only as numbers.
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    asm volatile("syscall"
                 : "=a"(returned)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result(returned);
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    register long x5 asm("x5") = f;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return result(x0);
#endif
}

// AArch64 has no plain open, mkdir, chmod or symlink call, so the forms taking a folder descriptor
// serve both processors; AT_FDCWD makes relative paths start at the current folder.
int open(const char* path, int flags, unsigned mode) {
    return int(call(SYS_openat, AT_FDCWD, long(path), flags, mode));
}

int close(int fd) {
    return int(call(SYS_close, fd));
}

long read(int fd, void* buffer, std::size_t size) {
    return call(SYS_read, fd, long(buffer), long(size));
}

long write(int fd, const void* buffer, std::size_t size) {
    return call(SYS_write, fd, long(buffer), long(size));
}

int pipe2(int ends[2], int flags) {
    return int(call(SYS_pipe2, long(ends), flags));
}

// With no sharing flags and a zero stack, clone acts as fork: the child goes on from here on its
// own copy of the memory and gets 0.
int fork() {
    return int(call(SYS_clone, SIGCHLD, 0, 0, 0, 0));
}

// CLONE_VFORK holds the parent until the child executes a program or exits, so the stack can be
// reused once this returns. Until then, the child's writes to memory and its opening or closing of
// descriptors show in the parent.
int startSharing(void* stackTop, void (*run)(void*), void* argument) {
    return int(result(
        tolvaBareStartSharing(CLONE_VM | CLONE_FILES | CLONE_VFORK | SIGCHLD, stackTop, run, argument)));
}

int execve(const char* program, char* const arguments[], char* const environmentGiven[]) {
    return int(call(SYS_execve, long(program), long(arguments), long(environmentGiven)));
}

int wait(int pid, int* status) {
    return int(call(SYS_wait4, pid, long(status), 0, 0));
}

void exit(int code) {
    while (true) {
        call(SYS_exit_group, code);
    }
}

// An empty path asks about `fd` itself. Otherwise a final symbolic link is not followed, so it
// reports S_IFLNK and not its target's kind. Mode 040755 gives 040000, which is S_IFDIR.
int kindOf(const char* path, int fd) {
    struct statx status{};
    const bool ofDescriptor = path[0] == '\0';
    if (call(SYS_statx, ofDescriptor ? fd : AT_FDCWD, long(path),
             ofDescriptor ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, STATX_TYPE, long(&status)) != 0) {
        return -1;
    }
    return status.stx_mode & S_IFMT;
}

bool isFolder(int kind) {
    return kind == S_IFDIR;
}

// A dangling link counts as existing, while a lookup that fails for another reason, such as
// EACCES, counts as absent.
bool exists(const char* path) {
    return kindOf(path) >= 0;
}

int mkdir(const char* path, unsigned mode) {
    return int(call(SYS_mkdirat, AT_FDCWD, long(path), mode));
}

int chmod(const char* path, unsigned mode) {
    return int(call(SYS_fchmodat, AT_FDCWD, long(path), mode));
}

int symlink(const char* target, const char* path) {
    return int(call(SYS_symlinkat, long(target), AT_FDCWD, long(path)));
}

int chdir(const char* path) {
    return int(call(SYS_chdir, long(path)));
}

// The raw call returns a length, not a pointer. The slash test matters because the kernel can
// succeed with a path starting "(unreachable)" when the folder lies outside the current root.
bool currentFolder(char* buffer, std::size_t size) {
    return call(SYS_getcwd, long(buffer), long(size)) > 0 && buffer[0] == '/';
}

unsigned getuid() {
    return unsigned(call(SYS_getuid));
}

unsigned getgid() {
    return unsigned(call(SYS_getgid));
}

int getpid() {
    return int(call(SYS_getpid));
}

int getppid() {
    return int(call(SYS_getppid));
}

int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data) {
    return int(call(SYS_mount, long(source), long(target), long(type), long(flags), long(data)));
}

int unmount(const char* target, int flags) {
    return int(call(SYS_umount2, long(target), flags));
}

int pivotRoot(const char* newRoot, const char* putOld) {
    return int(call(SYS_pivot_root, long(newRoot), long(putOld)));
}

// Returns -1 on failure and 0 when the flags were not filled in. Flags of 0x23 come back as 0x3,
// read-only and nosuid, without the marker bit.
long mountFlags(const char* path) {
    FileSystemStatus status{};
    if (call(SYS_statfs, long(path), long(&status)) != 0) {
        return -1;
    }
    // ST_VALID says the flags were filled in.
    constexpr long kValid = 0x0020;
    return (status.flags & kValid) != 0 ? status.flags & ~kValid : 0;
}

int unshare(int flags) {
    return int(call(SYS_unshare, flags));
}

int prctl(int option, unsigned long a, unsigned long b, unsigned long c, unsigned long d) {
    return int(call(SYS_prctl, option, long(a), long(b), long(c), long(d)));
}

int setDisposition(int signal, bool ignore) {
    const SignalAction action{
        .handler = ignore ? SIG_IGN : SIG_DFL, .flags = 0, .restorer = nullptr, .mask = 0};
    // The last argument is the mask's size in bytes; the kernel refuses a size other than its own.
    return int(call(SYS_rt_sigaction, signal, long(&action), 0, sizeof action.mask));
}

int unblockAll() {
    const unsigned long none = 0;
    return int(call(SYS_rt_sigprocmask, SIG_SETMASK, long(&none), 0, sizeof none));
}

void waitForever() {
    // No handler is set, so only a signal that ends the process ends the wait.
    const unsigned long none = 0;
    while (true) {
        call(SYS_rt_sigsuspend, long(&none), sizeof none);
    }
}

std::size_t length(const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    return size;
}

// Only `a` is tested for its end, since a shorter `b` already differs there. For "ab" and "abc"
// the loop stops at the terminator against 'c', giving false.
bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

char* lastOf(char* text, char character) {
    char* last = nullptr;
    for (; *text != '\0'; ++text) {
        if (*text == character) {
            last = text;
        }
    }
    return last;
}

// Takes bare digits for bases up to 10 and leaves `value` untouched on failure. Characters below
// '0', such as a minus sign, wrap to a huge unsigned digit and are refused.
bool number(const char* text, std::uint64_t& value, unsigned base) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    std::uint64_t made = 0;
    for (; *text != '\0'; ++text) {
        const unsigned digit = unsigned(*text - '0');
        // Checked before multiplying, so nothing wraps: in base 10, 1844674407370955161 may take a
        // final 5, reaching UINT64_MAX, but not a 6.
        if (digit >= base || made > (UINT64_MAX - digit) / base) {
            return false;
        }
        made = made * base + digit;
    }
    value = made;
    return true;
}

// The buffer stays the caller's and needs room for at least the terminator.
Text::Text(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
    buffer_[0] = '\0';
}

Text& Text::add(const char* text) {
    for (; *text != '\0'; ++text) {
        // One byte is kept for the terminator: a buffer of 4 given "abcd" holds "abc" and clears
        // fits_, which later additions do not set again.
        if (used_ + 1 >= size_) {
            fits_ = false;
            break;
        }
        buffer_[used_++] = *text;
    }
    buffer_[used_] = '\0';
    return *this;
}

// `digits` is a minimum width: 5 in base 8 with 3 digits gives "005". The arrays hold 23 digits
// and a terminator, enough for 64 bits in base 8 (22 digits) or 10 (20); digits above 9 have no
// letters here.
Text& Text::add(std::uint64_t value, unsigned base, int digits) {
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % base);
        value /= base;
    } while (value != 0 || count < digits);
    char forward[24];
    for (int i = 0; i < count; ++i) {
        forward[i] = reversed[count - 1 - i];
    }
    forward[count] = '\0';
    return add(forward);
}

const char* describe(int code) {
    switch (code) {
    case EPERM:
        return "Operation not permitted";
    case ENOENT:
        return "No such file or directory";
    case EACCES:
        return "Permission denied";
    case EINVAL:
        return "Invalid argument";
    case ENOSPC:
        return "No space left on device";
    case ENOSYS:
        return "Function not implemented";
    case EUSERS:
        return "Too many users";
    case ENOMEM:
        return "Cannot allocate memory";
    case EAGAIN:
        return "Resource temporarily unavailable";
    case EBUSY:
        return "Device or resource busy";
    case EEXIST:
        return "File exists";
    case ENOTDIR:
        return "Not a directory";
    case ENAMETOOLONG:
        return "File name too long";
    case E2BIG:
        return "Argument list too long";
    case EMFILE:
        return "Too many open files";
    case EROFS:
        return "Read-only file system";
    case ENETDOWN:
        return "Network is down";
    case EPROTO:
        return "Protocol error";
    default:
        return "Unknown error";
    }
}

char* const* environment() {
    return startEnvironment;
}

} // namespace tolva::Bare

// What a compiler may call for a copy or a fill of its own making.
extern "C" void* memcpy(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    // Copies upwards from the first byte; memmove relies on this order when the destination lies
    // below the source.
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = in[i];
    }
    return to;
}

extern "C" void* memmove(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out < in) {
        return memcpy(to, from, size);
    }
    // With the destination above the source, copying from the end reads each overlapping byte
    // before it is overwritten.
    for (std::size_t i = size; i > 0; --i) {
        out[i - 1] = in[i - 1];
    }
    return to;
}

extern "C" void* memset(void* to, int value, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<unsigned char>(value);
    }
    return to;
}

extern "C" int memcmp(const void* a, const void* b, std::size_t size) {
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < size; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

extern "C" void tolvaBareStart(long* stack) {
    const int argc = int(stack[0]);
    char** const argv = reinterpret_cast<char**>(stack + 1);
    // The environment follows the null that ends the arguments: with argc 2, argv is stack + 1 and
    // the environment stack + 4. It must be set before main runs, as environment() only returns
    // this pointer.
    tolva::Bare::startEnvironment = argv + argc + 1;
    tolva::Bare::exit(main(argc, argv));
}
