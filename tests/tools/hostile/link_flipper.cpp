// A hostile helper for the race rows: in its working folder it swaps each pair
// of names it is given (RENAME_EXCHANGE, so each name is always there) as fast
// as it can, a real folder with a link to a folder elsewhere, a real file with a
// link to a secret. It says it runs by making "flipper.ready", stops once
// "flipper.stop" appears and says so by making "flipper.done"; it gives up on
// its own after ten minutes, so a test that died leaves nothing spinning.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void mark(const char* name) {
    const int file = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) {
        ::close(file);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s NAME OTHER [NAME OTHER]...\n", argv[0]);
        return 2;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (unsigned long round = 0;; ++round) {
        for (int i = 1; i + 1 < argc; i += 2) {
            if (::renameat2(AT_FDCWD, argv[i], AT_FDCWD, argv[i + 1], RENAME_EXCHANGE) != 0 && round == 0) {
                std::perror("renameat2");
                return 1;
            }
        }
        if (round == 0) {
            mark("flipper.ready");
        }
        if (round % 512 == 0 &&
            (::access("flipper.stop", F_OK) == 0 || std::chrono::steady_clock::now() > giveUp)) {
            break;
        }
    }
    mark("flipper.done");
    return 0;
}
