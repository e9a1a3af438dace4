#pragma once

#include <QWidget>

namespace tolva {

class ThemeManager;

// A small drawn face, the assistant's mark in the chat's placeholders: a ring in
// the accent colour (orange for an error) with two eyes and a frown. It stands
// in for the kit's mascot logo until the kit has one.
class EmptyStateLogo final : public QWidget {
    Q_OBJECT

public:
    enum class Mood { neutral, error };

    EmptyStateLogo(ThemeManager& theme, int size, Mood mood, QWidget* parent = nullptr);

    Mood mood() const { return mood_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    int size_;
    Mood mood_;
};

} // namespace tolva
