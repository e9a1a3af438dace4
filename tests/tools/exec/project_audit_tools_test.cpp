/*
 * Runs the project audit tools on small projects written into a harness folder and compares the
 * resulting text, often to the last character. Calls through the registered tools check wording,
 * limits and totals, while direct calls to the scanning services check what is found and in which
 * order. The helpers messages() and outcomes() flatten service results into short strings, so that
 * whole lists can be compared at once. Files have to be written before the tool or service runs,
 * and separate Audits objects stand for separate projects.
 */
#include "support/fake_program.h"
#include "tools/exec/project_audit_tools.h"
#include "tools/exec/tool_harness.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::ToolHarness;

// Registers the audit tools with the harness's routes and runner on construction, so a test needs
// just the object. A registration that returns anything but an empty result fails the test that
// built it.
class Audits : public ToolHarness {
public:
    Audits() { EXPECT_TRUE(registerProjectAuditTools(routes(), runner()).isEmpty()); }
};

const char* const kAuditTools[] = {"accessibility_audit", "localization_audit", "spm_resolve",
                                   "app_store_checklist"};

TEST(ProjectAudits, ReadTheGivenFolderOrTheWorkingDirectoryAndNeedOne) {
    const Audits tools;
    // An empty manifest is enough for spm_resolve to accept App. The root itself gets none, so the
    // last call in this test ends in the missing-manifest error.
    tools.write(QStringLiteral("App/Package.swift"), "");
    for (const char* tool : kAuditTools) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(tools.callIn(QString(), QString::fromLatin1(tool), {}),
                  QStringLiteral("Error: no directory specified and no working directory set"));
        EXPECT_FALSE(tools.call(QString::fromLatin1(tool), {{"directory", "App"}}).startsWith(u"Error: "));
    }
    EXPECT_EQ(tools.call(QStringLiteral("spm_resolve"), {{"action", "resolve"}}),
              QStringLiteral("Error: No Package.swift found in ") + tools.root());
}

// ---- accessibility ----

QList<AccessibilityIssue> scanned(const Audits& tools, const QByteArray& source) {
    // The path is fixed, so a second call on the same harness replaces the earlier source.
    // Reported line numbers count from 1 in this file.
    tools.write(QStringLiteral("Sources/View.swift"), source);
    return AccessibilityAuditService::scanSwiftFiles(tools.root());
}

QStringList messages(const QList<AccessibilityIssue>& issues) {
    QStringList lines;
    for (const AccessibilityIssue& issue : issues) {
        lines.append(QStringLiteral("%1 %2").arg(issue.line).arg(issue.message));
    }
    return lines;
}

