#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_graph.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tolva {

class ChatViewModel;
class MemoryEntryRow;
class MessageRowButton;
class SegmentedControl;
class ThemeManager;

// The memory tab of the right-hand panel: the agent's long-term memory one tier
// at a time, with a search inside the tier, pinning and deleting of single
// memories, emptying of the session tier, the tiers' counts and, on request, the
// entities of the project's memory graph. Every read and write goes through the
// chat's memory store and graph.
//
// Loads may overlap (appearing, a tier switch, a search, the reload after an
// edit); the one started last decides what is shown, and a load whose panel is
// gone by the time the store answers publishes nothing.
class MemoryPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSearchTopK = 20;
    static constexpr int kMaxGraphLines = 15;
    inline static const QString kLoadingText = QStringLiteral("Loading memories\u2026");
    inline static const QString kSearchPlaceholder = QStringLiteral("Search memories\u2026");

    enum class Content { loading, list, empty };

    MemoryPanel(ThemeManager& theme, ChatViewModel& viewModel, const Clock& clock, QWidget* parent = nullptr);
    ~MemoryPanel() override;

    MemoryTier selectedTier() const { return selectedTier_; }
    void setSelectedTier(MemoryTier tier);
    bool showGraphSection() const { return showGraphSection_; }
    void setShowGraphSection(bool shown);

    void refreshData();
    void performSearch();
    // Pinned becomes normal, anything else pinned.
    void togglePin(const AdvancedMemoryEntry& entry);
    void deleteEntry(const AdvancedMemoryEntry& entry);
    // Empties the session tier when it is the one shown; reloads in every case.
    void clearTier();

    bool isLoading() const { return isLoading_; }
    Content content() const;
    const QList<AdvancedMemoryEntry>& entries() const { return entries_; }
    const QList<MemoryGraphNode>& graphNodes() const { return graphNodes_; }
    int sessionCount() const { return sessionCount_; }
    int projectCount() const { return projectCount_; }
    int globalCount() const { return globalCount_; }
    int edgeCount() const { return edgeCount_; }

    static QString tierLabel(MemoryTier tier, int count);
    static QString graphSymbol(MemoryGraphNode::EntityType type);
    // "12 entities, 30 edges".
    static QString graphSummary(qsizetype nodes, int edges);
    static MemoryImportance toggledImportance(MemoryImportance importance);

    QLineEdit& searchField() const { return *search_; }
    SegmentedControl& tierPicker() const { return *tiers_; }
    MessageRowButton& graphToggle() const { return *graphToggle_; }
    QPushButton& clearButton() const { return *clear_; }
    QList<MemoryEntryRow*> rows() const;
    // The graph section's summary and node labels, while it is shown.
    QLabel* graphSummaryLabel() const;
    QStringList graphLineLabels() const;
    QList<QLabel*> footerCounts() const { return footer_; }
    // Why the selected tier's database is not there; hidden while it is.
    QLabel& tierProblem() const { return *tierProblem_; }

Q_SIGNALS:
    // A load or search has put its results on screen.
    void published();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Loaded {
        QList<AdvancedMemoryEntry> entries;
        int session = 0, project = 0, global = 0;
        QList<MemoryGraphNode> nodes;
        int edges = 0;
        std::optional<QString> problem;
    };

    static QCoro::Task<> load(QPointer<MemoryPanel> panel, quint64 generation);
    static QCoro::Task<> search(QPointer<MemoryPanel> panel, quint64 generation);
    static QCoro::Task<> changeThenReload(QPointer<MemoryPanel> panel, std::function<QCoro::Task<>()> change);
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    void startLoading();
    void publish(Loaded loaded);
    void publishSearch(QList<AdvancedMemoryEntry> entries);
    void render();
    QWidget* makeHeader();
    QWidget* makeFooter();
    QWidget* makeEmptyState();
    QWidget* makeLoading();
    QWidget* makeGraphSection();

    ThemeManager& theme_;
    ChatViewModel& viewModel_;
    const Clock& clock_;
    MemoryTier selectedTier_ = MemoryTier::project;
    QList<AdvancedMemoryEntry> entries_;
    QList<MemoryGraphNode> graphNodes_;
    bool isLoading_ = false;
    bool showGraphSection_ = false;
    int sessionCount_ = 0;
    int projectCount_ = 0;
    int globalCount_ = 0;
    int edgeCount_ = 0;
    quint64 generation_ = 0;

    QLineEdit* search_ = nullptr;
    MessageRowButton* searchClear_ = nullptr;
    MessageRowButton* graphToggle_ = nullptr;
    SegmentedControl* tiers_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* graphSection_ = nullptr;
    QPushButton* clear_ = nullptr;
    QList<QLabel*> footer_;
    QLabel* tierProblem_ = nullptr;
};

} // namespace tolva
