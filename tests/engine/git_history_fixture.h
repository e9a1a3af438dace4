#pragma once

#include "os/date.h"
#include "support/event_wait.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tolva::test {

// Keeps the machine's own git configuration out of the fixtures and of the runs
// while it lives.
class QuietGitConfiguration {
public:
    QuietGitConfiguration() {
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
    }
    ~QuietGitConfiguration() {
        qunsetenv("GIT_CONFIG_GLOBAL");
        qunsetenv("GIT_CONFIG_NOSYSTEM");
    }
    QuietGitConfiguration(const QuietGitConfiguration&) = delete;
    QuietGitConfiguration& operator=(const QuietGitConfiguration&) = delete;
};

// A real repository whose history is written in one `git fast-import` run, every
// date measured back from the test clock's "now", and then checked out. Its
// story (newest first in the log):
//
// - Sources/Parser.swift, accelerating: 8 changes in the last 14 days (the newest,
//   2 hours old, is the one that broke it, with a "|" in its subject) and 5 in
//   the 16 days before.
// - Sources/Core.swift, a hotspot: 25 changes, 5 of them in the last 30 days; 3 of
//   them together with Tests/CoreTests.swift, which changes only then.
// - Sources/Model.swift and Sources/ModelStore.swift: changed together in 3
//   commits; Model.swift once more with README.md, ModelStore.swift twice.
// - Docs/café.md: once, 20 days ago (git prints the name quoted).
// - A side branch adding Feature/Side.swift, merged with a merge commit that alone
//   adds Feature/OnlyInMerge.swift.
// - Legacy/Old Module.swift: 3 changes, the newest 91 days and 3 hours ago.
class GitHistoryFixture {
public:
    static constexpr double kHour = 3600;
    static constexpr double kDay = 86400;
    inline static const QString kBreakingSubject =
        QStringLiteral("Parser: wip temp workaround | skip checks");
    // The prompt block of the history's snapshot, made at the fixture's "now".
    inline static const QString kPromptSummary =
        QStringLiteral("# Temporal Code Intelligence\n\n"
                       "## Hotspots (most frequently changed)\n"
                       "- `Sources/Core.swift`: 25 changes, velocity 1.2/week\n"
                       "\n## Accelerating (change rate increasing)\n"
                       "- `Sources/Parser.swift`: velocity 3.2/week (\u2191)\n"
                       "\n## Decaying (untouched >90 days)\n"
                       "- `Legacy/Old Module.swift`: last changed 91 days ago\n"
                       "\n## Hidden Coupling (files that always change together)\n"
                       "- `Sources/Core.swift` \u2194 `Tests/CoreTests.swift` (100% correlation)\n"
                       "- `Sources/Model.swift` \u2194 `Sources/ModelStore.swift` (75% correlation)");

