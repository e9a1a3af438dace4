#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tolva {

// A skill installed from the shared skills registry: one Markdown file lying
// directly in ~/.tolva/skills, named "*.md" or "*.skill.md", optionally opened by a
// front matter with name, description, keywords, author and version.
struct KelpoSkill {
    QString name;
    QString description;
    QStringList keywords;
    QString author;
    // As written; not a number.
    QString version;
    // The file's absolute path; its identity in lists.
    QString path;
    // The whole file, unchanged.
    QString content;

    bool operator==(const KelpoSkill&) const = default;

    // Always gives a skill: a file without front matter still has a name (from the
    // file name or its first "# " heading) and a description (its first line of text).
    static KelpoSkill parse(const QString& fileName, const QString& content, const QString& path);
};

// Reads the registry skill files for the settings. It only reads: nothing is
// downloaded, installed or changed, and these skills never enter a prompt. A file
// that resolves outside the skills folder, or is larger than
// ConfinedFile::kMaxTextBytes, is left out like an unreadable one.
class KelpoService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<KelpoSkill> installedSkills READ installedSkills NOTIFY installedSkillsChanged)
public:
    explicit KelpoService(QObject* parent = nullptr);

    static KelpoService& shared();

    // Sorted by name, case-sensitively; empty until the first load.
    const QList<KelpoSkill>& installedSkills() const { return installedSkills_; }

    // Reads the folder afresh and replaces the list whole.
    void loadInstalledSkills();

Q_SIGNALS:
    void installedSkillsChanged();

private:
    void publish(QList<KelpoSkill> skills);

    QList<KelpoSkill> installedSkills_;
};

} // namespace tolva

Q_DECLARE_METATYPE(tolva::KelpoSkill)
