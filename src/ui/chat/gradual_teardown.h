#pragma once

#include "os/clock.h"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace tolva {

// Deletes widgets out of sight a few at a time, in the order given, each round of
// the event loop spending at most kRoundBudget (and at least one widget) on
// it, so that dropping the views of a long answer does not hold the frames up
// for as long as building them took. Widgets handed over must already be out
// of sight and out of their layouts; one deleted meanwhile, with its parent or
// by anyone, is skipped. What is still waiting goes with its parent.
//
// The pointer's hover leaves a widget handed over with the next frame: Qt
// moves it off a widget only when that widget is hidden or deleted, so a
// resting pointer would otherwise stay on a widget out of sight until its turn
// came, and the row that took its place would light up under it that long
// after it was drawn.
//
// The first round waits kFirstRoundDelay: widgets are handed over as what
// replaces them comes on screen, and the frames right after are the busiest
// (a finished answer's closing steps follow it), so the deleting starts once
// they are drawn.
class GradualTeardown {
public:
    static constexpr std::chrono::microseconds kRoundBudget{3'000};
    static constexpr std::chrono::milliseconds kFirstRoundDelay{150};

    explicit GradualTeardown(Clock& clock) : clock_(clock) {}

    // A widget handed over after its children is deleted after them.
    void add(QWidget* widget);
    bool isIdle() const { return waiting_.empty(); }
    // `done` runs once, in a later round of the event loop, when nothing is
    // left to delete. It must not delete the teardown's owner at once (only
    // later, as deleteLater does): the round that calls it is still running.
    void whenIdle(std::function<void()> done);

private:
    void round();
    void scheduleFirstRound();
    static void releaseHover(QWidget& widget);

    Clock& clock_;
    std::deque<QPointer<QWidget>> waiting_;
    std::unique_ptr<ClockTimer> next_;
    std::function<void()> done_;
};

} // namespace tolva