TEST(AccessibilityAudit, AppliesItsLineRulesFromTheSwiftUIImportOn) {
    struct Row {
        const char* name;
        QByteArray source;
        QStringList issues;
    };
    const QString image = QStringLiteral("Image missing accessibility label");
    const QString button = QStringLiteral("Button may lack accessible label");
    const QString font = QStringLiteral("Hardcoded font size — won't scale with Dynamic Type");
    const Row rows[] = {
        {"before the import", "Image(\"a\")\nimport SwiftUI\nImage(\"b\")\n", {"3 " + image}},
        {"no import", "Image(\"a\")\n", {}},
        {"a label within four lines", "import SwiftUI\nImage(\"a\")\n\n\n\n.accessibilityLabel(\"A\")\n", {}},
        {"a label on the fifth line",
         "import SwiftUI\nImage(\"a\")\n\n\n\n\n.accessibilityLabel(\"A\")\n",
         {"2 " + image}},
        {"decorative or hidden",
         "import SwiftUI\nImage(decorative: \"a\")\nImage(\"b\").accessibilityHidden(true)\n",
         {}},
        {"a titled button", "import SwiftUI\nButton(\"Save\") {\n}\n", {}},
        {"an unlabelled action",
         "import SwiftUI\nButton(action: save) {\n  Image(systemName: \"x\")\n}\n",
         {"2 " + button, "3 " + image}},
        {"frames",
         "import SwiftUI\nx.frame(width: 30, height: 30)\nx.frame(width: 44)\nx.frame(height: 20)\n"
         "x.frame(width: size)\nx.frame(width:0)\n",
         {"2 Touch target may be too small (30pt)", "6 Touch target may be too small (0pt)"}},
        {"fonts",
         "import SwiftUI\n.font(.system(size: 12))\n.font(.system(size: Typography.body))\n",
         {"2 " + font}},
        {"three rules on one line",
         "import SwiftUI\nImage(\"a\").frame(width: 20).font(.system(size: 9))\n",
         {"2 " + image, "2 Touch target may be too small (20pt)", "2 " + font}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Audits tools;
        EXPECT_EQ(messages(scanned(tools, row.source)), row.issues);
    }
}

TEST(AccessibilityAudit, ReportsThirtyIssuesAndCountsTheRest) {
    const Audits tools;
    QByteArray many = "import SwiftUI\n";
    // These 29 font suggestions plus the Image and the Button in Two.swift make 31 issues, one
    // more than the report prints.
    for (int i = 0; i < 29; ++i) {
        many += ".font(.system(size: 12))\n";
    }
    tools.write(QStringLiteral("Sources/Many.swift"), many);
    tools.write(QStringLiteral("Sources/Two.swift"), "import SwiftUI\nImage(\"a\")\nButton(action: go) {}\n");
    // Not entered: Tests folders anywhere, build products and dependencies.
    tools.write(QStringLiteral("Sources/Tests/Skipped.swift"), "import SwiftUI\nImage(\"a\")\n");
    tools.write(QStringLiteral("node_modules/x/Skipped.swift"), "import SwiftUI\nImage(\"a\")\n");
    // Plain.swift and Tests.swift raise no issue but count as scanned, which makes four files with
    // Many and Two. Tests.swift also shows that skipping goes by folder name, not by file name.
    tools.write(QStringLiteral("Sources/Plain.swift"), "let x = 1\n");
    tools.write(QStringLiteral("Sources/Tests.swift"), "import SwiftUI\n");

    const QString report = tools.call(QStringLiteral("accessibility_audit"), {});
    EXPECT_TRUE(report.startsWith(
        QStringLiteral("Accessibility Audit Results:\nFiles scanned: 4, Files with issues: 2\n"
                       "Critical: 1, Warnings: 1, Suggestions: 29\n\n"
                       "[SUGGESTION] Sources/Many.swift:2 — Hardcoded font size — won't "
                       "scale with Dynamic Type\n  Fix: Consider using .font(.body) or "
                       "scaled typography tokens\n\n")))
        << report.toStdString();
    // The totals cover all 31 issues while the list stops at 30. Many.swift comes before
    // Two.swift, so the Image is the thirtieth entry and the Button warning is the one left to the
    // closing count.
    EXPECT_EQ(report.count(QStringLiteral("  Fix: ")), 30);
    EXPECT_TRUE(
        report.endsWith(QStringLiteral("[CRITICAL] Sources/Two.swift:2 — Image missing accessibility label\n"
                                       "  Fix: Add .accessibilityLabel(\"description\") or use "
                                       "Image(decorative:)\n\n... and 1 more issues\n")))
        << report.right(300).toStdString();
    EXPECT_EQ(AccessibilityAuditService::countSwiftFiles(tools.path(QStringLiteral("missing"))), 0);
}

// ---- localization ----

TEST(LocalizationAudit, ListsTwentyHardcodedStringsAndFifteenUntranslatedKeys) {
    const Audits tools;
    QByteArray view = "import SwiftUI\n";
    for (int i = 1; i <= 25; ++i) {
        view += "Text(\"Label " + QByteArray::number(i) + "\")\n";
    }
    tools.write(QStringLiteral("App/View.swift"), view);
    // A catalog with two locales, 17 keys translated into English only.
    QJsonObject strings;
    for (int i = 1; i <= 17; ++i) {
        // Two padded digits make text order agree with number order; without them key10 would sort
        // before key2.
        const QString key = QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0'));
        strings.insert(
            key, QJsonObject{
                     {"localizations",
                      QJsonObject{{"en", QJsonObject{{"stringUnit", QJsonObject{{"value", key + "!"}}}}}}}});
    }
    // The one entry translated into both locales. It brings in de, which leaves the other 17 keys
    // untranslated, and it counts as the eighteenth entry without being listed among them.
    strings.insert(
        QStringLiteral("zdone"),
        QJsonObject{{"localizations",
                     QJsonObject{{"en", QJsonObject{{"stringUnit", QJsonObject{{"value", "Done"}}}}},
                                 {"de", QJsonObject{{"stringUnit", QJsonObject{{"value", "Fertig"}}}}}}}});
    tools.write(QStringLiteral("App/Localizable.xcstrings"),
                QJsonDocument(QJsonObject{{"sourceLanguage", "en"}, {"strings", strings}}).toJson());

    const QString report = tools.call(QStringLiteral("localization_audit"), {});
    QString expected =
        QStringLiteral("Localization Audit Results:\nCatalog: %1\nLocales: de, en\nEntries: 18\n"
                       "Hardcoded strings found: 25\n\nHardcoded Strings:\n")
            .arg(tools.path(QStringLiteral("App/Localizable.xcstrings")));
    for (int i = 1; i <= 20; ++i) {
        expected += QStringLiteral("  App/View.swift:%1 → \"Label %2\"\n").arg(i + 1).arg(i);
    }
    // The literals left out are announced in a line of their own. The key list stops after 15
    // without such a line, so the 17 in its heading carries the total.
    expected += QStringLiteral("  ... and 5 more\n\nUntranslated Keys (17):\n");
    for (int i = 1; i <= 15; ++i) {
        expected += QStringLiteral("  key%1 → \"key%1!\"\n").arg(i, 2, 10, QLatin1Char('0'));
    }
    EXPECT_EQ(report, expected);
}

TEST(LocalizationAudit, AnEmptyProjectHasNoCatalogAndEnglishAlone) {
    const Audits tools;
    EXPECT_EQ(tools.call(QStringLiteral("localization_audit"), {}),
              QStringLiteral("Localization Audit Results:\nCatalog: None found\nLocales: en\nEntries: 0\n"
                             "Hardcoded strings found: 0\n\n"));
}

TEST(LocalizationService, FindsOnlyLiteralsThatBypassLocalization) {
    const Audits tools;
    tools.write(QStringLiteral("Sources/A.swift"), "Text(\"OK\")\n"
                                                   "Text(\"1.5\")\nText(\"7\")\nText(\"x\")\n"
                                                   "Text(\"Save\", tableName: LocalizedStringKey(\"a\"))\n"
                                                   "Text(String(localized: \"b\")) + Text(\"Hi\")\n"
                                                   "  // Text(\"Commented\")\n"
                                                   "Text(\"Shown\") // Text(\"later\")\n"
                                                   "Text(\"Say \\\"hi\\\"\")\n"
                                                   "Text(\"Unclosed\n");
    // A folder named Tests is skipped, yet AppTests, which merely ends in that word, is read.
    tools.write(QStringLiteral("Tests/B.swift"), "Text(\"Skipped\")\n");
    tools.write(QStringLiteral("AppTests/C.swift"), "Text(\"Kept\")\n");
    QStringList found;
    for (const auto& literal : LocalizationService::scanForHardcodedStrings(tools.root())) {
        found.append(QStringLiteral("%1:%2 %3").arg(literal.file).arg(literal.line).arg(literal.text));
    }
    EXPECT_EQ(found, (QStringList{"AppTests/C.swift:1 Kept", "Sources/A.swift:1 OK",
                                  "Sources/A.swift:8 Shown", "Sources/A.swift:9 Say \\"}));
}

TEST(LocalizationService, ReadsTheCatalogOrFallsBackToTheEnglishStringsFile) {
    const Audits tools;
    tools.write(QStringLiteral("en.lproj/Localizable.strings"), "\"greeting\" = \"Hello\";\n"
                                                                "\"tight\"=\"No\";\n"
                                                                "  \"commented\" = \"Yes\"; // note\n");
    // No catalog exists yet, so the entries come from the strings file. The line without spaces
    // around its equals sign is not read, which leaves two of three.
    LocalizationService::Catalog fallback = LocalizationService::findAndParse(tools.root());
    EXPECT_EQ(fallback.catalogPath, QString());
    EXPECT_EQ(fallback.locales, QStringList{QStringLiteral("en")});
    ASSERT_EQ(fallback.entries.size(), 2);
    EXPECT_EQ(fallback.entries.at(0).baseValue, QStringLiteral("Hello"));
    EXPECT_EQ(fallback.entries.at(1).key, QStringLiteral("commented"));
    // The value is the rest of the line after its opening quote, less the last two characters. For
    // the greeting those are the closing quote and semicolon; here they are the end of the word
    // note.
    EXPECT_EQ(fallback.entries.at(1).baseValue, QStringLiteral("Yes\"; // no"));

    // A broken catalog keeps its path and falls back; one inside node_modules is never chosen.
    tools.write(QStringLiteral("node_modules/pkg/Other.xcstrings"), "{\"strings\": {\"x\": {}}}");
    tools.write(QStringLiteral("Resources/Broken.xcstrings"), "{ not json");
    fallback = LocalizationService::findAndParse(tools.root());
    EXPECT_EQ(fallback.catalogPath, tools.path(QStringLiteral("Resources/Broken.xcstrings")));
    // The path names the unreadable catalog, but both entries still come from the strings file.
    EXPECT_EQ(fallback.entries.size(), 2);

    tools.write(
        QStringLiteral("Resources/Broken.xcstrings"),
        R"({"strings": {"beta": {}, "alpha": {"comment": "c"}, "Alpha": {"localizations": {"fr": {"variations": {}}}}}})");
    const LocalizationService::Catalog catalog = LocalizationService::findAndParse(tools.root());
    QStringList keys;
    for (const LocalizationEntry& entry : catalog.entries) {
        keys.append(entry.key);
        // No plain value anywhere: every key lacks a locale, and shows itself.
        EXPECT_EQ(entry.state, LocalizationEntry::EntryState::missing);
        EXPECT_EQ(entry.baseValue, entry.key);
    }
    EXPECT_EQ(keys, (QStringList{"Alpha", "alpha", "beta"}));
    // en is listed though this catalog names neither a source language nor any English text; fr
    // counts even though its entry holds nothing but variations.
    EXPECT_EQ(catalog.locales, (QStringList{"en", "fr"}));
}

// ---- Swift packages ----

const QByteArray kManifest =
    "// swift-tools-version:5.9\n"
    "let package = Package(name: \"Demo\", platforms: [.iOS(.v17)],\n"
    "  dependencies: [\n"
    "    .package(url: \"https://example.com/a/net-kit.git\", from: \"1.2.0\"),\n"
    "    .package(url: \"https://example.com/b/NetKit.git\", exact: \"3.0.0\"),\n"
    "    .package(url: \"https://example.com/c/kit.gitlib.git\", .upToNextMajor(from: \"2.0.0\")),\n"
    "    .package(path: \"../Local\"),\n"
    "    .package(\n      url: \"https://example.com/d/split.git\", from: \"1.0.0\"),\n"
    "  ],\n"
    "  targets: [\n"
    "    .testTarget(name: \"AppTests\"),\n"
    "    .target(name: \"App\", dependencies: [.target(name: \"Core\")]),\n"
    "    .target(name: \"Core\"),\n"
    "    .executableTarget(name: kToolName),\n"
    "    .macro(name: \"Macros\"),\n"
    "  ]\n"
    ")\n"
    "let kToolName = \"tool\"\n";

TEST(SPMService, ReadsOneLineDeclarationsWithTheirPinsAndTargetsByKind) {
    const Audits tools;
    tools.write(QStringLiteral("Package.swift"), kManifest);
    // Two pin layouts in one file, and both are read: top-level pins named by identity, and pins
    // inside object named by package.
    tools.write(QStringLiteral("Package.resolved"),
                R"({"pins": [{"identity": "net-kit", "state": {"version": "1.3.0"}},
                            {"identity": "kitlib", "state": {"branch": "main"}}],
                   "object": {"pins": [{"package": "NetKit", "state": {"version": "3.0.0"}}]}})");
    QStringList dependencies;
    for (const SPMDependency& dependency : SPMService::parseDependencies(tools.root())) {
        dependencies.append(dependency.name + u' ' + dependency.version + u' ' +
                            dependency.resolvedVersion.value_or(QStringLiteral("-")));
    }
    // The path dependency and the one split over two lines are not listed. The exact requirement
    // shows as unspecified, though its resolved version is found. Removing .git wherever it occurs
    // turns kit.gitlib.git into kitlib, whose pin has a branch but no version, hence the dash.
    EXPECT_EQ(dependencies,
              (QStringList{"net-kit 1.2.0 1.3.0", "NetKit unspecified 3.0.0", "kitlib 2.0.0 -"}));
    QStringList targets;
    // Targets come grouped by kind, not in manifest order, so AppTests follows the regular ones.
    // Core appears twice because the dependency entry inside App has the same form as a
    // declaration.
    for (const SPMTarget& target : SPMService::parseTargets(tools.root())) {
        targets.append(SPMTarget::rawValue(target.type) + u' ' + target.name);
    }
    // A name given by a constant takes the next quoted text, whatever it belongs to.
    EXPECT_EQ(targets, (QStringList{"regular App", "regular Core", "regular Core", "test AppTests",
                                    "executable Macros"}));
}

