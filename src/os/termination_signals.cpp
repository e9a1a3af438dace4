#include "os/termination_signals.h"

#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the self-pipe: a signal handler may only write to it.
volatile std::sig_atomic_t writeEnd = -1;
int readEnd = -1;

void handle(int signalNumber) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Nothing to do when it fails: the handler has been reset, so a second signal
    // still ends the process.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        qCWarning(TolvaLogger::general) << "Termination signals end the process at once: no self-pipe";
        return;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::takeUp);
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    // Reset on entry: the second signal of a kind has its usual effect.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) {
        return;
    }
    for (const int signalNumber : kSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    ::close(writeEnd);
    ::close(readEnd);
    writeEnd = -1;
    readEnd = -1;
}

void TerminationSignals::takeUp() {
    unsigned char number = 0;
    while (::read(readEnd, &number, 1) == 1) {
        qCInfo(TolvaLogger::general) << "Signal" << int(number) << "received: quitting";
        Q_EMIT received(number);
    }
    QCoreApplication::quit();
}

} // namespace tolva

#include "moc_termination_signals.cpp"
