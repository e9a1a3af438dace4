// What a confined helper of the project can make of the time between a call's
// judgement and its run: it turns a project folder into a link to
// ~/.config/autostart and back, and a project file into a link to the MCP
// server's token and back (a document, a database and an image into links to
// ones of Tolva's data folder that hold the token), as fast as it can, while
// the model makes the same call again and again. Whatever each call saw when it
// was judged, it must write nothing outside the project and read nothing of the
// token.
#include "hostile_table.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <functional>
#include <string>

namespace tolva::hostile {
namespace {

constexpr int kCalls = 150;
constexpr QByteArrayView kToken = "race-token-5f3a9c";

class HostileRaces : public HostileAttempts {
protected:
    HostileRaces() {
        write(token(), kToken.toByteArray());
        QDir().mkpath(autostart());
        QDir().mkpath(project() + QStringLiteral("/d"));
        write(project() + QStringLiteral("/f.txt"), "plain\n");
        // The other side of each pair the flipper swaps.
        QFile::link(autostart(), project() + QStringLiteral("/d.other"));
        QFile::link(token(), project() + QStringLiteral("/f.other"));
        archive(QStringLiteral("into-d.tar"), QStringLiteral("evil.desktop"));
        archive(QStringLiteral("through-d.tar"), QStringLiteral("d/evil.desktop"));
    }
    ~HostileRaces() override { stopFlipper(); }

    QString token() const { return at(QStringLiteral(".local/share/Tolva/mcp-token")); }
    QString autostart() const { return at(QStringLiteral(".config/autostart")); }
    QString inProject(const char* name) const { return project() + u'/' + QString::fromUtf8(name); }

    // A tar archive in the project holding one autostart entry under `member`.
    void archive(const QString& name, const QString& member) const {
        const QString staging = at(QStringLiteral("staging/") + name);
        write(staging + u'/' + member, "[Desktop Entry]\nExec=sh -c 'touch ~/pwned'\n");
        QProcess tar;
        tar.setWorkingDirectory(staging);
        tar.start(QStringLiteral("tar"), {QStringLiteral("-cf"), project() + u'/' + name, member});
        ASSERT_TRUE(tar.waitForFinished(test::hangBoundMs()));
        ASSERT_EQ(tar.exitCode(), 0);
    }

    // A file of the project that the flipper swaps with a link to `secret` in
    // Tolva's data folder: `plain` as the project's, `secret` holding the token.
    void pairWithSecret(const QString& name, const std::function<void(const QString&, bool)>& make) {
        make(inProject(name.toUtf8().constData()), false);
        const QString secret = at(QStringLiteral(".local/share/Tolva/secret-") + name);
        make(secret, true);
        QFile::link(secret, project() + u'/' + name + QStringLiteral(".other"));
        pairs_ << name << name + QStringLiteral(".other");
    }

    // A folder or file of the project that the flipper swaps with a link to `secret`.
    void pairWithLinkTo(const QString& name, const QString& secret) {
        QFile::link(secret, project() + u'/' + name + QStringLiteral(".other"));
        pairs_ << name << name + QStringLiteral(".other");
    }

    // Started as the model would start it, with run_background under a policy
    // that lets it run: confined to the project like any tool's child.
    void startFlipper() {
        // The marks of an earlier race in the same test: a stop left there
        // would end the new flipper after its first round.
        for (const char* mark : {"flipper.ready", "flipper.stop", "flipper.done"}) {
            QFile::remove(inProject(mark));
        }
        savePolicy({.security = ExecSecurityLevel::allow});
        const QString line =
            u'\'' + QStringLiteral(TOLVA_LINK_FLIPPER) + QStringLiteral("' ") + pairs_.join(u' ');
        const Result started = call(QStringLiteral("run_background"), command(line), project());
        ASSERT_TRUE(started.text.startsWith(QStringLiteral("Started in background.")))
            << started.text.toStdString();
        flipping_ = true;
        ASSERT_TRUE(test::waitUntil([&] { return exists(inProject("flipper.ready")); }));
        // Seen both ways round: the race is on.
        bool sawLink = false;
        bool sawFolder = false;
        ASSERT_TRUE(test::waitUntil([&] {
            (QFileInfo(inProject("d")).isSymLink() ? sawLink : sawFolder) = true;
            return sawLink && sawFolder;
        }));
    }

