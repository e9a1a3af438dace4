/*
 * Guesses what a user is doing from the app's names and the text at hand. The activity comes from
 * the names alone, through an ordered table of name fragments. Entities are pulled from the text
 * by a fixed series of patterns, and the project is then read off the first path-like entity, so
 * the order of the patterns also affects which project is found.
 */
#include "brain/activity_classifier.h"

#include <QRegularExpression>
#include <QSet>
#include <array>
#include <initializer_list>

namespace tolva {

namespace {

using namespace Qt::StringLiterals;

struct ActivityRow {
    QLatin1StringView activity;
    // Must be lower case: they are compared by case with a key that has been lowered. They match
    // anywhere in it, inside longer words too.
    std::initializer_list<QLatin1StringView> fragments;
};

// Earlier rows win: a key holding both "code" and "notes" is coding.
const std::array<ActivityRow, 5>& activityByAppFragment() {
    static const std::array<ActivityRow, 5> rows{{
        {"coding"_L1,
         {"code"_L1, "xcode"_L1, "iterm"_L1, "terminal"_L1, "vim"_L1, "emacs"_L1, "cursor"_L1, "sublime"_L1,
          "intellij"_L1, "pycharm"_L1, "studio"_L1, "nova"_L1, "zed"_L1}},
        {"browsing"_L1,
         {"safari"_L1, "chrome"_L1, "firefox"_L1, "arc"_L1, "brave"_L1, "edge"_L1, "opera"_L1}},
        {"writing"_L1,
         {"obsidian"_L1, "notes"_L1, "notion"_L1, "bear"_L1, "ulysses"_L1, "word"_L1, "pages"_L1, "typora"_L1,
          "craft"_L1}},
        {"comms"_L1,
         {"mail"_L1, "slack"_L1, "zoom"_L1, "teams"_L1, "discord"_L1, "messages"_L1, "telegram"_L1,
          "outlook"_L1, "spark"_L1}},
        {"design"_L1,
         {"figma"_L1, "sketch"_L1, "photoshop"_L1, "illustrator"_L1, "affinity"_L1, "pixelmator"_L1}},
    }};
    return rows;
}

struct EntityPattern {
    QRegularExpression pattern;
    // Counts matches, not distinct values: with a limit of 5, one address repeated five times
    // fills the quota and yields a single entity.
    int limit;
};

const std::array<EntityPattern, 4>& entityPatterns() {
    // Unicode classes, as \s, \w, \d and \b mean in these patterns.
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const std::array<EntityPattern, 4> patterns{{
        {QRegularExpression(uR"(https?://[^\s)>\]"']+)"_s, options), 5},
        {QRegularExpression(
             uR"(\b[\w./~-]+\.(swift|ts|tsx|js|jsx|py|go|rs|java|rb|md|json|yml|yaml|sql)\b)"_s, options),
         8},
        {QRegularExpression(uR"(\b(?:Error|Exception|Traceback|FATAL|panic|fatal error)\b)"_s, options), 3},
        {QRegularExpression(uR"(\$\s?\d[\d,]*(?:\.\d{2})?)"_s, options), 3},
    }};
    return patterns;
}

constexpr qsizetype kMaxEntities = 20;

} // namespace

QString ActivityClassifier::activityFor(const QString& appName, const QString& bundleId) {
    // The space keeps a fragment from matching across the join of the two names. "Mail" with no
    // bundle id gives "mail ", which passes the first three rows and matches in "comms".
    const QString key = (appName + u' ' + bundleId).toLower();
    for (const ActivityRow& row : activityByAppFragment()) {
        for (const QLatin1StringView fragment : row.fragments) {
            if (key.contains(fragment)) {
                return row.activity;
            }
        }
    }
    return u"other"_s;
}

QStringList ActivityClassifier::extractEntities(const QString& text) {
    QStringList entities;
    QSet<QString> seen;
    // Results are grouped by pattern, not by place in the text. A value found by two patterns is
    // kept once, at its first position.
    for (const EntityPattern& each : entityPatterns()) {
        int taken = 0;
        for (auto match = each.pattern.globalMatch(text); taken < each.limit && match.hasNext(); ++taken) {
            const QString value = match.next().captured(0);
            if (!seen.contains(value)) {
                seen.insert(value);
                entities.append(value);
            }
        }
    }
    return entities.mid(0, kMaxEntities);
}

// Takes the folder that directly holds the file: "src/app/main.py" splits into three pieces and
// gives "app". The first entity that qualifies wins, and the result is empty if none does.
QString ActivityClassifier::inferProject(const QStringList& entities) {
    for (const QString& entity : entities) {
        if (!entity.contains(u'/') || !entity.contains(u'.')) {
            continue;
        }
        // Empty parts are dropped so that a leading slash does not count as a folder: "/main.py"
        // has one piece and is passed over.
        const QStringList pieces = entity.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            return pieces.at(pieces.size() - 2);
        }
    }
    return {};
}

ActivityClassifier::Result ActivityClassifier::classify(const QString& appName, const QString& bundleId,
                                                        const QString& text) const {
    const QStringList entities = extractEntities(text);
    return Result{
        .project = inferProject(entities), .activity = activityFor(appName, bundleId), .entities = entities};
}

} // namespace tolva