TEST(SPMResolve, ReportsTheStatusForAnyOtherActionAndRunsResolveAndUpdate) {
    const Audits tools;
    tools.write(QStringLiteral("Package.swift"), kManifest);
    tools.write(QStringLiteral("Package.resolved"),
                R"({"pins": [{"identity": "net-kit", "state": {"version": "1.3.0"}}]})");
    // The fake swift answers --version with two lines, of which the status shows just "Swift
    // version 5.9.2", without the vendor prefix or the bracketed part. Other calls echo their
    // second argument and write to both output streams.
    FakeProgram swift(
        QStringLiteral("swift"),
        QStringLiteral("[ \"$1\" = --version ] && { echo 'Vendor Swift version 5.9.2 (swiftlang-5.9.2)'; "
                       "echo 'Target: x86_64'; exit 0; }\necho \"fetching $2\"; echo 'warn' >&2"));
    // Only net-kit has a pin here, so the other two dependencies show no arrow with a resolved
    // version.
    const QString status = QStringLiteral(
        "Swift Package Manager Status:\nSwift version 5.9.2\n\nDependencies (3):\n"
        "  net-kit ≥1.2.0 → v1.3.0\n    https://example.com/a/net-kit.git\n"
        "  NetKit ≥unspecified\n    https://example.com/b/NetKit.git\n"
        "  kitlib ≥2.0.0\n    https://example.com/c/kit.gitlib.git\n"
        "\nTargets (5):\n  [regular] App\n  [regular] Core\n  [regular] Core\n  [test] AppTests\n"
        "  [executable] Macros\n");
    EXPECT_EQ(tools.call(QStringLiteral("spm_resolve"), {}), status);
    EXPECT_EQ(tools.call(QStringLiteral("spm_resolve"), {{"action", "foo"}}), status);

    EXPECT_EQ(tools.call(QStringLiteral("spm_resolve"), {{"action", "update"}}),
              QStringLiteral("fetching update\n\nSTDERR:\nwarn\n"));
    // The last invocation is the one to inspect, because the status calls above ran swift for its
    // version.
    EXPECT_EQ(swift.invocations().constLast().arguments, (QStringList{"package", "update"}));
    EXPECT_EQ(swift.invocations().constLast().workingDirectory, tools.root());
}

