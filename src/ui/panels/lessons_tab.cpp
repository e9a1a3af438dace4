/*
 * Draws the lesson store as a column of cards and turns clicks on them back into store calls. The
 * flow is a loop: a row's menu or button changes the store, the store announces the change, and
 * render builds the whole content again from the store's list. Only editing leaves this loop, as a
 * signal that hands the lesson to the owner of the tab. The static helpers do the sorting and
 * wording apart from any widget, and the lookup methods find rows again by object name and a
 * property set when the row is made.
 */
#include "ui/panels/lessons_tab.h"

#include "brain/lesson_store.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/memory_panel_parts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

constexpr int kBarWidth = 80;
// QProgressBar counts in whole numbers, so a confidence is scaled to thousandths. That is finer
// than the 80 pixels the bar has to show it.
constexpr int kBarSteps = 1000;

} // namespace

LessonsTab::LessonsTab(ThemeManager& theme, LessonStore& store, const Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), store_(store), clock_(clock) {
    setObjectName(QStringLiteral("LessonsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    saveProblem_ = MemoryPanelParts::label(QString(), Typography::captionSmall(),
                                           theme_.resolve(theme_.palette().textMuted()), this);
    saveProblem_->setObjectName(QStringLiteral("LessonsSaveProblem"));
    saveProblem_->setWordWrap(true);
    saveProblem_->setContentsMargins(8, 4, 8, 0);
    layout->addWidget(saveProblem_);
    connect(&store_, &LessonStore::lessonsChanged, this, &LessonsTab::render);
    // The signal covers later changes only, so the first content is drawn here.
    render();
}

// Global comes before project, one line per scope that failed. If both fail, the text has two
// lines; if neither does, it is empty and render hides the label.
QString LessonsTab::saveProblemText(const LessonStore& store) {
    QStringList problems;
    for (const Lesson::Scope scope : {Lesson::Scope::global, Lesson::Scope::project}) {
        if (const std::optional<QString>& failure = store.saveFailure(scope)) {
            problems.append(QStringLiteral("%1 lessons are not saved: %2")
                                .arg(scope == Lesson::Scope::global ? QStringLiteral("Global")
                                                                    : QStringLiteral("Project"),
                                     *failure));
        }
    }
    return problems.join(u'\n');
}

// For example 1.3 becomes 1, and -0.2 becomes 0. NaN needs its own test, because its comparisons
// are false and std::clamp would hand it back unchanged.
double LessonsTab::clampedConfidence(double confidence) {
    // A stored count that went negative or a clock that ran back must not draw
    // a bar past its ends; NaN reads as nothing learned.
    return std::isnan(confidence) ? 0.0 : std::clamp(confidence, 0.0, 1.0);
}

QList<LessonsTab::Ranked> LessonsTab::activeLessons(const QList<Lesson>& lessons, Date now) {
    QList<Ranked> ranked;
    for (const Lesson& lesson : lessons) {
        if (lesson.status != Lesson::Status::retired) {
            // Each confidence is worked out once, before the sort, so the comparison works on
            // fixed values. The clamp also keeps NaN out, which would break the strict ordering a
            // sort requires.
            ranked.append({lesson, clampedConfidence(lesson.effectiveConfidence(now))});
        }
    }
    // A pinned lesson at 0.2 comes before unpinned ones at 0.9 and 0.5. Lessons that tie on both
    // keys keep their store order, so they do not swap places between draws.
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
        const bool aPinned = a.lesson.status == Lesson::Status::pinned;
        const bool bPinned = b.lesson.status == Lesson::Status::pinned;
        if (aPinned != bPinned) {
            return aPinned;
        }
        return a.confidence > b.confidence;
    });
    return ranked;
}

// Retired lessons keep the order the store has them in; confidence plays no part.
QList<Lesson> LessonsTab::retiredLessons(const QList<Lesson>& lessons) {
    QList<Lesson> retired;
    std::ranges::copy_if(lessons, std::back_inserter(retired),
                         [](const Lesson& lesson) { return lesson.status == Lesson::Status::retired; });
    return retired;
}

QString LessonsTab::percentText(double confidence) {
    // Rounded to a whole percent, so 0.996 reads "100%" and 0.004 reads "0%". The clamp is
    // repeated here for callers that pass a confidence not yet held to the range.
    return QString::number(clampedConfidence(confidence) * 100, 'f', 0) + u'%';
}

QString LessonsTab::figuresText(const Lesson& lesson) {
    const QString& separator = MemoryPanelParts::kSeparator;
    return QString::number(lesson.hitCount) + QStringLiteral(" hits") + separator +
           Lesson::displayLabel(lesson.category) + separator + rawValue(lesson.scope);
}

