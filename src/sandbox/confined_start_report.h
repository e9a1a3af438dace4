#pragma once

// What the first process of a confined run tells the application through the
// report pipe: records of a fixed size, each written whole by one write, so a
// reader never sees half of one. Plain C++: the program that writes them links
// nothing of the application.

namespace tolva::ConfinedStartReport {

enum class Kind : int {
    // The confinement could not be applied; the value is the errno. Nothing ran.
    confinementFailed = 1,
    // The program could not be started; the value is the errno.
    startFailed = 2,
    // The program runs, confined.
    started = 3,
    // The program ended; the value is its wait status. Whatever it left behind
    // ends with it.
    ended = 4,
};

struct Record {
    Kind kind;
    int value;
};

} // namespace tolva::ConfinedStartReport
