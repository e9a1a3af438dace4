/*
 * Collects a project's localizable strings and its hardcoded Text literals by walking the folder
 * through one shared helper, walkPruned. findAndParse stops the walk at the first String Catalog
 * and hands it to readCatalog; when that gives nothing, scanStringsFile supplies the entries
 * instead. scanForHardcodedStrings walks to the end and tests Swift sources line by line. What
 * cannot be read shrinks the result and is not reported as an error.
 */
#include "tools/exec/localization_service.h"

#include "core/code_point_order.h"
#include "core/frontmatter.h"
#include "core/graphemes.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QCollator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <functional>

namespace tolva {

namespace {

QString joined(const QString& dir, const QString& relative) {
    return dir.endsWith(u'/') ? dir + relative : dir + u'/' + relative;
}

QString lastComponent(const QString& relativePath) {
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and the whole name comes
    // back.
    return relativePath.sliced(relativePath.lastIndexOf(u'/') + 1);
}

// Visits the walk's entries until `visit` says stop; folders named in `pruned`
// are not entered. False when the folder cannot be walked.
bool walkPruned(const QString& dir, const QStringList& pruned,
                const std::function<bool(const QString& relativePath)>& visit) {
    return SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
        // The name alone decides, at any depth and before `visit` is asked, so a plain file called
        // .git is passed over too.
        if (pruned.contains(lastComponent(entry.relativePath))) {
            return SortedWalk::Step::skipContents;
        }
        return visit(entry.relativePath) ? SortedWalk::Step::descend : SortedWalk::Step::stop;
    });
}

const QStringList kPruned{QStringLiteral(".build"), QStringLiteral("node_modules"), QStringLiteral(".git")};

// en.lproj/Localizable.strings: one entry per `"key" = "value";` line, in file order.
QList<LocalizationEntry> scanStringsFile(const QString& dir) {
    const std::expected<QString, QString> text =
        TextFile::read(joined(dir, QStringLiteral("en.lproj/Localizable.strings")));
    if (!text) {
        return {};
    }
    QList<LocalizationEntry> entries;
    for (const QStringView rawLine : QStringView(*text).split(u'\n')) {
        const QString line = trimmedHorizontalSpace(rawLine);
        if (!line.startsWith(u'"')) {
            continue;
        }
        // `"ok" = "Fine";` splits into `"ok` and `Fine";`. Exactly two pieces are required, so a
        // line with other spacing around the equals sign is skipped.
        const QStringList pieces = line.split(QStringLiteral("\" = \""));
        if (pieces.size() != 2) {
            continue;
        }
        const QString key = pieces.at(0).sliced(1);
        // Drops the closing quote and semicolon: `Fine";` becomes `Fine`. Escapes inside the value
        // stay as written.
        const QString value = pieces.at(1).size() < 2 ? QString() : pieces.at(1).chopped(2);
        entries.append({key,
                        key,
                        value,
                        {{QStringLiteral("en"), value}},
                        QString(),
                        LocalizationEntry::EntryState::translated});
    }
    return entries;
}

