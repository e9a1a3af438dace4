// The line diff against its table of cases and, on seeded random texts, against
// the number of common lines `diff --minimal` finds in the same files.
#include "support/event_wait.h"
#include "ui/chat/line_diff.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using LineDiff::DiffLine;
using enum LineDiff::DiffType;

DiffLine row(LineDiff::DiffType type, const QString& content, std::optional<int> oldNum,
             std::optional<int> newNum) {
    return DiffLine{type, content, oldNum, newNum};
}

QString lines(const QStringList& list) {
    return list.join(u'\n');
}

// Every old line once as context or removed and every new line once as context
// or added, in order and numbered without gaps.
void expectReplays(const QList<DiffLine>& rows, const QString& original, const QString& modified) {
    QStringList old;
    QStringList now;
    for (const DiffLine& r : rows) {
        if (r.type != added) {
            ASSERT_EQ(r.oldLineNum, old.size() + 1);
            old.append(r.content);
        } else {
            ASSERT_FALSE(r.oldLineNum);
        }
        if (r.type != removed) {
            ASSERT_EQ(r.newLineNum, now.size() + 1);
            now.append(r.content);
        } else {
            ASSERT_FALSE(r.newLineNum);
        }
    }
    EXPECT_EQ(old.join(u'\n'), original);
    // A context row shows the old line; the new one may differ in composition.
    EXPECT_EQ(now.join(u'\n').normalized(QString::NormalizationForm_C),
              modified.normalized(QString::NormalizationForm_C));
}

