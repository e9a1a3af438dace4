/*
 * Searches a project's Swift sources and its Package.swift for words that hint at data collection,
 * tracking and known SDKs, and turns the finds into a privacy manifest that can be written as
 * JSON. analyze() does the work on constant tables: one automaton made from both word tables
 * passes over a file once, and scanText() maps the places back to table rows. analyzeProject()
 * runs it on a worker, relays progress to its own thread and publishes under a generation number,
 * so an older run cannot change the object. A find is a text match and no proof of use.
 */
#include "devservices/privacy_manifest.h"

#include "core/json_text_writer.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tolva {

namespace {

using Category = DataCategory;
using Type = PrivacyAnalysisResult::AnalysisType;
using Severity = PrivacyAnalysisResult::Severity;

// Where an analysis stands: the file scan takes its files from kScanStart
// over kScanShare; then the text scans and the package manifest are done.
constexpr double kScanStart = 0.3;
// The steps have to rise: kScanStart plus kScanShare may not pass kTextScansDone, nor that
// kPackageManifestRead, or the progress would run backwards. publishProgress() takes whatever
// differs from the last value and does not check the direction.
constexpr double kScanShare = 0.1;
constexpr double kTextScansDone = 0.6;
constexpr double kPackageManifestRead = 0.9;

// The words have to be ASCII. Another character folds to 0, a unit the search does not follow, so
// its word would not be found.
struct CategoryWords {
    Category category;
    std::vector<const char*> words;
};

// Words match as substrings in any case, so "view" is also found inside "UIViewController". A word
// may stand in two rows: one "searchHistory" in a file gives a find for browsing and another for
// searchHistory.
const std::vector<CategoryWords>& dataCollectionWords() {
    static const std::vector<CategoryWords> table = {
        {Category::contactInfo,
         {"CNContactStore", "ABAddressBookRef", "Contacts.framework", "email", "phone", "address",
          "fullName"}},
        {Category::health,
         {"HealthKit", "HKHealthStore", "clinicalHealthRecords", "workout", "heartRate", "stepCount",
          "sleepAnalysis"}},
        {Category::financial,
         {"PassKit", "PKPaymentAuthorizationController", "SKPaymentQueue", "creditCard", "bankAccount",
          "transaction"}},
        {Category::location,
         {"CLLocationManager", "CoreLocation", "latitude", "longitude", "significantLocationChanges",
          "geofence"}},
        {Category::sensitive,
         {"photoLibrary", "camera", "microphone", "faceID", "touchID", "biometric", "reminder", "calendar"}},
        {Category::contacts, {"social", "friends", "followers", "profile", "userID"}},
        {Category::userContent,
         {"userGenerated", "photos", "videos", "audio", "files", "documents", "messages", "comments"}},
        {Category::browsing,
         {"SafariServices", "SFSafariViewController", "webkit", "cookies", "browsingHistory",
          "searchHistory"}},
        {Category::searchHistory, {"searchQuery", "searchTerm", "autocomplete", "searchHistory"}},
        {Category::productInteraction,
         {"purchase", "view", "click", "addToCart", "wishlist", "productView", "categoryView"}},
        {Category::advertisingData,
         {"IDFA", "advertisingIdentifier", "deviceIdentifier", "personalizedAds", "targetedAds"}},
        {Category::other, {"analytics", "crashlytics", "metrics", "performance", "diagnostics", "feedback"}},
    };
    return table;
}

// Analytics, advertising, crash reporting, performance monitoring, attribution.
const std::vector<const char*>& trackingWords() {
    // "analytics" is also in the data table's last row, so one occurrence gives a data find and a
    // tracking find.
    static const std::vector<const char*> words = {
        "FirebaseAnalytics",
        "Amplitude",
        "Mixpanel",
        "Segment",
        "analytics",
        "trackEvent",
        "logEvent",
        "userProperties",
        "GoogleMobileAds",
        "AdMob",
        "FacebookAds",
        "AppLovin",
        "bannerAd",
        "interstitialAd",
        "rewardedAd",
        "Crashlytics",
        "Bugsnag",
        "Sentry",
        "FirebaseCrashlytics",
        "crash",
        "exception",
        "errorReporting",
        "FirebasePerformance",
        "NewRelic",
        "Dynatrace",
        "performanceTrace",
        "networkMonitor",
        "AppsFlyer",
        "Adjust",
        "Branch",
        "Kochava",
        "attribution",
        "deepLink",
        "installReferrer",
    };
    return words;
}

// The name is searched for in the package manifest and later cut out of the find's description at
// the first " -", so a name may not contain that pair of characters.
struct KnownSDK {
    const char* name;
    std::vector<Category> collects;
    const char* purpose;
};

// Unlike the word tables, these names are matched with their case: "Sentry" is found in a
// Package.swift, "sentry" is not.
const std::vector<KnownSDK>& knownSDKs() {
    static const std::vector<KnownSDK> table = {
        {"Firebase", {Category::analytics, Category::crashReporting}, "Analytics and crash reporting"},
        {"Google", {Category::advertisingData, Category::analytics}, "Advertising and analytics"},
        {"Facebook",
         {Category::advertisingData, Category::contacts, Category::userContent},
         "Social features and advertising"},
        {"Amplitude", {Category::analytics, Category::userContent}, "Product analytics"},
        {"Segment", {Category::analytics, Category::userContent}, "Data collection and routing"},
        {"AppsFlyer", {Category::advertisingData, Category::analytics}, "Mobile attribution"},
        {"Adjust", {Category::advertisingData, Category::analytics}, "Mobile attribution"},
        {"Branch", {Category::advertisingData, Category::analytics}, "Deep linking and attribution"},
        {"Mixpanel", {Category::analytics, Category::userContent}, "Product analytics"},
        {"Sentry", {Category::crashReporting}, "Error monitoring"},
        {"Bugsnag", {Category::crashReporting}, "Error monitoring"},
        {"NewRelic", {Category::performanceMonitoring, Category::analytics}, "Performance monitoring"},
        {"Dynatrace", {Category::performanceMonitoring}, "Performance monitoring"},
    };
    return table;
}

// The one code unit a character folds to for matching ASCII words, or 0 when it
// cannot be part of one. A single unit in, a single unit out, so positions in the
// folded text are positions in the file.
inline char16_t folded(char16_t c) {
    if (c < 128) {
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    // A few characters beyond ASCII have an ASCII lower case: the Kelvin sign U+212A becomes "k"
    // and can be part of a word. An "é" or half of a surrogate pair gives 0.
    const char32_t lower = QChar::toLower(char32_t(c));
    return lower < 128 ? char16_t(lower) : 0;
}

// Finds the first place of each of a fixed set of ASCII words in one pass over a
// text, in any case (an Aho-Corasick automaton over the folded characters).
class WordFinder {
public:
    // First builds a tree of the folded words, with -1 for a missing branch, then fills the gaps
    // so that a search needs a single table step for a character.
    explicit WordFinder(const QStringList& words) : wordCount_(words.size()) {
        transitions_.emplace_back();
        transitions_[0].fill(-1);
        outputs_.emplace_back();
        for (qsizetype w = 0; w < words.size(); ++w) {
            int state = 0;
            for (const QChar c : words[w]) {
                const char16_t unit = folded(c.unicode());
                if (transitions_[state][unit] < 0) {
                    // The new state's number is the current size, stored before emplace_back.
                    // States are named by index and not by reference, because growing the vector
                    // may move its rows.
                    transitions_[state][unit] = int(transitions_.size());
                    transitions_.emplace_back();
                    transitions_.back().fill(-1);
                    outputs_.emplace_back();
                }
                state = transitions_[state][unit];
            }
            // Words that differ only in case, such as "crashlytics" and "Crashlytics", end in the
            // same state, so a state may hold several words.
            outputs_[state].push_back(int(w));
            lengths_.push_back(int(words[w].size()));
        }
        // Breadth first: every state's failure is shorter, so done before it.
        std::vector<int> failure(transitions_.size(), 0);
        std::vector<int> queue;
        // At the root a missing branch leads back to the root. The states one step away keep the
        // failure 0 they were created with and start the queue.
        for (int& next : transitions_[0]) {
            if (next < 0) {
                next = 0;
            } else {
                queue.push_back(next);
            }
        }
        for (size_t i = 0; i < queue.size(); ++i) {
            const int state = queue[i];
            // A state also reports the words that end as a suffix of its own: on reaching the end
            // of "firebaseanalytics" the search reports "analytics" too.
            outputs_[state].insert(outputs_[state].end(), outputs_[failure[state]].begin(),
                                   outputs_[failure[state]].end());
            for (size_t unit = 0; unit < 128; ++unit) {
                // A missing branch is borrowed from the failure state, whose row is already
                // complete. For a real branch, the same step taken from the failure state is the
                // child's failure. The reference stays valid because no state is added any more.
                int& next = transitions_[state][unit];
                if (next < 0) {
                    next = transitions_[failure[state]][unit];
                } else {
                    failure[next] = transitions_[failure[state]][unit];
                    queue.push_back(next);
                }
            }
        }
    }

    // Where each word first starts in `text`, -1 for a word that is not there.
    std::vector<qsizetype> firstPlaces(QStringView text) const {
        std::vector<qsizetype> places(size_t(wordCount_), -1);
        // Counts the words not yet seen, so the pass stops early once each has a place.
        qsizetype missing = wordCount_;
        int state = 0;
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        for (qsizetype i = 0; i < text.size() && missing > 0; ++i) {
            const char16_t unit = folded(units[i]);
            // A character that cannot be part of a word breaks off the match in progress and sends
            // the search back to the root.
            state = unit == 0 ? 0 : transitions_[state][unit];
            for (const int word : outputs_[state]) {
                if (places[size_t(word)] < 0) {
                    // i is the word's last unit: "email" ending at 9 starts at 9 + 1 - 5 = 5. The
                    // first end seen is also the first start, since the length is fixed.
                    places[size_t(word)] = i + 1 - lengths_[size_t(word)];
                    --missing;
                }
            }
        }
        return places;
    }

private:
    qsizetype wordCount_;
    // The next state by state and folded unit. No -1 is left after construction, so firstPlaces()
    // can index with the result without a test.
    std::vector<std::array<int, 128>> transitions_;
    // The numbers of the words that end in a state, those inherited from its failure state
    // included.
    std::vector<std::vector<int>> outputs_;
    std::vector<int> lengths_;
};

// The words of both scans, each once, with where each table entry finds its word.
struct Vocabulary {
    // A word's position here is its number in both index tables and in the places the finder
    // returns. All of them have to come from this one list in the same order.
    QStringList words;
    std::vector<std::vector<int>> dataIndices; // per category row, per word
    std::vector<int> trackingIndices;
    WordFinder finder;

    static Vocabulary make() {
        QStringList words;
        // Equal spelling shares an entry, while a difference in case makes a second one. The
        // returned number stays valid because words are only appended.
        const auto indexOf = [&words](const char* word) {
            const QString text = QString::fromLatin1(word);
            qsizetype index = words.indexOf(text);
            if (index < 0) {
                index = words.size();
                words.append(text);
            }
            return int(index);
        };
        std::vector<std::vector<int>> data;
        for (const CategoryWords& row : dataCollectionWords()) {
            std::vector<int>& indices = data.emplace_back();
            for (const char* word : row.words) {
                indices.push_back(indexOf(word));
            }
        }
        std::vector<int> tracking;
        for (const char* word : trackingWords()) {
            tracking.push_back(indexOf(word));
        }
        // The list is copied into the first member and not moved, because the finder, built last,
        // still reads it.
        return Vocabulary{words, std::move(data), std::move(tracking), WordFinder(words)};
    }
};

const Vocabulary& vocabulary() {
    // Built once, even if two workers arrive here together, as C++ guarantees for a local static.
    // Afterwards it is only read, so analyses can share it.
    static const Vocabulary shared = Vocabulary::make();
    return shared;
}

// The line, from 1, of the place `position` in `text`; CRLF counts as one break.
qint64 lineAt(QStringView text, qsizetype position) {
    qint64 line = 1;
    for (qsizetype i = 0; i < position; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            ++line;
        }
    }
    return line;
}

// The word is compared in the table's own spelling. "IDFA" is high by its word while "targetedAds"
// of the same category is medium; "camera" is high by its category.
Severity severityFor(const QString& word, Category category) {
    static const QSet<QString> high = {QStringLiteral("IDFA"), QStringLiteral("advertisingIdentifier"),
                                       QStringLiteral("location"), QStringLiteral("health"),
                                       QStringLiteral("financial")};
    return high.contains(word) || category == Category::sensitive || category == Category::contactInfo
               ? Severity::high
               : Severity::medium;
}

PrivacyAnalysisResult result(Type type, Category category, QString file, qint64 line, QString description,
                             Severity severity) {
    // The id is new on each call, so a repeated analysis gives the same finds under other ids.
    return PrivacyAnalysisResult{QUuid::createUuid(),    type,    category, std::move(file), line,
                                 std::move(description), severity};
}

// Appends at most one find for a table entry and file, at the word's first place; further
// occurrences are not reported. Finds follow the order of the tables, not of the text.
void scanText(const QString& name, const QString& text, PrivacyAnalysis& analysis) {
    const Vocabulary& words = vocabulary();
    const std::vector<qsizetype> places = words.finder.firstPlaces(text);
    // Where the lines break, found once per file and only when a word was.
    std::optional<std::vector<qsizetype>> breaks;
    const auto lineOf = [&](qsizetype place) {
        if (!breaks) {
            breaks.emplace();
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
                    breaks->push_back(i);
                }
            }
        }
        return qint64(std::lower_bound(breaks->begin(), breaks->end(), place) - breaks->begin()) + 1;
    };
    const std::vector<CategoryWords>& table = dataCollectionWords();
    for (size_t row = 0; row < table.size(); ++row) {
        for (size_t w = 0; w < table[row].words.size(); ++w) {
            const int index = words.dataIndices[row][w];
            if (places[size_t(index)] >= 0) {
                const QString& word = words.words[index];
                analysis.dataCollection.append(result(Type::dataCollection, table[row].category, name,
                                                      lineOf(places[size_t(index)]),
                                                      QStringLiteral("Potential data collection: ") + word,
                                                      severityFor(word, table[row].category)));
            }
        }
    }
    // The category is the same for all tracking words. generateManifest() only asks whether there
    // are such finds at all, not which.
    for (const int index : words.trackingIndices) {
        if (places[size_t(index)] >= 0) {
            analysis.tracking.append(
                result(Type::tracking, Category::other, name, lineOf(places[size_t(index)]),
                       QStringLiteral("Tracking implementation: ") + words.words[index], Severity::medium));
        }
    }
}

