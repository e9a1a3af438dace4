#include "tools/exec/app_store_service.h"

#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

namespace tolva {

namespace {

using Category = AppStoreCheck::CheckCategory;
using Status = AppStoreCheck::CheckStatus;

QString joined(const QString& dir, const QString& relative) {
    return dir.endsWith(u'/') ? dir + relative : dir + u'/' + relative;
}

// The plain text of one XML property-list value, the reader on its start
// element; nested containers are skipped and give no text.
QString valueText(QXmlStreamReader& reader) {
    const QStringView kind = reader.name();
    if (kind == u"true" || kind == u"false") {
        const QString text = kind == u"true" ? QStringLiteral("1") : QStringLiteral("0");
        reader.skipCurrentElement();
        return text;
    }
    if (kind == u"dict" || kind == u"array") {
        reader.skipCurrentElement();
        return {};
    }
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

// The top-level dictionary of an XML property list; none when the file cannot be
// read or parsed, or its top level is not a dictionary.
std::optional<QHash<QString, QString>> readPropertyList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement() || reader.name() != u"plist" || !reader.readNextStartElement() ||
        reader.name() != u"dict") {
        return std::nullopt;
    }
    QHash<QString, QString> values;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"key") {
            return std::nullopt;
        }
        const QString key = reader.readElementText();
        if (!reader.readNextStartElement()) {
            return std::nullopt;
        }
        values.insert(key, valueText(reader));
    }
    // The rest must parse too: a broken file is not half used.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    if (reader.hasError()) {
        return std::nullopt;
    }
    return values;
}

AppStoreCheck presence(const QString& dir, const QString& id, const QString& title, Category category,
                       const QString& searched, Status missing, const QString& found, const QString& absent) {
    const bool exists = AppStoreService::findFile(dir, searched).has_value();
    return {id, title, category, exists ? Status::pass : missing, exists ? found : absent};
}

} // namespace

std::optional<QString> AppStoreService::findFile(const QString& dir, const QString& searched) {
    std::optional<QString> match;
    SortedWalk::walk(dir, [&](const SortedWalk::Entry& entry) {
        const QString name = entry.relativePath.sliced(entry.relativePath.lastIndexOf(u'/') + 1);
        if (name == u".build" || name == u"node_modules" || name == u".git" || name == u"DerivedData") {
            return SortedWalk::Step::skipContents;
        }
        if (entry.relativePath.contains(searched) || name == searched) {
            match = joined(dir, entry.relativePath);
            return SortedWalk::Step::stop;
        }
        return SortedWalk::Step::descend;
    });
    return match;
}

QList<AppStoreCheck> AppStoreService::performChecks(const QString& dir) {
    QList<AppStoreCheck> checks;
    checks.append(presence(dir, QStringLiteral("app-icon"), QStringLiteral("App Icon present"), Category::icons,
                           QStringLiteral("AppIcon.appiconset"), Status::fail,
                           QStringLiteral("Found AppIcon.appiconset"),
                           QStringLiteral("Missing AppIcon.appiconset in asset catalog")));
    checks.append(presence(dir, QStringLiteral("privacy-manifest"), QStringLiteral("Privacy manifest"),
                           Category::privacy, QStringLiteral("PrivacyInfo.xcprivacy"), Status::warning,
                           QStringLiteral("PrivacyInfo.xcprivacy found"),
                           QStringLiteral("No PrivacyInfo.xcprivacy — required for apps using certain APIs")));

    const std::optional<QString> plistPath = findFile(dir, QStringLiteral("Info.plist"));
    const std::optional<QHash<QString, QString>> plist =
        plistPath ? readPropertyList(*plistPath) : std::optional<QHash<QString, QString>>();
    if (plist) {
        const bool named = plist->contains(QStringLiteral("CFBundleDisplayName")) ||
                           plist->contains(QStringLiteral("CFBundleName"));
        checks.append({QStringLiteral("bundle-name"), QStringLiteral("Bundle display name"), Category::infoPlist,
                       named ? Status::pass : Status::fail,
                       named ? QStringLiteral("Bundle name configured")
                             : QStringLiteral("Missing CFBundleDisplayName or CFBundleName")});
        const auto keyed = [&](const QString& id, const QString& title, const QString& key, const QString& label) {
            const auto value = plist->constFind(key);
            const bool present = value != plist->constEnd();
            return AppStoreCheck{id, title, Category::infoPlist, present ? Status::pass : Status::fail,
                                 present ? label + *value : QStringLiteral("Missing ") + key};
        };
        checks.append(keyed(QStringLiteral("version"), QStringLiteral("Version number"),
                            QStringLiteral("CFBundleShortVersionString"), QStringLiteral("Version: ")));
        checks.append(keyed(QStringLiteral("build"), QStringLiteral("Build number"), QStringLiteral("CFBundleVersion"),
                            QStringLiteral("Build: ")));
    } else {
        checks.append({QStringLiteral("info-plist"), QStringLiteral("Info.plist"), Category::infoPlist,
                       Status::warning, QStringLiteral("Could not find or parse Info.plist")});
    }

    checks.append(presence(dir, QStringLiteral("entitlements"), QStringLiteral("Entitlements file"),
                           Category::entitlements, QStringLiteral(".entitlements"), Status::warning,
                           QStringLiteral("Entitlements file found"),
                           QStringLiteral("No .entitlements file — may be needed for capabilities")));

    if (const std::expected<QString, QString> manifest = TextFile::read(joined(dir, QStringLiteral("Package.swift")))) {
        const bool targets = manifest->contains(u".macOS(") || manifest->contains(u".iOS(");
        checks.append({QStringLiteral("deployment"), QStringLiteral("Deployment target"), Category::deployment,
                       targets ? Status::pass : Status::warning,
                       targets ? QStringLiteral("Platform deployment targets configured")
                               : QStringLiteral("Could not verify deployment targets")});
    }
    return checks;
}

} // namespace tolva