TEST(LineDiff, Cases) {
    const struct {
        const char* name;
        QString original;
        QString modified;
        QList<DiffLine> rows;
    } cases[] = {
        {"identical texts", u"a\nb"_s, u"a\nb"_s, {row(context, u"a"_s, 1, 1), row(context, u"b"_s, 2, 2)}},
        {"an empty old text is one empty line",
         u""_s,
         u"a\nb"_s,
         {row(removed, u""_s, 1, {}), row(added, u"a"_s, {}, 1), row(added, u"b"_s, {}, 2)}},
        {"a final line feed is a final empty line",
         u"a\n"_s,
         u"a"_s,
         {row(context, u"a"_s, 1, 1), row(removed, u""_s, 2, {})}},
        {"a swap keeps the line the tie steps to",
         u"A\nB"_s,
         u"B\nA"_s,
         {row(removed, u"A"_s, 1, {}), row(context, u"B"_s, 2, 1), row(added, u"A"_s, {}, 2)}},
        {"a replaced stretch alternates",
         u"A\nB\nX"_s,
         u"C\nD\nX"_s,
         {row(removed, u"A"_s, 1, {}), row(added, u"C"_s, {}, 1), row(removed, u"B"_s, 2, {}),
          row(added, u"D"_s, {}, 2), row(context, u"X"_s, 3, 3)}},
        {"the first of two equal lines is the common one",
         u"A\nA"_s,
         u"A"_s,
         {row(context, u"A"_s, 1, 1), row(removed, u"A"_s, 2, {})}},
        {"lines added at the end",
         u"A\nB"_s,
         u"A\nB\nC\nD"_s,
         {row(context, u"A"_s, 1, 1), row(context, u"B"_s, 2, 2), row(added, u"C"_s, {}, 3),
          row(added, u"D"_s, {}, 4)}},
        {"precomposed and decomposed e-acute are one line",
         u"caf\u00e9"_s,
         u"cafe\u0301"_s,
         {row(context, u"caf\u00e9"_s, 1, 1)}},
        {"carriage returns stay in their lines, so a changed line shows alone",
         u"a\r\nb\r\n"_s,
         u"a\r\nc\r\n"_s,
         {row(context, u"a\r"_s, 1, 1), row(removed, u"b\r"_s, 2, {}), row(added, u"c\r"_s, {}, 2),
          row(context, u""_s, 3, 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<DiffLine> rows = LineDiff::computeUnifiedDiff(c.original, c.modified);
        EXPECT_EQ(rows, c.rows);
        expectReplays(rows, c.original, c.modified);
    }
    EXPECT_EQ(LineDiff::countOf(LineDiff::computeUnifiedDiff(u""_s, u"a\nb"_s), added), 2);
    EXPECT_EQ(LineDiff::countOf(LineDiff::computeUnifiedDiff(u""_s, u"a\nb"_s), removed), 1);
}

TEST(LineDiff, LongTextsGetAnExactCommonSequenceOnBothSidesOfTheTableLimit) {
    // A reversed text: every old line is somewhere in the new one, but only one can
    // be common in order. Set membership would call all of them common and leave
    // the walk with nothing to do.
    for (const qsizetype size : {LineDiff::kTableLimit, LineDiff::kTableLimit + 1}) {
        SCOPED_TRACE(size);
        QStringList forward;
        for (qsizetype n = 0; n < size; ++n) {
            forward.append(QStringLiteral("line %1").arg(n));
        }
        QStringList backward(forward.rbegin(), forward.rend());
        EXPECT_EQ(LineDiff::longestCommonSubsequence(forward, backward).size(), 1);
        const QList<DiffLine> rows = LineDiff::computeUnifiedDiff(lines(forward), lines(backward));
        EXPECT_EQ(LineDiff::countOf(rows, context), 1);
        expectReplays(rows, lines(forward), lines(backward));
    }
    // 500 lines against 501: the second side alone passes the limit.
    QStringList five(500, QStringLiteral("x"));
    QStringList fiveAndOne = five;
    fiveAndOne.insert(250, QStringLiteral("y"));
    const QList<DiffLine> rows = LineDiff::computeUnifiedDiff(lines(five), lines(fiveAndOne));
    EXPECT_EQ(LineDiff::countOf(rows, context), 500);
    EXPECT_EQ(LineDiff::countOf(rows, added), 1);
    expectReplays(rows, lines(five), lines(fiveAndOne));
}

// The lines `diff --minimal` leaves unchanged between the two files.
qsizetype commonLinesByDiff(const QString& original, const QString& modified) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QString& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Our lines are the pieces between line feeds; diff's need a final one.
        file.write(text.toUtf8() + '\n');
        return file.fileName();
    };
    QProcess diff;
    diff.start(QStringLiteral("diff"),
               {QStringLiteral("--minimal"), QStringLiteral("--old-line-format="),
                QStringLiteral("--new-line-format="), QStringLiteral("--unchanged-line-format=.%n"),
                write(u"a"_s, original), write(u"b"_s, modified)});
    EXPECT_TRUE(diff.waitForFinished(test::hangBoundMs()));
    return diff.readAllStandardOutput().count('.');
}

TEST(LineDiff, RandomTextsShareAsManyLinesAsTheMinimalDiffFinds) {
    std::mt19937 random(20261216);
    const auto pick = [&](int below) { return int(random() % unsigned(below)); };
    const int sizes[] = {1, 2, 7, 60, 300, 499, 500, 501, 800, 1500, 2000};
    for (int round = 0; round < 22; ++round) {
        const auto text = [&](int count, int alphabet) {
            QStringList list;
            for (int n = 0; n < count; ++n) {
                list.append(QString(QChar(u'a' + pick(alphabet))));
            }
            return lines(list);
        };
        const int alphabet = 2 + pick(6);
        const QString original = text(sizes[pick(11)], alphabet);
        const QString modified = text(sizes[pick(11)], alphabet);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << original.count(u'\n') + 1
                                        << " against " << modified.count(u'\n') + 1 << " lines");
        const QList<DiffLine> rows = LineDiff::computeUnifiedDiff(original, modified);
        EXPECT_EQ(LineDiff::countOf(rows, context), commonLinesByDiff(original, modified));
        expectReplays(rows, original, modified);
    }
}

} // namespace
} // namespace tolva
