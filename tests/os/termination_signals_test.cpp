#include "os/termination_signals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A session's SIGTERM ends the event loop as a quit does, so what runs after the
// loop (the stores' last writes) still runs; the handler is then the default
// again, so a second SIGTERM would end the process as usual.
TEST(TerminationSignals, ASignalQuitsTheEventLoopOnceAndTheNextHasItsUsualEffect) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const TerminationSignals signals;
        ASSERT_TRUE(signals.isInstalled());
        QSignalSpy received(&signals, &TerminationSignals::received);
        // A loop that would run for ever unless the signal ends it; the timer only
        // ends a hung test.
        QTimer hang;
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::quit(); });
        hang.start(60'000);
        QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
        QCoreApplication::exec();
        EXPECT_TRUE(hang.isActive()) << "the loop ran until the hang bound";
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first().first().toInt(), signalNumber);

        struct sigaction now = {};
        ASSERT_EQ(::sigaction(signalNumber, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

} // namespace
} // namespace tolva
