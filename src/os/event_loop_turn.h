#pragma once

#include <QCoroTask>

namespace tolva {

// Resumes the awaiting coroutine from the calling thread's event loop, once
// what waits there (input, drawing, timers) has had its turn: a long piece of
// work on the GUI thread is cut into pieces the window answers between.
QCoro::Task<> nextEventLoopTurn();

} // namespace tolva