// The entries and locales of a String Catalog; none when it cannot be used.
std::optional<std::pair<QList<LocalizationEntry>, QStringList>> readCatalog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue strings = document.object().value(u"strings");
    // A file that is not valid JSON parses to a null document, so it fails this test as well.
    if (!document.isObject() || !strings.isObject()) {
        return std::nullopt;
    }
    const QJsonValue source = document.object().value(u"sourceLanguage");
    const QString sourceLanguage = source.isString() ? source.toString() : QStringLiteral("en");
    // The source language counts as a locale even if no entry lists it, so an entry without an
    // explicit value in it ends up missing.
    QSet<QString> locales{sourceLanguage};
    QList<LocalizationEntry> entries;
    const QJsonObject members = strings.toObject();
    for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
        if (!member.value().isObject()) {
            continue;
        }
        const QJsonObject string = member.value().toObject();
        LocalizationEntry entry{.id = member.key(), .key = member.key()};
        const QJsonValue comment = string.value(u"comment");
        entry.comment = comment.isString() ? comment.toString() : QString();
        const QJsonObject localizations = string.value(u"localizations").toObject();
        for (auto localization = localizations.constBegin(); localization != localizations.constEnd();
             ++localization) {
            // The locale is noted before its value is checked: one that has no plain value, such
            // as plural variations, still counts and makes this entry missing.
            locales.insert(localization.key());
            const QJsonValue value =
                localization.value().toObject().value(u"stringUnit").toObject().value(u"value");
            if (value.isString()) {
                entry.translations.insert(localization.key(), value.toString());
            }
        }
        entry.baseValue = entry.translations.value(sourceLanguage, entry.key);
        entries.append(std::move(entry));
    }
    // Needs its own pass, because the set of locales is complete only after the last entry. Each
    // translation's locale is in that set, so comparing sizes is enough: en and de out of en, de
    // and fr is 2 < 3, hence missing.
    for (LocalizationEntry& entry : entries) {
        entry.state = entry.translations.size() < locales.size() ? LocalizationEntry::EntryState::missing
                                                                 : LocalizationEntry::EntryState::translated;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Keys that differ only in case compare equal; the stable sort leaves them in the order the
    // JSON object gave.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.key, b.key) < 0;
    });
    // A QSet has no dependable order, so the list is sorted to come out the same on each run.
    QStringList sortedLocales(locales.cbegin(), locales.cend());
    std::sort(sortedLocales.begin(), sortedLocales.end(), codePointLess);
    return std::pair(std::move(entries), std::move(sortedLocales));
}

// Digits of any script and full stops only, like "1.5".
bool isOnlyNumber(const QString& text) {
    // Goes by code point, since some scripts have digits that take two UTF-16 units. Empty text
    // would pass as a number; the caller's length test rejects it first.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (c != U'.' && !QChar::isNumber(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

LocalizationService::Catalog LocalizationService::findAndParse(const QString& dir) {
    std::optional<QString> catalogPath;
    const bool walked = walkPruned(dir, kPruned, [&](const QString& relativePath) {
        if (relativePath.endsWith(u".xcstrings")) {
            catalogPath = joined(dir, relativePath);
            // Ends the walk, so later catalogs are not tried even when this one proves unusable.
            return false;
        }
        return true;
    });
    const QStringList englishOnly{QStringLiteral("en")};
    if (!walked) {
        return {QString(), {}, englishOnly};
    }
    if (catalogPath) {
        if (auto catalog = readCatalog(*catalogPath)) {
            return {*catalogPath, std::move(catalog->first), std::move(catalog->second)};
        }
    }
    // A catalog that was found but not usable keeps its path here, although the entries come from
    // the strings file.
    return {catalogPath.value_or(QString()), scanStringsFile(dir), englishOnly};
}

QList<LocalizationService::HardcodedString> LocalizationService::scanForHardcodedStrings(const QString& dir) {
    static const QString kOpening = QStringLiteral("Text(\"");
    QList<HardcodedString> found;
    walkPruned(dir, kPruned + QStringList{QStringLiteral("Tests")}, [&](const QString& relativePath) {
        if (!relativePath.endsWith(u".swift")) {
            // Folders come through here too; true is what lets the walk enter them.
            return true;
        }
        const std::expected<QString, QString> text = TextFile::read(joined(dir, relativePath));
        if (!text) {
            return true;
        }
        const QList<QStringView> lines = QStringView(*text).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = trimmedHorizontalSpace(lines.at(i));
            const qsizetype opening = line.indexOf(kOpening);
            // Judged for the whole line: one localized call exempts a plain literal beside it.
            if (opening < 0 || line.contains(u"String(localized:") || line.contains(u"LocalizedStringKey") ||
                line.startsWith(u"//")) {
                continue;
            }
            const qsizetype start = opening + kOpening.size();
            const qsizetype end = line.indexOf(u'"', start);
            if (end < 0) {
                continue;
            }
            const QString literal = line.sliced(start, end - start);
            // Leaves out single symbols such as "+" and bare figures, which need no translation.
            if (Graphemes::count(literal) < 2 || isOnlyNumber(literal)) {
                continue;
            }
            // The id is random, so the same literal gets a new one with each scan.
            found.append({QUuid::createUuid(), relativePath, i + 1, literal});
        }
        return true;
    });
    return found;
}

} // namespace tolva
