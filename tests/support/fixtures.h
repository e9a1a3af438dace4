#pragma once

#include <QString>

namespace tolva::test {

// The checkout's tests/fixtures folder. Only one object of the test support library
// is compiled with the folder in it, so every test object is the same in any clone
// and a fresh clone elsewhere reuses the compiler cache of an earlier one.
QString fixturesRoot();

// The build's own confinement helper (src/sandbox/confine), which a test
// program, far from where an installed one would look, is pointed at.
QString confineHelperInBuild();

// `relative` (a file or folder) under tests/fixtures.
inline QString fixturePath(const QString& relative) {
    return fixturesRoot() + u'/' + relative;
}

// `name`, a fake program or peer script, in tests/support.
inline QString supportPath(const QString& name) {
    return fixturesRoot() + QStringLiteral("/../support/") + name;
}

// `relative` under tests/peers, where the npm peers are installed.
inline QString peersPath(const QString& relative) {
    return fixturesRoot() + QStringLiteral("/../peers/") + relative;
}

} // namespace tolva::test
