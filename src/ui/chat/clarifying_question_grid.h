#pragma once

#include "os/clock.h"
#include "ui/chat/clarifying_question.h"
#include "ui/chat/message_row_button.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;

namespace tolva {

class ThemeManager;

// The options of one parsed question as a grid of answer buttons: one column
// for fewer than three options, two otherwise. It does not draw the question
// itself and keeps no state; a click reports the option drawn at that moment.
class QuestionOptionGrid final : public QWidget {
    Q_OBJECT

public:
    // `clock` paces the buttons' press feedback.
    QuestionOptionGrid(ThemeManager& theme, ParsedQuestion question, QWidget* parent = nullptr,
                       Clock& clock = Clock::system());

    const ParsedQuestion& question() const { return question_; }
    int columnCount() const;
    // The buttons in option order.
    QList<QAbstractButton*> optionButtons() const { return buttons_; }

Q_SIGNALS:
    void optionSelected(const tolva::QuestionOption& option);

private:
    ThemeManager& theme_;
    ParsedQuestion question_;
    QList<QAbstractButton*> buttons_;
};

// One answer button: the letter badge, the label (two lines at most) and the
// description (three lines at most, only when there is one).
class QuestionOptionButton final : public MessageRowButton {
    Q_OBJECT

public:
    QuestionOptionButton(ThemeManager& theme, const QuestionOption& option, QWidget* parent = nullptr);

    const QuestionOption& option() const { return option_; }
    QLabel* labelText() const { return label_; }
    // Null when the option has no description.
    QLabel* descriptionText() const { return description_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    ThemeManager& theme_;
    QuestionOption option_;
    QLabel* badge_;
    QLabel* label_;
    QLabel* description_ = nullptr;
};

} // namespace tolva
