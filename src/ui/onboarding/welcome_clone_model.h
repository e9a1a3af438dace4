#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

namespace tolva {

// One clone of a remote repository into a new folder: refuses a destination
// that exists or an address that git would read as an option, runs git with its
// progress streamed into `output`, and ends git's whole process group on
// cancel, on time-out or when the model goes away. GUI thread only.
class WelcomeCloneModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCloning READ isCloning NOTIFY changed)
    Q_PROPERTY(QString output READ output NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)

public:
    static constexpr Clock::Duration kTimeout = std::chrono::minutes(5);
    inline static const QString kTimedOutLine =
        QStringLiteral("\nTimed out after 5 minutes \u2014 cancelled.");
    inline static const QString kCancelledLine = QStringLiteral("\nCancelled.");

    explicit WelcomeCloneModel(Clock& clock = Clock::system(), Clock::Duration timeout = kTimeout,
                               QObject* parent = nullptr);
    // Ends a run still going: nothing of it outlives the sheet.
    ~WelcomeCloneModel() override;

    bool isCloning() const { return isCloning_; }
    const QString& output() const { return output_; }
    bool failed() const { return failed_; }

    // The folder name for an address: its last non-empty "/" piece less a final
    // ".git"; "repository" when nothing is left.
    static QString repoName(const QString& address);

    // Starts a run unless one is going or the trimmed address is empty; returns
    // at once. onSuccess gets the new folder's path.
    void clone(const QString& repoURL, const QString& into, std::function<void(const QString&)> onSuccess);
    void cancel();

Q_SIGNALS:
    void changed();
    // git wrote `text` (already in `output`).
    void outputAppended(const QString& text);

private:
    void append(const QString& text);
    void refuse(const QString& message);

    Clock& clock_;
    Clock::Duration timeout_;
    bool isCloning_ = false;
    QString output_;
    bool failed_ = false;
    // The running clone's; cancelling it ends git's group.
    CancellationToken running_;
    quint64 run_ = 0;
};

} // namespace tolva
