#include "os/optional_module.h"
#include "os/text_recognition/text_recognition_module.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// A module that is not there gives no interface, however often it is asked for;
// the caller then answers as without the feature.
TEST(OptionalModuleTest, AModuleThatCannotBeLoadedGivesNoInterface) {
    EXPECT_EQ(OptionalModule::load("libtolva_not_built.so"), nullptr);
    EXPECT_EQ(OptionalModule::load("libtolva_not_built.so"), nullptr);
}

// The program's own modules are found through its run path (here the test's,
// the build's module folder) and loaded once: every caller gets one interface.
TEST(OptionalModuleTest, AModuleOfTheBuildIsFoundByNameAndLoadedOnce) {
    const auto* first = OptionalModule::interfaceOf<TextRecognitionModule>(TextRecognitionModule::kFileName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OptionalModule::interfaceOf<TextRecognitionModule>(TextRecognitionModule::kFileName), first);
}

} // namespace
} // namespace tolva
