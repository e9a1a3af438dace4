/*
 * Checks the rule for running headless against a table of inputs, then asks for the answer in the
 * test process itself. The table hands environment, platform name and the presence of a GUI
 * application to `isHeadless`, so it does not depend on the machine; the call without arguments
 * does depend on how the process was started.
 */
#include "core/tolva_runtime.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// Starts from an empty environment, so no variable of the running process gets in.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char*, const char*>> variables) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return environment;
}

TEST(TolvaRuntimeTest, HeadlessRule) {
    struct Case {
        QProcessEnvironment environment;
        const char* platform;
        bool hasGuiApplication;
        bool headless;
    };
    // Being set is what counts for `TOLVA_HEADLESS`: `0` and the empty value give true as `1`
    // does, while a longer name with the same beginning has no effect. Without a GUI application
    // even `xcb` is headless.
    const Case cases[] = {
        {environmentWith({}), "xcb", true, false},
        {environmentWith({}), "wayland", true, false},
        {environmentWith({{"PATH", "/usr/bin"}, {"TOLVA_HEADLESSNESS", "1"}}), "xcb", true, false},
        {environmentWith({{"TOLVA_HEADLESS", "1"}}), "xcb", true, true},
        {environmentWith({{"TOLVA_HEADLESS", "0"}}), "wayland", true, true},
        {environmentWith({{"TOLVA_HEADLESS", ""}}), "xcb", true, true},
        {environmentWith({}), "offscreen", true, true},
        {environmentWith({}), "minimal", true, true},
        {environmentWith({}), "", false, true},
        {environmentWith({}), "xcb", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "platform '" << c.platform << "', GUI application " << c.hasGuiApplication
                     << ", environment " << c.environment.toStringList().join(u' ').toStdString());
        EXPECT_EQ(
            TolvaRuntime::isHeadless(c.environment, QString::fromLatin1(c.platform), c.hasGuiApplication),
            c.headless);
    }
}

TEST(TolvaRuntimeTest, TestProcessIsHeadless) {
    // The test main renders offscreen and sets TOLVA_HEADLESS.
    EXPECT_TRUE(TolvaRuntime::isHeadless());
}

} // namespace
} // namespace tolva