// Writes a key and its array, so the caller must have an object open.
void writePurposes(JsonTextWriter& json, const QList<DataPurpose>& purposes) {
    json.key("purposes");
    json.beginArray();
    for (const DataPurpose purpose : purposes) {
        json.string(rawValue(purpose));
    }
    json.endArray();
}

} // namespace

QString rawValue(DataCategory category) {
    switch (category) {
    case Category::contactInfo:
        return QStringLiteral("NSPrivacyCollectedDataTypeContactInfo");
    case Category::health:
        return QStringLiteral("NSPrivacyCollectedDataTypeHealth");
    case Category::financial:
        return QStringLiteral("NSPrivacyCollectedDataTypeFinancial");
    case Category::location:
        return QStringLiteral("NSPrivacyCollectedDataTypeLocation");
    case Category::sensitive:
        return QStringLiteral("NSPrivacyCollectedDataTypeSensitive");
    case Category::contacts:
        return QStringLiteral("NSPrivacyCollectedDataTypeContacts");
    case Category::userContent:
        return QStringLiteral("NSPrivacyCollectedDataTypeUserContent");
    case Category::browsing:
        return QStringLiteral("NSPrivacyCollectedDataTypeBrowsingHistory");
    case Category::searchHistory:
        return QStringLiteral("NSPrivacyCollectedDataTypeSearchHistory");
    case Category::productInteraction:
        return QStringLiteral("NSPrivacyCollectedDataTypeProductInteraction");
    case Category::advertisingData:
        return QStringLiteral("NSPrivacyCollectedDataTypeAdvertisingData");
    case Category::analytics:
        return QStringLiteral("NSPrivacyCollectedDataTypeAnalytics");
    case Category::crashReporting:
        return QStringLiteral("NSPrivacyCollectedDataTypeCrashData");
    case Category::performanceMonitoring:
        return QStringLiteral("NSPrivacyCollectedDataTypePerformanceData");
    // Leaves the switch for the common return, which also serves a value outside the enumeration.
    // With no default case, a compiler can warn when a new category lacks its name.
    case Category::other:
        break;
    }
    return QStringLiteral("NSPrivacyCollectedDataTypeOther");
}