// ---- App Store readiness ----

QStringList outcomes(const QList<AppStoreCheck>& checks) {
    QStringList lines;
    for (const AppStoreCheck& check : checks) {
        // The status is left out, so tests using this compare which checks reported, in what order
        // and with what detail, but not whether they passed.
        lines.append(check.id + QStringLiteral(": ") + check.detail);
    }
    return lines;
}

// The version is a build-setting reference and the build number an integer rather than a string.
// The checks are expected to show the reference unexpanded and the number as the text 42, with the
// nested dictionary leaving the keys around it readable.
const QByteArray kInfoPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                              "<plist version=\"1.0\"><dict>\n"
                              "  <key>CFBundleName</key><string>Demo</string>\n"
                              "  <key>CFBundleShortVersionString</key><string>$(MARKETING_VERSION)</string>\n"
                              "  <key>CFBundleVersion</key><integer>42</integer>\n"
                              "  <key>UIScenes</key><dict><key>x</key><true/></dict>\n"
                              "</dict></plist>\n";

TEST(AppStoreService, ChecksTheProjectsFilesInAFixedOrder) {
    const Audits empty;
    EXPECT_EQ(
        outcomes(AppStoreService::performChecks(empty.root())),
        (QStringList{"app-icon: Missing AppIcon.appiconset in asset catalog",
                     "privacy-manifest: No PrivacyInfo.xcprivacy — required for apps using certain APIs",
                     "info-plist: Could not find or parse Info.plist",
                     "entitlements: No .entitlements file — may be needed for capabilities"}));

    const Audits ready;
    ready.write(QStringLiteral("App/Assets.xcassets/AppIcon.appiconset/Contents.json"), "{}");
    ready.write(QStringLiteral("App/PrivacyInfo.xcprivacy"), "");
    ready.write(QStringLiteral("App/Info.plist"), kInfoPlist);
    ready.write(QStringLiteral("App/App.entitlements"), "");
    ready.write(QStringLiteral("Package.swift"), ".iOS(.v17)");
    // A readable plist replaces the single info-plist line with three, for name, version and
    // build. The bare text .iOS(.v17) is enough for the deployment check, though it is no complete
    // manifest.
    EXPECT_EQ(
        outcomes(AppStoreService::performChecks(ready.root())),
        (QStringList{"app-icon: Found AppIcon.appiconset", "privacy-manifest: PrivacyInfo.xcprivacy found",
                     "bundle-name: Bundle name configured", "version: Version: $(MARKETING_VERSION)",
                     "build: Build: 42", "entitlements: Entitlements file found",
                     "deployment: Platform deployment targets configured"}));

    const Audits hidden;
    // DerivedData is not searched, so this icon set stays unseen. The plist below is well formed
    // but has an array at its root, which counts as not parsed. Package.swift exists, unlike in
    // the empty project, so a deployment line appears, but it finds no platforms to confirm.
    hidden.write(QStringLiteral("DerivedData/AppIcon.appiconset/Contents.json"), "{}");
    hidden.write(QStringLiteral("Info.plist"), "<plist version=\"1.0\"><array/></plist>");
    hidden.write(QStringLiteral("Package.swift"), "// no platforms");
    EXPECT_EQ(
        outcomes(AppStoreService::performChecks(hidden.root())),
        (QStringList{"app-icon: Missing AppIcon.appiconset in asset catalog",
                     "privacy-manifest: No PrivacyInfo.xcprivacy — required for apps using certain APIs",
                     "info-plist: Could not find or parse Info.plist",
                     "entitlements: No .entitlements file — may be needed for capabilities",
                     "deployment: Could not verify deployment targets"}));
}

