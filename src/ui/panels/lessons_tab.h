#pragma once

#include "brain/lesson.h"
#include "os/clock.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QMenu;
class QVBoxLayout;

namespace tolva {

class LessonStore;
class ThemeManager;

// The lessons of both scopes: those in force first (pinned on top, then by
// confidence), then the retired ones, dimmed. Each row's context menu pins,
// unpins, edits, retires or reactivates its lesson through the store.
class LessonsTab final : public QWidget {
    Q_OBJECT

public:
    struct Ranked {
        Lesson lesson;
        // The effective confidence at the draw's one "now", within [0, 1].
        double confidence = 0;
    };

    LessonsTab(ThemeManager& theme, LessonStore& store, const Clock& clock, QWidget* parent = nullptr);

    // Not retired, pinned first, then by confidence, highest first; a stable sort
    // on keys taken once, at `now`.
    static QList<Ranked> activeLessons(const QList<Lesson>& lessons, Date now);
    static QList<Lesson> retiredLessons(const QList<Lesson>& lessons);
    // "67%" for two thirds.
    static QString percentText(double confidence);
    // "3 hits · Tool Use · global".
    static QString figuresText(const Lesson& lesson);
    static double clampedConfidence(double confidence);

    // The menu of one row, with its actions connected to the store.
    std::unique_ptr<QMenu> contextMenu(const Lesson& lesson);
    // The ids of the rows in the order shown, the retired ones last.
    QStringList shownIds() const;
    bool showsEmptyState() const;

Q_SIGNALS:
    void editRequested(const Lesson& lesson);

public Q_SLOTS:
    void render();

private:
    QWidget* makeRow(const Ranked& ranked, bool retired);

    ThemeManager& theme_;
    LessonStore& store_;
    const Clock& clock_;
    QWidget* content_ = nullptr;
};

} // namespace tolva
