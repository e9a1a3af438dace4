#include "brain/context_resolver.h"
#include "support/qt_printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ContextResolver, StartsEmptyUnknownAndIdleAndPublishesEveryWrite) {
    ContextResolver resolver;
    EXPECT_TRUE(resolver.resolvedFiles().isEmpty());
    EXPECT_EQ(resolver.projectType(), ContextResolver::ProjectType::unknown);
    EXPECT_FALSE(resolver.isScanning());

    QSignalSpy scanning(&resolver, &ContextResolver::isScanningChanged);
    QSignalSpy files(&resolver, &ContextResolver::resolvedFilesChanged);
    resolver.setScanning(true);
    resolver.setResolvedFiles({ContextResolver::ResolvedFile{.path = "/p/a.go", .relativePath = "a.go"}});
    EXPECT_EQ(scanning.count(), 1);
    EXPECT_EQ(files.count(), 1);
}

TEST(ContextResolver, ProjectTypesAreExactRawValuesAndFilesCompareEveryField) {
    EXPECT_EQ(fromRaw<ContextResolver::ProjectType>(u"go"), ContextResolver::ProjectType::go);
    EXPECT_EQ(fromRaw<ContextResolver::ProjectType>(u"Go"), std::nullopt);
    EXPECT_EQ(fromRaw<ContextResolver::ProjectType>(u"java"), std::nullopt);

    const ContextResolver::ResolvedFile a{.id = QUuid::createUuid(), .path = "/p/a", .relevanceScore = 0.5};
    ContextResolver::ResolvedFile b = a;
    EXPECT_EQ(a, b);
    b.relevanceScore = 0.6;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace tolva
