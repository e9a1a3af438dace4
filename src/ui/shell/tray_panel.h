#pragma once

#include "os/clock.h"
#include "os/date.h"

#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace tolva {

class ChatViewModel;
class EventBus;

struct TrayPanelInputs {
    ChatViewModel& viewModel;
    EventBus& bus;
    Clock& clock = Clock::system();
    // Ends the program.
    std::function<void()> quit;
};

// The panel the tray icon opens: what the agent is doing at a glance (project,
// ready or working, step, model), New Chat and Open Full App, the five latest
// tool runs, up to three suggestions, Settings and Quit. It keeps no state: it
// redraws from the view model, posts requests and writes only the composer.
class TrayPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;
    static constexpr int kRecentActivityRows = 5;
    static constexpr int kSuggestionRows = 3;

    explicit TrayPanel(TrayPanelInputs inputs, QWidget* parent = nullptr);

    // "now", "5m", "3h", "2d": whole units, truncated; a future date reads "now".
    static QString formatRelativeTime(Date date, Date now);

    // Rebuilt from the view model; the sections show what it holds now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addHeader();
    void addAgentStatus();
    void addQuickActions();
    void addRecentActivity();
    void addSuggestions();
    void addFooter();
    void addDivider();
    void openFullApp();

    TrayPanelInputs inputs_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace tolva
