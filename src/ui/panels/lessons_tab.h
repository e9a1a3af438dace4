#pragma once

#include "brain/lesson.h"
#include "os/clock.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace tolva {

class LessonStore;
class ThemeManager;

// The lessons of both scopes: those in force first (pinned on top, then by
// confidence), then the retired ones, dimmed. Each row's context menu pins,
// unpins, edits, retires or reactivates its lesson through the store. A lesson
// the model learned in one project says where, and its row's Accept lets it
// hold in every project.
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
    inline static const QString kAccept = QStringLiteral("Accept for All Projects");

    // "3 hits · Tool Use · global".
    static QString figuresText(const Lesson& lesson);
    // Where a lesson waiting for acceptance holds; none for one in force everywhere.
    static std::optional<QString> pendingText(const Lesson& lesson);
    static double clampedConfidence(double confidence);

    // The menu of one row, with its actions connected to the store.
    std::unique_ptr<QMenu> contextMenu(const Lesson& lesson);
    // The ids of the rows in the order shown, the retired ones last.
    QStringList shownIds() const;
    bool showsEmptyState() const;
    // Above the rows while a scope's lessons could not be saved (the file could
    // not be moved aside, the project folder is gone); hidden otherwise.
    QLabel& saveProblem() const { return *saveProblem_; }
    // The line's text for the store's failures; empty when there are none.
    static QString saveProblemText(const LessonStore& store);
    // The Accept of the lesson's row; null when it waits for no acceptance.
    QAbstractButton* acceptButton(const QString& lessonId) const;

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
    QLabel* saveProblem_ = nullptr;
};

} // namespace tolva
