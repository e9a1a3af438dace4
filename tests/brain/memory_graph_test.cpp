/*
 * Checks how MemoryGraph turns rows of memory_edges into nodes. Both ends of an edge become nodes,
 * connections are counted per name, and the type is inferred from the name alone. The first test
 * adds edges by plain SQL and reads them through the graph; the second tries the type rules
 * without a database.
 */
#include "brain/memory_graph.h"
#include "support/qt_printers.h"
#include "support/sqlite_cli.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MemoryGraphNode and outside the unnamed one.
void PrintTo(const MemoryGraphNode& n, std::ostream* out) {
    *out << n.id.toStdString() << ' ' << rawValue(n.entityType).toStdString() << ' ' << n.connectionCount;
}

namespace {

using Type = MemoryGraphNode::EntityType;
using testing::UnorderedElementsAre;

MemoryGraphNode node(const char* entity, Type type, int connections) {
    return MemoryGraphNode{QString::fromUtf8(entity), QString::fromUtf8(entity), type, connections};
}

TEST(MemoryGraph, OpensBeforeTheFolderExistsAndCountsTheEdgesOthersWrote) {
    test::TemporaryHome home;
    const QString project = home.file(QStringLiteral("fresh"));
    QDir().mkpath(project);
    const auto graph = MemoryGraph::create(project);
    // The first query opens the database without a call to open, and must create the missing
    // folder and table below the project.
    EXPECT_TRUE(QCoro::waitFor(graph->allNodes()).isEmpty());
    EXPECT_EQ(QCoro::waitFor(graph->edgeCount()), 0);
    ASSERT_TRUE(QFileInfo::exists(graph->path()));

    // The third edge joins a name to itself, to show how such a loop is counted.
    test::sqlite3(
        graph->path(),
        QStringLiteral(
            "INSERT INTO memory_edges VALUES ('e1', 'src/App.swift', 'ParseError', 'raises', 1.0, 1);"
            "INSERT INTO memory_edges VALUES ('e2', 'src/App.swift', 'pkg:yaml', 'imports', 1.0, 2);"
            "INSERT INTO memory_edges VALUES ('e3', 'retry logic', 'retry logic', 'refines', 0.5, 3);"));
    // The graph was already read while empty, so this also shows that it picks up rows written
    // since by another connection.
    const QList<MemoryGraphNode> nodes = QCoro::waitFor(graph->allNodes());
    // Three edges have six ends but four distinct names. The loop gives retry logic two
    // connections, one for each end, which puts it level with src/App.swift.
    ASSERT_EQ(nodes.size(), 4);
    // The most connected first; equal counts in any order.
    EXPECT_THAT(nodes.mid(0, 2), UnorderedElementsAre(node("src/App.swift", Type::file, 2),
                                                      node("retry logic", Type::unknown, 2)));
    EXPECT_THAT(nodes.mid(2),
                UnorderedElementsAre(node("ParseError", Type::error, 1), node("pkg:yaml", Type::package, 1)));
    EXPECT_EQ(QCoro::waitFor(graph->edgeCount()), 3);

    // Without a project there is nothing to open.
    const auto none = MemoryGraph::create(QString());
    // An empty project path gives a count of zero and not an error.
    EXPECT_EQ(QCoro::waitFor(none->edgeCount()), 0);
    EXPECT_TRUE(none->path().isEmpty());
}

TEST(MemoryGraph, TheTypeOfAnEntityComesFromTheFirstRuleItMeets) {
    // Several names could fit more than one rule: ParseError begins with a capital like Parser,
    // yet counts as an error, and handler.py has a dot like Parser.parse, yet counts as a file.
    // Reordering the rules can therefore change results.
    const std::pair<const char*, Type> cases[] = {
        {"Sources/App/main.swift", Type::file},
        {"src/util.ts", Type::file},
        {"handler.py", Type::file},
        {"notes.tsv", Type::file},
        {"Config.swift", Type::file},
        {"pkg:yaml", Type::package},
        {"Parser.parse", Type::function},
        {"Parser", Type::pattern},
        {"ParseError", Type::error},
        {"timeout failure", Type::error},
        {"Ünicode", Type::pattern},
        {"élan", Type::unknown},
        {"retry logic", Type::unknown},
        {"", Type::unknown},
    };
    for (const auto& [entity, type] : cases) {
        // Comparing the raw values makes a failure print the type names.
        EXPECT_EQ(rawValue(MemoryGraph::inferEntityType(QString::fromUtf8(entity))), rawValue(type))
            << entity;
    }
}

} // namespace
} // namespace tolva
