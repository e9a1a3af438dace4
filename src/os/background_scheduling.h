#pragma once

namespace tolva::BackgroundScheduling {

// Work done ahead of time on a thread of its own (the sandbox or the ruleset
// for the next start) must not take a processor from the start it is done
// for: a thread marked here does not preempt the one running where it wakes,
// it waits for its turn. The processes it starts inherit the mark. False
// where the system refused it (the thread works as before).
bool markThisThread();

} // namespace tolva::BackgroundScheduling
