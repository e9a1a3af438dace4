#pragma once

#include "core/conversation.h"
#include "os/clock.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace tolva {

class ChatCommands;
class ThemeManager;

// "45 seconds", "1 minute", "3 hours", "2 days", "5 weeks", "1 year": how long
// ago `then` was, for the "Created … ago" lines; a time ahead of now is "0 seconds".
QString elapsedText(Date then, Date now);

// One thread: its colour, its name ("Thread" without one), its age, and a
// check mark while it is the active one. A click makes it active.
class ThreadRow final : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString kDefaultColor = QStringLiteral("#007AFF");

    ThreadRow(ThemeManager& theme, const MessageThread& thread, bool isActive, QWidget* parent = nullptr);
    const MessageThread& thread() const { return thread_; }
    bool isActive() const { return active_; }
    QColor dotColor() const;
    QLabel* ageLabel() const { return age_; }
    QLabel* nameLabel() const { return name_; }
    void refreshAge(Date now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    MessageThread thread_;
    bool active_;
    QLabel* name_;
    QLabel* age_;
};

// One branch, for display only.
class BranchRow final : public QWidget {
    Q_OBJECT
public:
    BranchRow(ThemeManager& theme, const MessageBranch& branch, QWidget* parent = nullptr);
    const MessageBranch& branch() const { return branch_; }
    void refreshAge(Date now);

private:
    MessageBranch branch_;
    QLabel* age_;
};

// The threads and branches of the current conversation; choosing a thread
// makes it the active one. The ages move on once a minute.
class ThreadNavigationView final : public QWidget {
    Q_OBJECT
public:
    static constexpr Clock::Duration kAgeRefresh{60'000};
    inline static const QString kTitle = QStringLiteral("Threads & Branches");

    ThreadNavigationView(ChatCommands& viewModel, ThemeManager& theme, Clock& clock = Clock::system(),
                         QWidget* parent = nullptr);
    ~ThreadNavigationView() override;

    QList<ThreadRow*> threadRows() const { return threadRows_; }
    QList<BranchRow*> branchRows() const { return branchRows_; }
    QLabel* threadsHeading() const { return threadsHeading_; }
    QLabel* branchesHeading() const { return branchesHeading_; }

private:
    void rebuild();
    void refreshAges();

    ChatCommands& viewModel_;
    ThemeManager& theme_;
    Clock& clock_;
    QVBoxLayout* content_;
    QList<ThreadRow*> threadRows_;
    QList<BranchRow*> branchRows_;
    QLabel* threadsHeading_ = nullptr;
    QLabel* branchesHeading_ = nullptr;
    std::unique_ptr<ClockTimer> ageTimer_;
};

} // namespace tolva