TEST(AppStoreChecklist, CountsAndMarksEachStatus) {
    using Status = AppStoreCheck::CheckStatus;
    // Hand-made checks cover pass, fail, warning and notChecked in one report. The last is printed
    // with a dash but enters none of the three totals.
    const QList<AppStoreCheck> checks{
        {"a", "Passed", AppStoreCheck::CheckCategory::icons, Status::pass, "fine"},
        {"b", "Failed", AppStoreCheck::CheckCategory::privacy, Status::fail, "broken"},
        {"c", "Warned", AppStoreCheck::CheckCategory::deployment, Status::warning, "maybe"},
        {"d", "Skipped", AppStoreCheck::CheckCategory::localization, Status::notChecked, "not looked at"},
    };
    EXPECT_EQ(
        AuditReport::appStore(checks),
        QStringLiteral(
            "App Store Submission Checklist:\n\nResults: 1 passed, 1 failed, 1 warnings\n\n"
            "✓ Passed\n  fine\n\n✗ Failed\n  broken\n\n⚠ Warned\n  maybe\n\n– Skipped\n  not looked at\n\n"));
    const Audits tools;
    // An empty project yields the same four checks as the service test above: the missing icon is
    // the failure, and the other three are warnings.
    EXPECT_TRUE(tools.call(QStringLiteral("app_store_checklist"), {})
                    .startsWith(QStringLiteral(
                        "App Store Submission Checklist:\n\nResults: 0 passed, 1 failed, 3 warnings\n\n"
                        "✗ App Icon present\n  Missing AppIcon.appiconset in asset catalog\n\n")));
}

} // namespace
} // namespace tolva
