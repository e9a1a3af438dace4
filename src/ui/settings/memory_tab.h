#pragma once

#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/project_memory_counts.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tolva {

class ChatViewState;
class ToggleSwitch;

// The Project Memory tab: whether project memory and its semantic store are
// used, how many entries the working directory's two memory files hold, and
// "Clear all". Counting and clearing run off the GUI thread (see
// ProjectMemoryCounts); the counts are asked for when the tab is built and
// whenever the working directory changes. GUI thread only.
class MemoryTab final : public QWidget {
    Q_OBJECT

public:
    MemoryTab(ChatViewState& viewModel, UserDefaults& defaults, ThemeManager& theme,
              QWidget* parent = nullptr);

    ProjectMemoryCounts& counts() { return counts_; }
    ToggleSwitch& projectMemorySwitch() const { return *projectMemory_; }
    ToggleSwitch& semanticMemorySwitch() const { return *semanticMemory_; }
    // "Counting…" or the two count lines, joined by a line break.
    QString countText() const;
    QAbstractButton& clearAllButton() const { return *clearAll_; }
    QLabel& noDirectoryHint() const { return *noDirectory_; }
    // What only shows while project memory is on.
    QWidget& details() const { return *details_; }

private:
    void showCounts();
    void showDirectoryState();

    ChatViewState& viewModel_;
    ProjectMemoryCounts counts_;
    ToggleSwitch* projectMemory_ = nullptr;
    ToggleSwitch* semanticMemory_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* countsRow_ = nullptr;
    QLabel* counting_ = nullptr;
    QLabel* summaries_ = nullptr;
    QLabel* semantic_ = nullptr;
    QAbstractButton* clearAll_ = nullptr;
    QLabel* noDirectory_ = nullptr;
};

} // namespace tolva