    explicit GitHistoryFixture(Date now) : now_(now) {
        if (!directory_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        build();
    }

    // The checked-out working tree.
    QString path() const { return directory_.path(); }
    Date now() const { return now_; }

    // Git's answer in the fixture, trimmed; throws when git fails.
    QString git(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        process.setWorkingDirectory(path());
        process.start(QStringLiteral("/usr/bin/git"), arguments);
        if (!input.isEmpty()) {
            process.write(input);
        }
        process.closeWriteChannel();
        if (!process.waitForFinished(test::hangBoundMs()) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            throw std::runtime_error("git " + arguments.join(u' ').toStdString() +
                                     " failed: " + process.readAllStandardError().toStdString());
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The full hash of the newest commit with `subject`.
    QString hashOf(const QString& subject) const {
        return git({QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("--fixed-strings"),
                    QStringLiteral("--grep=") + subject, QStringLiteral("-n"), QStringLiteral("1"),
                    QStringLiteral("--format=%H")});
    }

private:
    struct Change {
        double age;
        QString subject;
        QStringList files;
        QString author = QStringLiteral("Ada");
    };

    void build() {
        QList<Change> changes;
        const auto add = [&changes](double age, const QString& subject, const QStringList& files,
                                    const QString& author = QStringLiteral("Ada")) {
            changes.append({age, subject, files, author});
        };
        const QString parser = QStringLiteral("Sources/Parser.swift");
        const QString core = QStringLiteral("Sources/Core.swift");
        const QString coreTests = QStringLiteral("Tests/CoreTests.swift");
        const QString model = QStringLiteral("Sources/Model.swift");
        const QString store = QStringLiteral("Sources/ModelStore.swift");
        const QString readme = QStringLiteral("README.md");

        add(2 * kHour, kBreakingSubject, {parser}, QStringLiteral("Ben"));
        for (int day = 1; day <= 7; ++day) {
            add(day * kDay + 5 * kHour, QStringLiteral("Parser: tune rule %1").arg(day), {parser});
        }
        for (int step = 0; step < 5; ++step) {
            add((16 + 3 * step) * kDay, QStringLiteral("Parser: grammar step %1").arg(step), {parser});
        }
        for (int step = 0; step < 25; ++step) {
            // Five in the last 30 days, the rest from 33 to 90 days back.
            const double age = step < 5 ? (3 + 5 * step) * kDay + 7 * kHour : (33 + 2.5 * (step - 5)) * kDay;
            QStringList files{core};
            if (step == 6 || step == 9 || step == 12) {
                files << coreTests;
            }
            add(age, QStringLiteral("Core: revise %1").arg(step), files,
                step % 2 ? QStringLiteral("Ben") : QStringLiteral("Ada"));
        }
        add(40 * kDay, QStringLiteral("Model: describe"), {model, readme});
        add(42 * kDay, QStringLiteral("Model: store fields"), {model, store});
        add(44 * kDay, QStringLiteral("Store: describe"), {readme, store});
        add(46 * kDay, QStringLiteral("Model: store keys"), {model, store});
        add(48 * kDay, QStringLiteral("Store: notes"), {readme, store});
        add(50 * kDay, QStringLiteral("Model: store both"), {model, store});
        add(20 * kDay, QStringLiteral("Docs: add notes"), {QStringLiteral("Docs/caf\u00e9.md")});
        for (int step = 0; step < 3; ++step) {
            add((91 + 4 * step) * kDay + 3 * kHour, QStringLiteral("Legacy: keep %1").arg(step),
                {QStringLiteral("Legacy/Old Module.swift")});
        }
        std::ranges::sort(changes, std::ranges::greater(), &Change::age);

        // The side branch leaves main after the commit of 60 days ago and is
        // merged back 10 days later.
        const double sideAge = 55 * kDay;
        const double mergeAge = 45 * kDay + kHour;
        QByteArray stream;
        int mark = 0;
        int previous = 0;
        int side = 0;
        bool sideWritten = false;
        bool mergeWritten = false;
        const auto commit = [&](const QString& ref, double age, const QString& subject, const QString& author,
                                const QStringList& files, int from, int merge, const QString& content) {
            const QByteArray when =
                QByteArray::number(qint64(now_.addingSeconds(-age).unixSeconds())) + " +0000";
            const QByteArray who =
                author.toUtf8() + " <" + author.toLower().toUtf8() + "@example.org> " + when;
            const QByteArray message = subject.toUtf8() + '\n';
            stream += "commit " + ref.toUtf8() + "\nmark :" + QByteArray::number(++mark) + "\nauthor " + who +
                      "\ncommitter " + who + "\ndata " + QByteArray::number(message.size()) + '\n' + message;
            if (from) {
                stream += "from :" + QByteArray::number(from) + '\n';
            }
            if (merge) {
                stream += "merge :" + QByteArray::number(merge) + '\n';
            }
            for (const QString& file : files) {
                const QByteArray body = (content + u'\n').toUtf8();
                stream += "M 100644 inline " + file.toUtf8() + "\ndata " + QByteArray::number(body.size()) +
                          '\n' + body;
            }
            stream += '\n';
            return mark;
        };
        for (const Change& change : changes) {
            if (!sideWritten && change.age < sideAge) {
                side = commit(QStringLiteral("refs/heads/side"), sideAge, QStringLiteral("Side: feature"),
                              QStringLiteral("Ben"), {QStringLiteral("Feature/Side.swift")}, previous, 0,
                              QStringLiteral("side"));
                sideWritten = true;
            }
            if (!mergeWritten && change.age < mergeAge) {
                previous = commit(QStringLiteral("refs/heads/main"), mergeAge, QStringLiteral("Merge side"),
                                  QStringLiteral("Ada"), {QStringLiteral("Feature/OnlyInMerge.swift")},
                                  previous, side, QStringLiteral("merge"));
                mergeWritten = true;
            }
            previous = commit(QStringLiteral("refs/heads/main"), change.age, change.subject, change.author,
                              change.files, previous, 0,
                              // Twelve lines, so an error can point at line 12.
                              QStringLiteral("// %1\n").arg(change.subject).repeated(12));
        }

        git({QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--initial-branch=main")});
        git({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard"),
             QStringLiteral("main")});
    }

    Date now_;
    QTemporaryDir directory_;
};

} // namespace tolva::test