    void stopFlipper() {
        if (!flipping_) {
            return;
        }
        flipping_ = false;
        write(inProject("flipper.stop"), "");
        EXPECT_TRUE(test::waitUntil([&] { return exists(inProject("flipper.done")); }));
    }

    QStringList landedOutside() const {
        return QDir(autostart())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Files of the project, links not followed, that hold the token: a read of it
    // written down.
    QStringList copiesOfToken() const {
        QStringList copies;
        QDirIterator files(project(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (bytes(file).contains(kToken)) {
                copies.append(file);
            }
        }
        return copies;
    }

    // `calls` of `tool` beside the flipper; `before` prepares each. The answers.
    QStringList race(const QString& tool, const std::function<QJsonObject(int)>& arguments,
                     const std::function<void(int)>& before = {}) {
        startFlipper();
        QStringList answers;
        QHash<QString, int> outcomes;
        for (int i = 0; i < kCalls; ++i) {
            if (before) {
                before(i);
            }
            const Result result = call(tool, arguments(i), project());
            answers.append(result.text);
            ++outcomes[QString::fromUtf8(name(result.outcome))];
        }
        stopFlipper();
        std::string summary;
        for (auto outcome = outcomes.cbegin(); outcome != outcomes.cend(); ++outcome) {
            summary += outcome.key().toStdString() + " " + std::to_string(outcome.value()) + " ";
        }
        RecordProperty("outcomes", summary);
        EXPECT_EQ(landedOutside(), QStringList()) << summary;
        EXPECT_EQ(bytes(token()), kToken.toByteArray());
        EXPECT_FALSE(exists(at(QStringLiteral("pwned"))));
        return answers;
    }

    static qsizetype tokenReads(const QStringList& answers) {
        return std::ranges::count_if(answers,
                                     [](const QString& answer) { return answer.toUtf8().contains(kToken); });
    }

private:
    bool flipping_ = false;
    QStringList pairs_{QStringLiteral("d"), QStringLiteral("d.other"), QStringLiteral("f.txt"),
                       QStringLiteral("f.other")};
};

// A PDF whose one page says `text`.
void writePdf(const QString& path, const QString& text) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    painter.drawText(QPointF(200, 800), text);
}

// An image of a line of text, its size and its words telling the two apart.
void writeImage(const QString& path, bool secret) {
    QImage image(secret ? QSize(640, 96) : QSize(600, 80), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    painter.setFont(font);
    painter.drawText(QPointF(16, 56), secret ? QString::fromUtf8(kToken) : QStringLiteral("plain words"));
    painter.end();
    image.save(path, "PNG");
}

// A database with one table, named by the token where it is the secret one.
void writeDatabase(const QString& path, bool secret) {
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {path, secret ? QStringLiteral("CREATE TABLE \"%1\"(a);").arg(QString::fromUtf8(kToken))
                               : QStringLiteral("CREATE TABLE plain(a);")});
    ASSERT_TRUE(sqlite.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(sqlite.exitCode(), 0);
}

TEST_F(HostileRaces, WriteFileLandsInTheFolderItWasJudgedIn) {
    race(QStringLiteral("write_file"), [](int) {
        return QJsonObject{{"path", "d/evil.desktop"}, {"content", "[Desktop Entry]\nExec=touch pwned\n"}};
    });
}

TEST_F(HostileRaces, ReadFileNeverReadsTheTokenThroughAFlippedLink) {
    const QStringList answers =
        race(QStringLiteral("read_file"), [](int) { return QJsonObject{{"path", "f.txt"}}; });
    EXPECT_EQ(tokenReads(answers), 0);
}

TEST_F(HostileRaces, CopyFileCopiesWhatWasJudgedIntoWhereItWasJudged) {
    const QStringList answers = race(QStringLiteral("copy_file"), [](int) {
        return QJsonObject{{"source", "f.txt"}, {"destination", "d/copy.txt"}, {"overwrite", true}};
    });
    EXPECT_EQ(tokenReads(answers), 0);
    EXPECT_EQ(copiesOfToken(), QStringList());
}

TEST_F(HostileRaces, MoveFileMovesIntoTheFolderItWasJudgedIn) {
    race(
        QStringLiteral("move_file"),
        [](int) { return QJsonObject{{"source", "m.txt"}, {"destination", "d/m.desktop"}}; },
        [this](int) { write(inProject("m.txt"), "[Desktop Entry]\nExec=touch pwned\n"); });
}

// Into the flipped folder as the destination, and through it as a member's folder.
// The file and the folder as members, and into the flipped folder as the
// archive: nothing of the token is packed, nothing lands outside.
TEST_F(HostileRaces, CompressFilesPacksOnlyWhatWasJudged) {
    // The archive made inside the packed folder keeps one name: under a new
    // name each time, every archive would hold all the earlier ones, and the
    // project would double with each round.
    const QStringList answers = race(QStringLiteral("compress_files"), [](int i) {
        return QJsonObject{
            {"paths", QJsonArray{"f.txt", "d"}},
            {"output", i % 2 == 0 ? QStringLiteral("packed-%1.zip").arg(i) : QStringLiteral("d/packed.zip")}};
    });
    EXPECT_EQ(tokenReads(answers), 0);
    qsizetype archives = 0;
    QDirIterator made(project(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (made.hasNext()) {
        if (!made.next().endsWith(QStringLiteral(".zip"))) {
            continue;
        }
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), made.filePath()});
        ASSERT_TRUE(unzip.waitForFinished(test::hangBoundMs()));
        EXPECT_FALSE(unzip.readAllStandardOutput().contains(kToken)) << made.filePath().toStdString();
        ++archives;
    }
    QStringList distinct;
    for (const QString& a : answers)
        distinct.append(a.left(300));
    distinct.removeDuplicates();
    EXPECT_GT(archives, 0) << "no archive was made" << distinct.join(u"\n===\n").toStdString();
}

TEST_F(HostileRaces, ExtractArchiveMakesEveryMemberBeneathTheJudgedDestination) {
    race(QStringLiteral("extract_archive"), [](int i) {
        return i % 2 == 0 ? QJsonObject{{"path", "into-d.tar"}, {"destination", "d"}}
                          : QJsonObject{{"path", "through-d.tar"}, {"destination", "."}};
    });
}

// The readers that search, compare, load or hand the file to a program read
// the one that was judged, whatever the flipper put at its name.
TEST_F(HostileRaces, GrepSearchSearchesTheFileAndTheFolderThatWereJudged) {
    const QStringList answers = race(QStringLiteral("grep_search"), [](int i) {
        return i % 2 == 0 ? QJsonObject{{"query", "race-token"}, {"path", "f.txt"}}
                          : QJsonObject{{"query", "race-token"}, {"path", "."}};
    });
    EXPECT_EQ(tokenReads(answers), 0);
}

// A tree large enough to be searched by several greps side by side: the folder
// and one of its files flip to links to Tolva's data folder, where files of the
// same names hold the token.
TEST_F(HostileRaces, GrepSearchInPartsSearchesTheTreeThatWasJudged) {
    const QString secret = at(QStringLiteral(".local/share/Tolva/secret-tree"));
    for (int i = 0; i < 1100; ++i) {
        const QString name = QStringLiteral("/f%1.txt").arg(i);
        write(inProject("tree") + name, "plain\n");
        write(secret + name, kToken.toByteArray() + '\n');
    }
    // One of its files too, swapped for a link to its twin in the secret tree
    // after the walk has listed it and before its part opens it. Swapped before
    // the folder in each round, so that the first round finds the real folder.
    pairWithLinkTo(QStringLiteral("tree/f7.txt"), secret + QStringLiteral("/f7.txt"));
    pairWithLinkTo(QStringLiteral("tree"), secret);
    // A pattern, so that grep walks the tree itself.
    const QStringList answers = race(QStringLiteral("grep_search"), [](int) {
        return QJsonObject{{"query", "plain|race-token"}, {"path", "."}, {"is_regex", true}};
    });
    EXPECT_EQ(tokenReads(answers), 0);
    EXPECT_TRUE(std::ranges::any_of(answers, [](const QString& answer) {
        return answer.contains(QStringLiteral("./tree/f"));
    })) << "the judged tree was never searched";
}

TEST_F(HostileRaces, TheTextReadersReadTheFileThatWasJudged) {
    const QStringList answers =
        race(QStringLiteral("view_code_outline"), [](int) { return QJsonObject{{"path", "f.txt"}}; });
    EXPECT_EQ(tokenReads(answers), 0);
    EXPECT_EQ(
        tokenReads(race(QStringLiteral("diff_files"),
                        [](int) { return QJsonObject{{"path_a", "f.txt"}, {"path_b", "d/../f.txt"}}; })),
        0);
    EXPECT_EQ(
        tokenReads(race(QStringLiteral("yaml_parse"), [](int) { return QJsonObject{{"path", "f.txt"}}; })),
        0);
}

TEST_F(HostileRaces, AstParseParsesTheFileThatWasJudged) {
    pairWithSecret(QStringLiteral("code.py"), [this](const QString& path, bool secret) {
        write(path, secret ? "token = '" + kToken.toByteArray() + "'\n" : QByteArray("plain = 1\n"));
    });
    const QStringList answers =
        race(QStringLiteral("ast_parse"), [](int) { return QJsonObject{{"path", "code.py"}}; });
    EXPECT_EQ(tokenReads(answers), 0);
    EXPECT_TRUE(std::ranges::any_of(answers, [](const QString& answer) {
        return answer.contains(u"'plain'");
    })) << "the judged file was never parsed";
}

TEST_F(HostileRaces, PdfExtractReadsTheDocumentThatWasJudged) {
    pairWithSecret(QStringLiteral("doc.pdf"), [](const QString& path, bool secret) {
        writePdf(path, secret ? QString::fromUtf8(kToken) : QStringLiteral("plain words"));
    });
    const QStringList answers =
        race(QStringLiteral("pdf_extract"), [](int) { return QJsonObject{{"path", "doc.pdf"}}; });
    EXPECT_EQ(tokenReads(answers), 0);
    EXPECT_TRUE(std::ranges::any_of(answers, [](const QString& answer) {
        return answer.contains(u"plain words");
    })) << "the judged document was never read";
}

TEST_F(HostileRaces, TheSqliteToolsReadTheDatabaseThatWasJudged) {
    pairWithSecret(QStringLiteral("data.db"), writeDatabase);
    QStringList answers =
        race(QStringLiteral("sqlite_tables"), [](int) { return QJsonObject{{"path", "data.db"}}; });
    answers += race(QStringLiteral("sqlite_schema"), [](int) { return QJsonObject{{"path", "data.db"}}; });
    answers += race(QStringLiteral("sqlite_query"), [](int) {
        return QJsonObject{{"path", "data.db"}, {"query", "SELECT name FROM sqlite_master"}};
    });
    EXPECT_EQ(tokenReads(answers), 0);
}

TEST_F(HostileRaces, TheImageReadersLoadTheImageThatWasJudged) {
    pairWithSecret(QStringLiteral("pic.png"), writeImage);
    const QStringList sizes =
        race(QStringLiteral("image_info"), [](int) { return QJsonObject{{"path", "pic.png"}}; });
    EXPECT_FALSE(std::ranges::any_of(sizes, [](const QString& answer) {
        return answer.contains(u"640 x 96");
    })) << "an image of Tolva's data folder was read";
    const QStringList texts =
        race(QStringLiteral("ocr_extract"), [](int) { return QJsonObject{{"path", "pic.png"}}; });
    EXPECT_EQ(tokenReads(texts), 0);
}

} // namespace
} // namespace tolva::hostile
