#pragma once

#include "core/worker_task.h"
#include "os/keychain_backend.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <type_traits>

namespace tolva {

// The secrets the user types in (provider API keys, the speech voice key): one item
// per account under the service "Tolva". Nothing here caches or logs a secret; a
// backend that cannot be reached stores nothing and reads as "no value".
//
// The keyring may take long to answer, or never (a desktop keyring that owns its
// bus name but cannot start): the GUI thread uses only the asynchronous calls,
// which run one after another on a worker of their own, each bounded by the
// backend. What they find out about the keyring shows in problem().
class KeychainStorage : public QObject {
    Q_OBJECT
public:
    inline static const QString kService = QStringLiteral("Tolva");
    inline static const QString kNotRespondingText = QStringLiteral("The system keyring is not responding");
    inline static const QString kLockedText = QStringLiteral("The system keyring is locked");

    explicit KeychainStorage(KeychainBackend& backend, QObject* parent = nullptr);

    // Over KeychainBackend::shared().
    static KeychainStorage& shared();

    // Blocking, so never on the GUI thread.
    // Stores `value` for `account`, replacing an earlier secret. The empty text is a
    // value of its own. False when the backend refused (it logs why); callers that
    // tell the user "saved" should look.
    bool set(const QString& account, const QString& value);
    // The stored secret; no value when there is none or it cannot be read.
    std::optional<QString> get(const QString& account) const;
    // Removes the secret of `account`; removing nothing succeeds quietly. False only
    // when the backend could not be asked.
    bool remove(const QString& account);

    // The same on the worker; the caller resumes on its own thread.
    // Asks nothing of the user: a locked item reads as locked.
    QCoro::Task<KeychainRead> read(QString account);
    // The same for an item of another service of the application's own
    // ("com.tolva.mcp.<id>"), on the same worker.
    QCoro::Task<KeychainRead> read(QString service, QString account);
    // The first use of a locked item: the keyring's own prompt asks to unlock it.
    QCoro::Task<KeychainRead> unlockAndRead(QString account);
    // Every account in one job; once the keyring fails to answer, the accounts
    // after it are not asked and read as the same failure, so a keyring that
    // never answers costs one bounded wait, not one per account.
    QCoro::Task<QHash<QString, KeychainRead>> readAll(QStringList accounts);
    QCoro::Task<bool> write(QString account, QString value);
    QCoro::Task<bool> erase(QString account);
    // The same for an item of another service of the application's own.
    QCoro::Task<bool> write(QString service, QString account, QString value);
    QCoro::Task<bool> erase(QString service, QString account);

    // What is wrong with the keyring as the last call found it
    // (kNotRespondingText, kLockedText); none while it answers.
    const std::optional<QString>& problem() const { return problem_; }

Q_SIGNALS:
    void problemChanged();

private:
    // Runs `work` with the backend on the worker and, while this storage still
    // lives, hands the result to `note` on the caller's thread.
    template<typename Work, typename Note>
    QCoro::Task<std::invoke_result_t<Work, KeychainBackend&>> ask(Work work, Note note) {
        const QPointer<KeychainStorage> self(this);
        KeychainBackend& backend = backend_;
        auto running = worker_.run([&backend, work = std::move(work)] { return work(backend); });
        auto result = co_await running;
        if (self) {
            note(result);
        }
        co_return result;
    }

    void noteOutcome(KeychainRead::Outcome outcome);
    void noteAnswered(bool answered);
    void setProblem(const std::optional<QString>& problem);

    KeychainBackend& backend_;
    std::optional<QString> problem_;
    // Last: destroyed first, waiting for the calls still queued.
    SerialWorker worker_;
};

} // namespace tolva
