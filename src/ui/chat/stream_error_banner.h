#pragma once

#include "os/clock.h"

#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace tolva {

class ChatCommands;
class MarkdownTextView;
class ThemeManager;

// The row below the messages when a stream broke off: the partial answer, when
// there is one, rendered as markdown under its own header, then a banner that
// names the interruption, shows the error on demand and offers Retry and
// Dismiss. It only reports the two clicks; the owner decides what they do and
// when the row goes.
class StreamErrorView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("Stream interrupted");
    inline static const QString kPartialHeader = QStringLiteral("Partial response (stream interrupted)");
    inline static const QString kShowDetails = QStringLiteral("Show details");
    inline static const QString kHideDetails = QStringLiteral("Hide details");

    StreamErrorView(ThemeManager& theme, const QString& error, const std::optional<QString>& partialContent,
                    QWidget* parent = nullptr, Clock& clock = Clock::system());

    const QString& error() const { return error_; }
    // The failure's cause; an empty title keeps kTitle.
    void setTitle(const QString& title);
    QString title() const;
    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    // What a screen reader is told each time the row comes on screen.
    QString announcement() const;

    // Null when there is no partial answer.
    MarkdownTextView* partialView() const { return partialView_; }
    QLabel* detailsLabel() const { return details_; }
    QAbstractButton* detailsToggle() const { return toggle_; }
    QAbstractButton* retryButton() const { return retry_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

Q_SIGNALS:
    void retryRequested();
    void dismissRequested();
    // Posted with the announcement text whenever the row comes on screen.
    void announced(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString error_;
    bool isExpanded_ = false;
    MarkdownTextView* partialView_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* details_;
    QAbstractButton* toggle_;
    QAbstractButton* retry_;
    QAbstractButton* dismiss_;
};

// What the message list does with the row's two clicks: both clear the stream
// error, its partial answer and the error message; Retry then runs the last
// message again.
namespace StreamErrorActions {
void retry(ChatCommands& viewModel);
void dismiss(ChatCommands& viewModel);
} // namespace StreamErrorActions

} // namespace tolva
