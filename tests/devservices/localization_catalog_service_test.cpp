// The localization panel's service: which catalog a project's folder gives, and
// which of two overlapping loads is shown.

#include "devservices/localization_catalog_service.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tolva {
namespace {

using test::waitUntil;

using test::writeFile;

const QByteArray kTwoLocales = R"({"sourceLanguage": "en", "strings": {
  "beta": {"localizations": {"en": {"stringUnit": {"value": "B"}}}},
  "alpha": {"localizations": {"de": {"stringUnit": {"value": "a-de"}}, "en": {"stringUnit": {"value": "a"}}}},
  "Alpha": {"localizations": {"de": {"stringUnit": {"value": "A-de"}}, "en": {"stringUnit": {"value": "A"}}}}}})";

QStringList keysOf(const QList<LocalizationEntry>& entries) {
    QStringList keys;
    for (const LocalizationEntry& entry : entries) {
        keys.append(entry.key);
    }
    return keys;
}

TEST(LocalizationCatalogService, LoadsTheCatalogOfTheFolderOnceAndLeavesTheLocaleAsChosen) {
    QTemporaryDir dir;
    // Pruned folders are never chosen; Tests is, for catalogs.
    writeFile(dir.filePath(u"A/node_modules/x/Pruned.xcstrings"_qs), R"({"strings": {"pruned": {}}})");
    writeFile(dir.filePath(u"A/.build/Pruned.xcstrings"_qs), R"({"strings": {"pruned": {}}})");
    writeFile(dir.filePath(u"B/Tests/Localizable.xcstrings"_qs), kTwoLocales);
    writeFile(dir.filePath(u"Sources/View.swift"_qs), "Text(\"Hello there\")\nText(\"42\")\n");

    LocalizationCatalogService service;
    service.setSelectedLocale(u"fr"_qs);
    QSignalSpy loading(&service, &LocalizationCatalogService::isLoadingChanged);
    service.setDirectory({});
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(loading.count(), 0);

    service.setDirectory(dir.path());
    EXPECT_TRUE(service.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.catalogPath(), dir.filePath(u"B/Tests/Localizable.xcstrings"_qs));
    EXPECT_EQ(keysOf(service.entries()), (QStringList{u"Alpha"_qs, u"alpha"_qs, u"beta"_qs}));
    EXPECT_EQ(service.entries().at(0).state, LocalizationEntry::EntryState::translated);
    EXPECT_EQ(service.entries().at(2).state, LocalizationEntry::EntryState::missing);
    EXPECT_EQ(service.locales(), (QStringList{u"de"_qs, u"en"_qs}));
    ASSERT_EQ(service.hardcodedStrings().size(), 1);
    EXPECT_EQ(service.hardcodedStrings().at(0).file, u"Sources/View.swift"_qs);
    EXPECT_EQ(service.hardcodedStrings().at(0).text, u"Hello there"_qs);
    EXPECT_EQ(service.selectedLocale(), u"fr"_qs);

    service.addEntry(u"new"_qs, u"New"_qs);
    EXPECT_EQ(service.entries().last().state, LocalizationEntry::EntryState::missing);
    service.setDirectory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.entries().size(), 3);
}

TEST(LocalizationCatalogService, AUtf16StringsFileGivesNoEntries) {
    QTemporaryDir dir;
    QByteArray utf16("\xFF\xFE");
    const QString line = u"\"key\" = \"value\";\n"_qs;
    utf16.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    writeFile(dir.filePath(u"en.lproj/Localizable.strings"_qs), utf16);
    const LocalizationCatalogService::Load load = LocalizationCatalogService::scan(dir.path());
    EXPECT_TRUE(load.catalog.entries.isEmpty());
    EXPECT_EQ(load.catalog.locales, QStringList{u"en"_qs});
}

// Load A is held on its worker until load B has published.
TEST(LocalizationCatalogService, TheLoadStartedLastIsShownWhenAnEarlierOneEndsAfterIt) {
    std::mutex mutex;
    std::condition_variable released;
    bool releaseA = false;
    auto loader = [&](const QString& dir) {
        LocalizationCatalogService::Load load;
        load.catalog.catalogPath = dir + u"/Cat.xcstrings"_qs;
        if (dir == u"/A"_qs) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return releaseA; });
        }
        return load;
    };
    LocalizationCatalogService service(loader, nullptr);
    service.setDirectory(u"/A"_qs);
    service.setDirectory(u"/B"_qs);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.catalogPath(), u"/B/Cat.xcstrings"_qs);
    {
        std::lock_guard lock(mutex);
        releaseA = true;
    }
    released.notify_all();
    QThreadPool::globalInstance()->waitForDone();
    // Let A's result reach the GUI thread, where it must be dropped.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(service.catalogPath(), u"/B/Cat.xcstrings"_qs);
    EXPECT_FALSE(service.isLoading());
}

} // namespace
} // namespace tolva
