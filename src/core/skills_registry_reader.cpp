/*
 * Turns Markdown files of a skills folder into a sorted list that the settings can show. A load
 * lists the folder, reads each matching file through ConfinedFile, parses the text into a skill,
 * sorts the result and hands it to publish(), which is the one place that replaces the shared list
 * and signals a change. Parsing takes settings from the front matter first and falls back to the
 * body only when no description was found.
 */
#include "core/skills_registry_reader.h"

#include "core/code_point_order.h"
#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "os/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

namespace tolva {

namespace {

Q_LOGGING_CATEGORY(kelpoLog, "com.tolva.kelpo", QtInfoMsg)

const QString kSkillSuffix = QStringLiteral(".skill.md");
const QString kMarkdownSuffix = QStringLiteral(".md");
const QString kFence = QStringLiteral("---");

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Each break character ends a line by itself, so "a\r\nb" gives "a", "" and "b"; the parser passes
// over the extra empty lines. Empty text still gives one empty line.
QStringList linesOf(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Sets the field that one front-matter line names, if any.
void readFrontmatterLine(const QString& line, KelpoSkill& skill) {
    // Leading colons are skipped, so the key ends at the first colon after other text. Later
    // colons belong to the value: "description: a: b" gives "a: b". A line with nothing after that
    // colon leaves the field as it was.
    qsizetype start = 0;
    while (start < line.size() && line[start] == u':') {
        ++start;
    }
    const qsizetype colon = line.indexOf(u':', start);
    if (colon < 0 || colon + 1 == line.size()) {
        return;
    }
    const QString key = trimmedHorizontalSpace(QStringView(line).sliced(start, colon - start)).toLower();
    const QString value = trimmedHorizontalSpace(QStringView(line).sliced(colon + 1));
    if (key == u"name") {
        skill.name = value;
    } else if (key == u"description") {
        skill.description = value;
    } else if (key == u"author") {
        skill.author = value;
    } else if (key == u"version") {
        skill.version = value;
    } else if (key == u"keywords") {
        skill.keywords.clear();
        for (const QString& piece : value.split(u',')) {
            skill.keywords.append(trimmedHorizontalSpace(piece));
        }
    }
}

} // namespace

KelpoSkill KelpoSkill::parse(const QString& fileName, const QString& content, const QString& path) {
    KelpoSkill skill;
    // The longer suffix goes first: "deploy.skill.md" becomes "deploy", whereas removing ".md"
    // first would leave "deploy.skill".
    skill.name = QString(fileName).remove(kSkillSuffix).remove(kMarkdownSuffix);
    skill.path = path;
    skill.content = content;

    const QStringList lines = linesOf(content);
    // The description scan starts after the front matter: its lines are settings,
    // not the file's first line of prose.
    qsizetype bodyStart = 0;
    if (lines.size() > 1 && lines.first() == kFence) {
        qsizetype i = 1;
        for (; i < lines.size() && lines[i] != kFence; ++i) {
            readFrontmatterLine(lines[i], skill);
        }
        // Without a closing fence this lies past the last line, so the scan below finds nothing.
        bodyStart = i + 1;
    }

    if (skill.description.isEmpty()) {
        for (qsizetype i = bodyStart; i < lines.size(); ++i) {
            const QString& line = lines[i];
            // A heading replaces the name even when the front matter gave one, and the last
            // heading before the first prose line wins.
            if (line.startsWith(QStringLiteral("# "))) {
                skill.name = trimmedHorizontalSpace(QStringView(line).sliced(2));
            } else if (trimmedHorizontalSpace(line).isEmpty() || line.startsWith(u'#') ||
                       line.startsWith(kFence)) {
                continue;
            } else {
                skill.description = line;
                break;
            }
        }
    }
    return skill;
}

KelpoService::KelpoService(QObject* parent) : QObject(parent) {}

KelpoService& KelpoService::shared() {
    static KelpoService service;
    return service;
}

void KelpoService::loadInstalledSkills() {
    const QString folder = Paths::tolvaHome() + QStringLiteral("/skills");
    const QDir dir(folder);
    if (!dir.exists() || !QFileInfo(folder).isReadable()) {
        publish({});
        return;
    }
    const QStringList names = dir.entryList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QList<KelpoSkill> skills;
    for (const QString& name : names) {
        if (!name.endsWith(kMarkdownSuffix)) {
            continue;
        }
        const QString path = folder + u'/' + name;
        const auto content = ConfinedFile::readText(path, folder);
        if (content) {
            skills.append(KelpoSkill::parse(name, *content, path));
        }
    }
    // Skills of equal name keep the file-name order of the listing.
    std::stable_sort(skills.begin(), skills.end(),
                     [](const KelpoSkill& a, const KelpoSkill& b) { return codePointLess(a.name, b.name); });
    publish(std::move(skills));
    // Counts the member, because the local list has been moved from.
    qCInfo(kelpoLog).noquote() << QStringLiteral("Loaded %1 skills from Kelpo").arg(installedSkills_.size());
}

void KelpoService::publish(QList<KelpoSkill> skills) {
    // Compared before the move, with order and file content included; the signal follows the
    // assignment, so a slot that reads the list sees the new one.
    const bool changed = skills != installedSkills_;
    installedSkills_ = std::move(skills);
    if (changed) {
        Q_EMIT installedSkillsChanged();
    }
}

} // namespace tolva

#include "moc_skills_registry_reader.cpp"
