#pragma once

#include "brain/advanced_memory_entry.h"
#include "os/date.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace tolva {

class MessageRowButton;
class ThemeManager;

// One memory of the memory panel: an importance dot, the text (cut until the
// row is expanded by a click anywhere on it), its age, use count and tags, and
// the pin and delete buttons, whose actions the panel hands in. The row itself
// changes nothing.
class MemoryEntryRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kCollapsedCharacters = 120;
    static constexpr qsizetype kExpandedCharacters = 2000;
    static constexpr int kCollapsedLines = 3;

    // `now` dates the age; it is not refreshed while the row is shown.
    MemoryEntryRow(AdvancedMemoryEntry entry, ThemeManager& theme, Date now, std::function<void()> onPin,
                   std::function<void()> onDelete, QWidget* parent = nullptr);

    const AdvancedMemoryEntry& entry() const { return entry_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // The shown part of a memory: its first 120 or 2000 user-perceived characters.
    static QString contentText(const QString& content, bool expanded);
    // "×3" from one use on; none before.
    static std::optional<QString> accessText(qint64 accessCount);
    // The first three tags joined by ", "; none without tags.
    static std::optional<QString> tagsText(const QStringList& tags);
    static QColor dotColor(MemoryImportance importance);
    static QString pinSymbol(MemoryImportance importance);
    // The age of `then` at `now` in the locale's short relative form ("3 hr. ago").
    static QString relativeAge(Date then, Date now);

    QLabel& contentLabel() const { return *content_; }
    QLabel& ageLabel() const { return *age_; }
    QLabel* accessLabel() const { return access_; }
    QLabel* tagsLabel() const { return tags_; }
    MessageRowButton& pinButton() const { return *pin_; }
    MessageRowButton& deleteButton() const { return *delete_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AdvancedMemoryEntry entry_;
    ThemeManager& theme_;
    bool expanded_ = false;
    QLabel* content_ = nullptr;
    QLabel* age_ = nullptr;
    QLabel* access_ = nullptr;
    QLabel* tags_ = nullptr;
    MessageRowButton* pin_ = nullptr;
    MessageRowButton* delete_ = nullptr;
};

} // namespace tolva