// Three cases: no value means nothing is waiting, an empty value means the lesson was learned
// without a project, and anything else is shown as the place. A value of "demo" gives "Learned in
// demo: holds only there until you accept it."
std::optional<QString> LessonsTab::pendingText(const Lesson& lesson) {
    if (!lesson.learnedIn) {
        return std::nullopt;
    }
    const QString where = lesson.learnedIn->isEmpty() ? QStringLiteral("Learned with no project open")
                                                      : QStringLiteral("Learned in ") + *lesson.learnedIn;
    return where + QStringLiteral(": holds only there until you accept it.");
}

// The caller owns the menu, which has no parent widget. Its actions capture the id by value, so
// they do not depend on the lesson reference staying alive.
std::unique_ptr<QMenu> LessonsTab::contextMenu(const Lesson& lesson) {
    auto menu = std::make_unique<QMenu>();
    const QString id = lesson.id;
    // A retired lesson can only be brought back. Pinning, editing and retiring are offered for the
    // others.
    if (lesson.status == Lesson::Status::retired) {
        menu->addAction(QStringLiteral("Reactivate"), this, [this, id] { store_.reactivate(id); });
        return menu;
    }
    if (lesson.status == Lesson::Status::pinned) {
        menu->addAction(QStringLiteral("Unpin"), this, [this, id] { store_.unpin(id); });
    } else {
        menu->addAction(QStringLiteral("Pin"), this, [this, id] { store_.pin(id); });
    }
    // This action carries the whole lesson, because the receiver needs the text as well as the id.
    menu->addAction(QStringLiteral("Edit\u2026"), this, [this, lesson] { Q_EMIT editRequested(lesson); });
    menu->addAction(QStringLiteral("Retire"), this, [this, id] { store_.retire(id); });
    return menu;
}

// Builds one card without a parent, so render must give it one. The retired flag only dims the
// card; the menu goes by the lesson's own status.
QWidget* LessonsTab::makeRow(const Ranked& ranked, bool retired) {
    const Lesson& lesson = ranked.lesson;
    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    auto* row = new MemoryPanelParts::PanelCard(theme_, &ThemePalette::bgElevated, 0.3F, 6, nullptr);
    row->setObjectName(QStringLiteral("LessonRow"));
    // The object name and this property are what shownIds and acceptButton search for. Changing
    // either one here means changing it there too.
    row->setProperty("lessonId", lesson.id);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    auto* textLine = new QHBoxLayout;
    textLine->setSpacing(6);
    if (lesson.status == Lesson::Status::pinned) {
        auto* pin = new MessageRowGlyph(QStringLiteral("pin.fill"), 9, row);
        pin->setObjectName(QStringLiteral("PinMark"));
        pin->setColor(theme_.resolve(palette.effectiveAccent()));
        pin->setContentsMargins(0, 2, 0, 0);
        textLine->addWidget(pin, 0, Qt::AlignTop);
    }
    QLabel* text = MemoryPanelParts::label(lesson.text, Typography::captionSmallMedium(),
                                           theme_.resolve(palette.textPrimary()), row, true);
    text->setObjectName(QStringLiteral("LessonText"));
    textLine->addWidget(text, 1);
    column->addLayout(textLine);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("ConfidenceBar"));
    bar->setRange(0, kBarSteps);
    // A confidence of 0.667 becomes step 667. QProgressBar ignores a value outside its range, so
    // this relies on the confidence having been clamped already.
    bar->setValue(int(std::lround(ranked.confidence * kBarSteps)));
    bar->setTextVisible(false);
    bar->setFixedSize(kBarWidth, 4);
    figures->addWidget(bar);
    QLabel* percent =
        MemoryPanelParts::label(percentText(ranked.confidence), Typography::codeMicro(), muted, row);
    percent->setObjectName(QStringLiteral("ConfidenceText"));
    figures->addWidget(percent);
    QLabel* counts = MemoryPanelParts::label(figuresText(lesson), Typography::codeMicro(), muted, row);
    counts->setObjectName(QStringLiteral("LessonFigures"));
    figures->addWidget(counts);
    figures->addStretch(1);
    column->addLayout(figures);

    // Only a lesson that still waits for acceptance gets this line and its button, which is why
    // acceptButton can find a row and still return null.
    if (const std::optional<QString> pending = pendingText(lesson)) {
        auto* waiting = new QHBoxLayout;
        waiting->setSpacing(6);
        QLabel* where = MemoryPanelParts::label(*pending, Typography::captionSmall(), muted, row, true);
        where->setObjectName(QStringLiteral("LearnedIn"));
        waiting->addWidget(where, 1);
        auto* accept =
            new MessageRowButton(QString(), 0, kAccept, Typography::captionSmallSemibold(), 0, row);
        accept->setObjectName(QStringLiteral("AcceptButton"));
        accept->row()->setContentsMargins(8, 3, 8, 3);
        accept->setContentColor(theme_.resolve(palette.effectiveAccent()));
        ScaleButtonStyle::apply(*accept);
        connect(accept, &QAbstractButton::clicked, this, [this, id = lesson.id] { store_.accept(id); });
        waiting->addWidget(accept, 0, Qt::AlignTop);
        column->addLayout(waiting);
    }

    if (retired) {
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.5);
        // The row takes ownership of the effect, and the effect fades the card together with
        // everything on it.
        row->setGraphicsEffect(dim);
    }
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row keeps its own copy of the lesson, since the ranked entry it was built from is gone
    // once render ends. The point arrives in the row's coordinates and has to be mapped to the
    // screen. exec() blocks until the menu closes, and then the unique_ptr frees it.
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, lesson](const QPoint& at) {
        const std::unique_ptr<QMenu> menu = contextMenu(lesson);
        menu->exec(row->mapToGlobal(at));
    });
    return row;
}

