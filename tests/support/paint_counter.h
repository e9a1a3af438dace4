#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace tolva::test {

// Counts the paint events a widget receives while it lives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace tolva::test