QString rawValue(DataPurpose purpose) {
    switch (purpose) {
    case DataPurpose::analytics:
        return QStringLiteral("NSPrivacyCollectedDataTypePurposeAnalytics");
    case DataPurpose::advertising:
        return QStringLiteral("NSPrivacyCollectedDataTypePurposeAdvertising");
    case DataPurpose::appFunctionality:
        return QStringLiteral("NSPrivacyCollectedDataTypePurposeAppFunctionality");
    case DataPurpose::developersAdvertising:
        return QStringLiteral("NSPrivacyCollectedDataTypePurposeDevelopersAdvertising");
    case DataPurpose::productPersonalization:
        return QStringLiteral("NSPrivacyCollectedDataTypePurposeProductPersonalization");
    }
    // Reached only by a value outside the enumeration, since the cases above all return.
    return {};
}

// Keys and array elements are written in a fixed order, so equal manifests give equal text.
QByteArray PrivacyManifest::generateJSON() const {
    JsonTextWriter json(JsonTextStyle::readable);
    json.beginObject();
    json.key("version");
    json.string(version);
    json.key("data_collected");
    json.beginArray();
    for (const DataCollectedEntry& entry : dataCollected) {
        json.beginObject();
        json.key("data_category");
        json.string(rawValue(entry.dataCategory));
        writePurposes(json, entry.purposes);
        json.key("is_linked");
        json.boolean(entry.isLinked);
        json.key("is_tracking");
        json.boolean(entry.isTracking);
        json.key("is_ephemeral");
        json.boolean(entry.isEphemeral);
        json.endObject();
    }
    json.endArray();
    json.key("tracking");
    json.beginArray();
    for (const TrackingEntry& entry : tracking) {
        json.beginObject();
        json.key("tracking_domain");
        json.string(entry.trackingDomain);
        json.key("is_tracking_enabled");
        json.boolean(entry.isTrackingEnabled);
        json.endObject();
    }
    json.endArray();
    json.key("third_party_sd_ks");
    json.beginArray();
    for (const ThirdPartySDKEntry& entry : thirdPartySDKs) {
        json.beginObject();
        json.key("name");
        json.string(entry.name);
        // Without a policy address the key is left out altogether, not written as null.
        if (entry.privacyPolicyURL) {
            json.key("privacy_policy_url");
            json.string(*entry.privacyPolicyURL);
        }
        writePurposes(json, entry.purposes);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    // If the writer has no text to give, the caller still gets a valid, empty JSON object.
    return json.take().value_or(QByteArrayLiteral("{}"));
}

QList<PrivacyAnalysisResult> PrivacyAnalysis::allResults() const {
    // This order, data finds, then tracking, then SDKs, is the one analyzeProject() publishes.
    return dataCollection + tracking + sdks;
}

QStringList PrivacyManifestGenerator::searchedWords() {
    // In order of first appearance: the data words, then those tracking words that are not among
    // them already.
    return vocabulary().words;
}

qint64 PrivacyManifestGenerator::findLineNumber(const QString& word, const QString& text) {
    const qsizetype place = text.indexOf(word, 0, Qt::CaseInsensitive);
    // Lines count from 1, so 0 can stand for a word that is not there. This is a search of its own
    // and does not use the automaton.
    return place < 0 ? 0 : lineAt(text, place);
}

// Runs on a worker thread and touches no object, and `report` is called on that thread too. One
// Swift file that cannot be read fails the whole analysis and the finds made so far are dropped.
std::expected<PrivacyAnalysis, QString> PrivacyManifestGenerator::analyze(const QString& folder,
                                                                          const ProgressReport& report) {
    const auto reportProgress = [&report](double progress) {
        // The callback is optional; calling an empty std::function would throw.
        if (report) {
            report(progress);
        }
    };
    // Listed first, so that each file's share of the scan is known.
    QStringList swiftFiles;
    SortedWalk::walk(folder, [&](const SortedWalk::Entry& entry) {
        // A folder whose name ends in ".swift" is walked into, not read.
        if (!entry.isFolder && entry.relativePath.endsWith(u".swift")) {
            swiftFiles.append(entry.relativePath);
        }
        return SortedWalk::Step::descend;
    });
    PrivacyAnalysis analysis;
    for (qsizetype i = 0; i < swiftFiles.size(); ++i) {
        const QString& relativePath = swiftFiles[i];
        const std::expected<QString, QString> text = TextFile::read(folder + u'/' + relativePath);
        if (!text) {
            return std::unexpected(text.error());
        }
        // Finds carry the file's name without its folders: "Sources/App/Login.swift" is reported
        // as "Login.swift".
        scanText(relativePath.sliced(relativePath.lastIndexOf(u'/') + 1), *text, analysis);
        // With four files the reports are 0.3, 0.325, 0.35 and 0.375. The division is by at least
        // 1, because the loop does not run for an empty list.
        reportProgress(kScanStart + kScanShare * double(i) / double(swiftFiles.size()));
    }
    // The tracking words were looked for in the same reading of each file, so
    // the progress goes straight on to where the tracking scan ends: it never
    // moves back.
    reportProgress(kTextScansDone);
    const QString manifestPath = folder + QStringLiteral("/Package.swift");
    // A project without a package manifest is no failure; its SDK list just stays empty.
    if (QFileInfo::exists(manifestPath)) {
        const std::expected<QString, QString> manifest = TextFile::read(manifestPath);
        if (!manifest) {
            return std::unexpected(manifest.error());
        }
        const QString file = QStringLiteral("Package.swift");
        for (const KnownSDK& sdk : knownSDKs()) {
            const QString name = QString::fromLatin1(sdk.name);
            if (!manifest->contains(name)) {
                continue;
            }
            // The line is 0 because none is looked up for package finds. The wording matters:
            // generateManifest() reads the SDK's name back out of this description.
            analysis.sdks.append(result(Type::thirdPartySDK, Category::other, file, 0,
                                        QStringLiteral("Third-party SDK: ") + name + QStringLiteral(" - ") +
                                            QString::fromLatin1(sdk.purpose),
                                        Severity::high));
            // These have the type of a data find but go into the SDK list, so readers of that list
            // have to test the type. "Firebase" gives three entries: the SDK itself and its two
            // categories.
            for (const Category category : sdk.collects) {
                analysis.sdks.append(result(Type::dataCollection, category, file, 0,
                                            QStringLiteral("Data collected by ") + name +
                                                QStringLiteral(": ") + rawValue(category),
                                            Severity::medium));
            }
        }
    }
    reportProgress(kPackageManifestRead);
    analysis.manifest = generateManifest(analysis.dataCollection, analysis.tracking, analysis.sdks);
    return analysis;
}

// Works from the three lists alone and so can be run on finds from elsewhere; entries of an
// unexpected type are skipped.
PrivacyManifest PrivacyManifestGenerator::generateManifest(const QList<PrivacyAnalysisResult>& dataCollection,
                                                           const QList<PrivacyAnalysisResult>& tracking,
                                                           const QList<PrivacyAnalysisResult>& sdks) {
    QSet<Category> categories;
    QSet<DataPurpose> purposes;
    for (const PrivacyAnalysisResult& found : dataCollection) {
        if (found.type != Type::dataCollection) {
            continue;
        }
        categories.insert(found.category);
        // The fixed start of the description, "Potential data collection: ", contains none of the
        // three searched texts, so the found word decides. Case counts and the first match wins:
        // "advertisingIdentifier" adds advertising, "IDFA" adds nothing.
        if (found.description.contains(u"analytics")) {
            purposes.insert(DataPurpose::analytics);
        } else if (found.description.contains(u"ad")) {
            purposes.insert(DataPurpose::advertising);
        } else if (found.description.contains(u"function")) {
            purposes.insert(DataPurpose::appFunctionality);
        }
    }
    // Added whatever was found, so the purposes of an entry are not empty.
    purposes.insert(DataPurpose::appFunctionality);
    // A QSet has no dependable order; sorting keeps the manifest the same from run to run. The
    // list holds the purposes of all finds together, and each category below gets the whole of it.
    QList<DataPurpose> purposeList(purposes.begin(), purposes.end());
    std::sort(purposeList.begin(), purposeList.end());
    QList<Category> categoryList(categories.begin(), categories.end());
    std::sort(categoryList.begin(), categoryList.end());

    PrivacyManifest manifest;
    for (const Category category : categoryList) {
        // An entry counts as tracking only if its category is one of these and the project has a
        // tracking find somewhere: with one such find advertisingData is marked, location is not.
        const bool trackedKind = category == Category::advertisingData || category == Category::analytics ||
                                 category == Category::browsing || category == Category::searchHistory;
        manifest.dataCollected.append({
            .dataCategory = category,
            .purposes = purposeList,
            .isLinked = false,
            .isTracking = !tracking.isEmpty() && trackedKind,
            .isEphemeral = category == Category::browsing || category == Category::searchHistory,
        });
    }
    // A single entry stands for the tracking finds, however many there are.
    if (!tracking.isEmpty()) {
        manifest.tracking.append({.trackingDomain = QStringLiteral("self"), .isTrackingEnabled = true});
    }
    // Has to equal the start of the description analyze() writes, or no SDK would reach the
    // manifest.
    const QString prefix = QStringLiteral("Third-party SDK: ");
    for (const PrivacyAnalysisResult& found : sdks) {
        if (found.type != Type::thirdPartySDK || !found.description.startsWith(prefix)) {
            continue;
        }
        // "Third-party SDK: <name> - <purpose>": the name is what lies before the
        // first " -".
        const qsizetype end = found.description.indexOf(QStringLiteral(" -"), prefix.size() + 1);
        if (end < 0) {
            continue;
        }
        manifest.thirdPartySDKs.append({.name = found.description.mid(prefix.size(), end - prefix.size()),
                                        .privacyPolicyURL = std::nullopt,
                                        .purposes = {DataPurpose::analytics}});
    }
    return manifest;
}

PrivacyManifestGenerator::PrivacyManifestGenerator(QObject* parent) : QObject(parent) {}

PrivacyManifestGenerator& PrivacyManifestGenerator::shared() {
    // Created on the first call and not deleted, so no destructor runs during static teardown. As
    // a QObject it belongs to the thread of that first caller.
    static PrivacyManifestGenerator* const instance = new PrivacyManifestGenerator;
    return *instance;
}

// The folder is a value because the coroutine goes on after its caller's argument may be gone.
// Runs may overlap; each returns its own outcome to its caller, but only the newest changes the
// members.
QCoro::Task<std::expected<void, QString>> PrivacyManifestGenerator::analyzeProject(QString folder) {
    const quint64 generation = ++generation_;
    isAnalyzing_ = true;
    analysisProgress_ = 0;
    // The old finds go at once, while generatedManifest_ keeps the former manifest until a run
    // succeeds.
    analysisResults_.clear();
    Q_EMIT changed();
    QPointer<PrivacyManifestGenerator> self(this);
    // The worker's reports are posted here and published on the GUI thread in
    // the order they were made. The relay lives as long as this run, which
    // outlives the worker, even when the generator itself goes first.
    const auto relay = std::make_unique<QObject>();
    QObject* const target = relay.get();
    // Called on the worker, where it only posts. The QPointer is tested inside the posted call, on
    // the thread where the generator may be destroyed.
    const ProgressReport report = [self, generation, target](double progress) {
        QMetaObject::invokeMethod(
            target,
            [self, generation, progress] {
                if (self) {
                    self->publishProgress(generation, progress);
                }
            },
            Qt::QueuedConnection);
    };
    // Made before the co_await: a temporary inside it is destroyed twice by gcc 12.
    QFuture<std::expected<PrivacyAnalysis, QString>> running = QtConcurrent::run(&analyze, folder, report);
    std::expected<PrivacyAnalysis, QString> analysis = co_await running;
    // A scan that ended before this thread came round has its reports still
    // queued: they are published before the outcome, never dropped by it.
    QCoreApplication::sendPostedEvents(target, QEvent::MetaCall);
    // Tested after the queued reports are delivered, because a slot they reach may start another
    // run or delete the generator. self comes first: generation_ is a member and may be read only
    // while the object exists.
    if (!self || generation != generation_) {
        co_return analysis ? std::expected<void, QString>() : std::unexpected(analysis.error());
    }
    isAnalyzing_ = false;
    // On failure the progress stays where it stopped and the finds stay empty; the error goes to
    // the caller alone.
    if (!analysis) {
        Q_EMIT changed();
        co_return std::unexpected(analysis.error());
    }
    generatedManifest_ = analysis->manifest;
    analysisResults_ = analysis->allResults();
    // The worker's reports end at 0.9, so 1.0 appears only together with the results.
    analysisProgress_ = 1.0;
    Q_EMIT changed();
    co_return std::expected<void, QString>();
}

void PrivacyManifestGenerator::publishProgress(quint64 generation, double progress) {
    // Drops a report of a superseded run, one that arrives after the run has ended, and a repeated
    // value, which would signal a change where there is none.
    if (generation != generation_ || !isAnalyzing_ || progress == analysisProgress_) {
        return;
    }
    analysisProgress_ = progress;
    Q_EMIT changed();
}

} // namespace tolva

#include "moc_privacy_manifest.cpp"