void LessonsTab::render() {
    // Handled before the check for an empty list, so a failed save is reported even when there are
    // no lessons to show.
    const QString problem = saveProblemText(store_);
    saveProblem_->setText(problem);
    saveProblem_->setVisible(!problem.isEmpty());
    const QList<Lesson>& lessons = store_.lessons();
    if (lessons.isEmpty()) {
        MemoryPanelParts::replaceContent(
            *this, content_,
            MemoryPanelParts::learningEmptyState(
                theme_, QStringLiteral("graduationcap"),
                QStringLiteral(
                    "No lessons yet.\nThe agent distills them after runs \u2014 or ask it to record_lesson."),
                this));
        return;
    }
    QVBoxLayout* column = nullptr;
    // scrollColumn fills in the column pointer, and the widget that carries that layout becomes
    // the parent of the rows.
    QWidget* scroll = MemoryPanelParts::scrollColumn(4, 8, column, this);
    QWidget* page = column->parentWidget();
    int at = 0;
    // One "now" for the whole draw: every key of the sort is taken at it.
    const Date now = clock_.now();
    for (const Ranked& ranked : activeLessons(lessons, now)) {
        QWidget* row = makeRow(ranked, false);
        row->setParent(page);
        // The running index places rows from the top down, ahead of anything the column already
        // holds, and carries on through the title and the retired rows.
        column->insertWidget(at++, row);
    }
    const QList<Lesson> retired = retiredLessons(lessons);
    // The heading appears only when there is something to put under it.
    if (!retired.isEmpty()) {
        QLabel* title =
            MemoryPanelParts::label(QStringLiteral("Retired").toUpper(), Typography::captionSmallSemibold(),
                                    theme_.resolve(theme_.palette().textMuted()), page);
        title->setObjectName(QStringLiteral("RetiredTitle"));
        QFont spaced = title->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        title->setFont(spaced);
        title->setContentsMargins(0, 10, 0, 0);
        column->insertWidget(at++, title);
        for (const Lesson& lesson : retired) {
            // The confidence is needed only for the bar and the percentage here. It is taken at
            // the same "now" as the rows above.
            QWidget* row = makeRow({lesson, clampedConfidence(lesson.effectiveConfidence(now))}, true);
            row->setParent(page);
            column->insertWidget(at++, row);
        }
    }
    // The new column goes in only after it has been filled.
    MemoryPanelParts::replaceContent(*this, content_, scroll);
}

// Rows are given to the page in display order and findChildren lists siblings in that order, so
// the ids come out as shown. Parenting rows in another order would break this.
QStringList LessonsTab::shownIds() const {
    QStringList ids;
    if (content_) {
        for (const QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("LessonRow"))) {
            ids.append(row->property("lessonId").toString());
        }
    }
    return ids;
}

// Null in three cases: nothing has been drawn, no row has this id, or the row's lesson is not
// waiting.
QAbstractButton* LessonsTab::acceptButton(const QString& lessonId) const {
    if (!content_) {
        return nullptr;
    }
    for (const QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("LessonRow"))) {
        if (row->property("lessonId").toString() == lessonId) {
            return row->findChild<QAbstractButton*>(QStringLiteral("AcceptButton"));
        }
    }
    return nullptr;
}

bool LessonsTab::showsEmptyState() const {
    // The empty state is recognised by its object name alone, so the name has to match the one the
    // widget carries.
    return content_ && content_->objectName() == QStringLiteral("EmptyState");
}

} // namespace tolva

#include "moc_lessons_tab.cpp"
