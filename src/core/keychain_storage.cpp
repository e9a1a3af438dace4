/*
 * Passes reads, writes and removals of keyring entries to a backend and keeps in problem_ one text
 * on what stands in the way of using the keyring. The plain calls return the backend's answer
 * directly. The task-returning ones give ask() two functions, a job that talks to the backend and
 * a follow-up that takes the job's result. The follow-ups lead through noteOutcome() or
 * noteAnswered() to setProblem(), which announces a change.
 */
#include "core/keychain_storage.h"

namespace tolva {

namespace {

// How bad an outcome is for the keyring as a whole: a failure over a locked
// item, a locked item over an open one.
int severity(KeychainRead::Outcome outcome) {
    switch (outcome) {
    case KeychainRead::Outcome::notResponding:
        return 3;
    case KeychainRead::Outcome::unavailable:
        return 2;
    case KeychainRead::Outcome::locked:
        return 1;
    case KeychainRead::Outcome::found:
    case KeychainRead::Outcome::absent:
        return 0;
    }
    return 0;
}

} // namespace

KeychainStorage::KeychainStorage(KeychainBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend) {}

KeychainStorage& KeychainStorage::shared() {
    static KeychainStorage storage(KeychainBackend::shared());
    return storage;
}

// Like get() and remove(), this leaves problem_ as it is, whatever the backend answers; only the
// task-returning calls update it.
bool KeychainStorage::set(const QString& account, const QString& value) {
    return backend_.store(kService, account, value);
}

std::optional<QString> KeychainStorage::get(const QString& account) const {
    return backend_.lookup(kService, account);
}

bool KeychainStorage::remove(const QString& account) {
    return backend_.clear(kService, account);
}

QCoro::Task<KeychainRead> KeychainStorage::read(QString account) {
    // This function is no coroutine itself, so its parameter ends when it returns the task. The
    // job therefore holds its own copy of the account. The follow-up holds `this`, so the storage
    // must still exist when it runs.
    return ask([account](KeychainBackend& backend) { return backend.read(kService, account); },
               [this](const KeychainRead& read) { noteOutcome(read.outcome); });
}

QCoro::Task<KeychainRead> KeychainStorage::read(QString service, QString account) {
    return ask([service, account](KeychainBackend& backend) { return backend.read(service, account); },
               [this](const KeychainRead& read) { noteOutcome(read.outcome); });
}

QCoro::Task<KeychainRead> KeychainStorage::unlockAndRead(QString account) {
    return ask([account](KeychainBackend& backend) { return backend.unlockAndRead(kService, account); },
               [this](const KeychainRead& read) { noteOutcome(read.outcome); });
}

QCoro::Task<QHash<QString, KeychainRead>> KeychainStorage::readAll(QStringList accounts) {
    const auto readEach = [accounts](KeychainBackend& backend) {
        QHash<QString, KeychainRead> found;
        std::optional<KeychainRead> failure;
        for (const QString& account : accounts) {
            // After a failure the remaining accounts get the same result without the backend being
            // asked again. With accounts a, b, c and b not responding, a keeps its own result and
            // c gets b's. A locked item does not stop the round.
            const KeychainRead read = failure ? *failure : backend.read(kService, account);
            if (read.outcome == KeychainRead::Outcome::notResponding ||
                read.outcome == KeychainRead::Outcome::unavailable) {
                failure = read;
            }
            found.insert(account, read);
        }
        return found;
    };
    return ask(readEach, [this](const QHash<QString, KeychainRead>& reads) {
        // One outcome stands for the keyring: the worst that any read met.
        KeychainRead::Outcome worst = KeychainRead::Outcome::absent;
        // Unavailable (2) outranks locked (1), so a round that met both reports unavailable, which
        // leaves problem_ unchanged.
        for (const KeychainRead& read : reads) {
            if (severity(read.outcome) > severity(worst)) {
                worst = read.outcome;
            }
        }
        // With no accounts nothing was asked, and the initial `absent` would clear a problem that
        // no answer has disproved.
        if (!reads.isEmpty()) {
            noteOutcome(worst);
        }
    });
}

QCoro::Task<bool> KeychainStorage::write(QString account, QString value) {
    return write(kService, std::move(account), std::move(value));
}

QCoro::Task<bool> KeychainStorage::erase(QString account) {
    return erase(kService, std::move(account));
}

QCoro::Task<bool> KeychainStorage::write(QString service, QString account, QString value) {
    return ask([service, account,
                value](KeychainBackend& backend) { return backend.store(service, account, value); },
               [this](bool stored) { noteAnswered(stored); });
}

QCoro::Task<bool> KeychainStorage::erase(QString service, QString account) {
    return ask([service, account](KeychainBackend& backend) { return backend.clear(service, account); },
               [this](bool removed) { noteAnswered(removed); });
}

void KeychainStorage::noteOutcome(KeychainRead::Outcome outcome) {
    switch (outcome) {
    case KeychainRead::Outcome::notResponding:
        setProblem(kNotRespondingText);
        return;
    case KeychainRead::Outcome::locked:
        setProblem(kLockedText);
        return;
    case KeychainRead::Outcome::found:
    case KeychainRead::Outcome::absent:
        setProblem(std::nullopt);
        return;
    // Neither sets nor clears: the problem noted before stays.
    case KeychainRead::Outcome::unavailable:
        return;
    }
}

// The locked text outlasts a successful write; it goes only with a later read's outcome.
void KeychainStorage::noteAnswered(bool answered) {
    // A refused write says nothing certain about why; one that went through
    // shows that the keyring answers again.
    if (answered && problem_ == kNotRespondingText) {
        setProblem(std::nullopt);
    }
}

void KeychainStorage::setProblem(const std::optional<QString>& problem) {
    // Repeated equal outcomes emit nothing. The new text is stored before the signal, so a
    // directly connected slot already sees it.
    if (problem_ != problem) {
        problem_ = problem;
        Q_EMIT problemChanged();
    }
}

} // namespace tolva

#include "moc_keychain_storage.cpp"
