#pragma once

#include <QObject>

class QSocketNotifier;

namespace tolva {

// Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal, the
// terminal closing) into an orderly quit of the event loop, so the stores finish
// their pending writes as they do when the last window closes. A second signal
// of the same kind ends the process as it would have ended without this, so a
// quit that cannot finish never holds the process. One per process: the signal
// handlers are the process's own.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place; not when the self-pipe could not be made.
    bool isInstalled() const { return notifier_ != nullptr; }

Q_SIGNALS:
    // The signal's number, once the event loop has taken it up; quit follows.
    void received(int signalNumber);

private:
    void takeUp();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tolva
