// What the user reads and what the model is told say what is true on Linux:
// no text names macOS or one of its parts where Linux has none. The only
// exceptions are the names README's "What Tolva does not do" lists, which
// exist here where they are installed (the Xcode tools, for one).
//
// Read: every string literal of src/ui, the prompt assembly (the default
// system prompt, the default soul, the system prompt's sources) and the
// resources, but not the skills: those teach how to build for Apple's
// platforms, where their names are the right ones.

#include "support/qt_printers.h"
#include "support/source_scan.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// The macOS words, as a text would name them.
const QStringList& macWords() {
    static const QStringList words{u"macOS"_s,         u"Mac OS"_s,          u"Keychain"_s,
                                   u"Finder"_s,        u"Core ML"_s,         u"CoreML"_s,
                                   u"Calendar"_s,      u"xcodebuild"_s,      u"Apple Silicon"_s,
                                   u"Apple silicon"_s, u"System Settings"_s, u"System Preferences"_s};
    return words;
}

// Those README names in its account of what Tolva does without, as present where installed.
QStringList allowedByReadme() {
    const QString readme = test::readText(test::checkoutPath(u"README.md"_s));
    const qsizetype from = readme.indexOf(u"## What Tolva does not do"_s);
    EXPECT_GE(from, 0) << "README has no section on what Tolva does not do";
    const qsizetype to = readme.indexOf(u"\n## "_s, from + 1);
    const QString section = readme.mid(from, to < 0 ? -1 : to - from);
    QStringList allowed;
    for (const QString& word : macWords()) {
        if (section.contains(word)) {
            allowed.append(word);
        }
    }
    return allowed;
}

struct Finding {
    QString where;
    QString text;
};

void check(const QString& where, const QString& text, const QStringList& forbidden,
           QList<Finding>& findings) {
    for (const QString& word : forbidden) {
        const QRegularExpression named(u"\\b"_s + QRegularExpression::escape(word) + u"\\b"_s);
        if (named.match(text).hasMatch()) {
            findings.append({where, text.left(160)});
            return;
        }
    }
}

TEST(PlatformTexts, NoTextNamesAMacOSPartThatLinuxLacks) {
    QStringList forbidden = macWords();
    const QStringList allowed = allowedByReadme();
    forbidden.removeIf([&](const QString& word) { return allowed.contains(word); });
    ASSERT_TRUE(forbidden.contains(u"macOS"_s));
    ASSERT_TRUE(forbidden.contains(u"Keychain"_s));

    QStringList sources = test::filesUnder(u"src/ui"_s, {u"*.cpp"_s, u"*.h"_s});
    for (const QString& prompt : {u"src/core/preset_target.h"_s, u"src/core/soul_file.cpp"_s}) {
        sources.append(test::checkoutPath(prompt));
    }
    sources += test::filesUnder(u"src/engine"_s, {u"system_prompt*.cpp"_s});
    ASSERT_GT(sources.size(), 100) << "the sources were not found";
    QList<Finding> findings;
    qsizetype literals = 0;
    for (const QString& path : std::as_const(sources)) {
        const test::ScannedSource scanned = test::scanSource(test::readText(path));
        for (const test::SourceLiteral& literal : scanned.literals) {
            // Includes name files, not things.
            if (scanned.code.lastIndexOf(u"#include"_s, literal.at) >
                scanned.code.lastIndexOf(u'\n', literal.at)) {
                continue;
            }
            ++literals;
            check(path, literal.text, forbidden, findings);
        }
    }
    EXPECT_GT(literals, 1000);

    qsizetype resources = 0;
    for (const QString& path : test::filesUnder(u"resources"_s, {u"*"_s})) {
        if (path.contains(u"/resources/skills/"_s) || path.contains(u"/resources/sentiment/"_s)) {
            continue;
        }
        ++resources;
        check(path, test::readText(path), forbidden, findings);
    }
    EXPECT_GT(resources, 0);

    for (const Finding& finding : std::as_const(findings)) {
        ADD_FAILURE() << finding.where.toStdString() << ": " << finding.text.toStdString();
    }
}

} // namespace
} // namespace tolva
