#pragma once

#include <QWidget>

class QLabel;

namespace tolva {

class ChatCommands;
class ThemeManager;

// Above the composer while the conversation on screen carries a project that an
// outside request proposed: names the folder the chat moves to when the user
// sends, so the switch is never made behind the user's back.
class ProposedProjectBar final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kText = QStringLiteral("Sending switches the project to");

    ProposedProjectBar(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent = nullptr);

    // The folder shown; empty while the bar is hidden.
    QString shownFolder() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    ChatCommands& viewModel_;
    ThemeManager& theme_;
    QLabel* folder_;
};

} // namespace tolva
