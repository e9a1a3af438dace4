// Every symbol the views name finds an icon in the icon map's table.

#include "support/fixtures.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/kit/icon_map.h"
#include "ui/shell/agent_timeline_layout.h"
#include "ui/shell/build_toolbar.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tolva {
namespace {

// The keys handed to the icon map as literals anywhere in src/ui.
QSet<QString> literalKeys() {
    QSet<QString> keys;
    static const QRegularExpression call(
        QStringLiteral(R"re(IconMap::(?:icon|tinted|themeNames)\(\s*QStringLiteral\("([^"]+)"\))re"));
    QDirIterator files(test::fixturesRoot() + QStringLiteral("/../../src/ui"), {QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : call.globalMatch(text)) {
            keys.insert(match.captured(1));
        }
    }
    return keys;
}

TEST(IconKeys, EverySymbolKeyUsedInTheViewsResolves) {
    QSet<QString> keys = literalKeys();
    ASSERT_GT(keys.size(), 10) << "the sources were not found";
    for (const char* language : {"swift", "python", "js", "ts", "html", "css", "json", "yaml", "sh", "rust", "go",
                                 "cpp", "sql", "markdown", "ruby", "java", "kotlin", "", "unknown"}) {
        keys.insert(CodeBlockView::languageIcon(QString::fromLatin1(language)));
    }
    for (const char* tool : {"read_file", "run_command", "git_status", "search_files", "web_fetch", "take_screenshot",
                             "run_tests", "calendar_events", "write_file", "list_directory"}) {
        keys.insert(AgentTimelineLayout::toolCategory(QString::fromLatin1(tool)).symbol);
        keys.insert(toolIconForName(QString::fromLatin1(tool)));
    }
    using Run = ToolCallStatus::ToolRunStatus;
    for (const Run status : {Run::pending, Run::running, Run::completed, Run::failed, Run::cancelled}) {
        keys.insert(AgentTimelineLayout::status(status).symbol);
    }
    for (const ProjectKind kind :
         {ProjectKind::xcworkspace, ProjectKind::xcodeproj, ProjectKind::spmPackage, ProjectKind::plainFolder}) {
        keys.insert(BuildToolbarView::projectIcon(kind));
    }
    // The chat bars' own symbols.
    for (const char* symbol : {"sidebar.left", "play.fill", "stop.fill", "gearshape", "desktopcomputer", "iphone",
                               "list.bullet", "chart.bar.xaxis", "sparkles", "chevron.down", "lock.shield.fill",
                               "lightbulb.fill", "xmark.circle.fill", "exclamationmark.triangle.fill", "clock",
                               "checkmark.circle.fill", "minus.circle.fill", "play.circle.fill", "ellipsis"}) {
        keys.insert(QString::fromLatin1(symbol));
    }
    for (const QString& key : std::as_const(keys)) {
        EXPECT_FALSE(IconMap::themeNames(key).isEmpty()) << key.toStdString();
    }
}

} // namespace
} // namespace tolva
