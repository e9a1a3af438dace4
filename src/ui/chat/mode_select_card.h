#pragma once

#include "core/agent_mode.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <array>

class QLabel;

namespace tolva {

class MessageRowGlyph;
class ThemeManager;

// One selectable agent mode: its symbol, title and description, tinted and
// checked in the mode's colour while selected. Clicking it emits clicked()
// whether or not it is selected already.
class ModeOptionRow final : public QAbstractButton {
    Q_OBJECT

public:
    ModeOptionRow(ThemeManager& theme, AgentMode mode, bool isSelected, QWidget* parent = nullptr);

    AgentMode mode() const { return mode_; }
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);

    // The colour the row tints itself with while selected.
    static QColor modeColor(AgentMode mode);
    // The drawn stand-in for the mode's symbol until the kit has an icon map.
    static QString glyphFor(AgentMode mode);

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* descriptionLabel() const { return description_; }
    // The check mark, present while selected.
    MessageRowGlyph* checkmark() const { return checkmark_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The owner decides the selection; a click only reports.
    void nextCheckState() override {}

private:
    void restyle();

    ThemeManager& theme_;
    const AgentMode mode_;
    bool isSelected_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
    MessageRowGlyph* checkmark_;
};

// The card above the composer that asks which agent mode a new conversation
// starts in. It only reports: picked() with a row's mode, cancelled() from its
// close button; the owner applies the choice and moves the highlight with
// setCurrentMode().
class ModeSelectCard final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("What mode would you like to start this session in?");
    // The footer for the composer's send keys: Return alone when it sends, else Ctrl+Return.
    static QString footerText(bool returnToSend);

    ModeSelectCard(ThemeManager& theme, AgentMode currentMode, QWidget* parent = nullptr);

    AgentMode currentMode() const { return currentMode_; }
    void setCurrentMode(AgentMode mode);
    // The key that confirms is the composer's send key.
    void setReturnToSend(bool returnToSend);
    QString footer() const;

    // The rows in the order plan, fullStack, spec.
    ModeOptionRow* row(AgentMode mode) const;
    QAbstractButton* closeButton() const { return close_; }

Q_SIGNALS:
    void picked(tolva::AgentMode mode);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    AgentMode currentMode_;
    std::array<ModeOptionRow*, 3> rows_{};
    QAbstractButton* close_;
    QLabel* footer_ = nullptr;
};

} // namespace tolva
