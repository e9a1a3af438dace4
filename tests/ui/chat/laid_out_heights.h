#pragma once

#include "ui/chat/block_stack_layout.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QThreadPool>
#include <QWidget>
#include <vector>

namespace tolva::test {

// Runs the rounds of the event loop that a layout takes to settle: a layout
// request reaches the next container out only in the next round.
inline void settleLayouts() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 200; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

// Every height a widget is given from the moment this watches it.
class HeightLog final : public QObject {
public:
    explicit HeightLog(QWidget& watched) { watched.installEventFilter(this); }

    const std::vector<int>& heights() const { return heights_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int height = static_cast<QResizeEvent*>(event)->size().height();
            if (heights_.empty() || heights_.back() != height) {
                heights_.push_back(height);
            }
        }
        return false;
    }

private:
    std::vector<int> heights_;
};

// A shown column of a given width that stacks block views as an answer does,
// each made in the column itself.
class BlockColumn {
public:
    explicit BlockColumn(int width) : layout_(new BlockStackLayout(&widget_)) {
        widget_.resize(width, 2000);
        widget_.show();
        settleLayouts();
    }

    QWidget& parent() { return widget_; }
    void add(QWidget& view) { layout_->addWidget(&view); }

private:
    QWidget widget_;
    BlockStackLayout* layout_;
};

} // namespace tolva::test
