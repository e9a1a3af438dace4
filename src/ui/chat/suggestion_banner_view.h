#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tolva {

class MessageRowGlyph;
class ThemeManager;

// The main window's banner for a proactive suggestion: its icon and title,
// its reason under them, and Accept and Dismiss. Either button answers for the
// suggestion shown and hides the banner; a newer suggestion replaces the one
// shown. Hidden while there is none.
class SuggestionBannerView final : public QWidget {
    Q_OBJECT

public:
    struct Suggestion {
        QString id;
        QString title;
        QString detail;
        QString icon;
    };

    explicit SuggestionBannerView(ThemeManager& theme, QWidget* parent = nullptr);

    void present(const Suggestion& suggestion);
    const QString& shownId() const { return shown_.id; }

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QAbstractButton* acceptButton() const { return accept_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

Q_SIGNALS:
    void accepted(const QString& id);
    void dismissed(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool accepted);

    ThemeManager& theme_;
    Suggestion shown_;
    MessageRowGlyph* icon_;
    QLabel* title_;
    QLabel* detail_;
    QAbstractButton* accept_;
    QAbstractButton* dismiss_;
};

} // namespace tolva
