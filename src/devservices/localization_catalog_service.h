#pragma once

#include "tools/exec/localization_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolva {

// The localization panel's view of one project folder: its catalog strings and
// the Text("...") literals that bypass them, loaded off the GUI thread by the
// static scans the audit tool uses too. Only reads. Used on the GUI thread.
class LocalizationCatalogService : public QObject {
    Q_OBJECT
public:
    // What one load finds.
    struct Load {
        LocalizationService::Catalog catalog;
        QList<LocalizationService::HardcodedString> hardcodedStrings;
    };
    // Runs on a worker thread and must own everything it touches.
    using Loader = std::function<Load(const QString& dir)>;

    // Both static scans of `dir`, one after the other.
    static Load scan(const QString& dir);

    explicit LocalizationCatalogService(QObject* parent = nullptr);
    LocalizationCatalogService(Loader loader, QObject* parent);

    const QList<LocalizationEntry>& entries() const { return entries_; }
    const QStringList& locales() const { return locales_; }
    const QString& selectedLocale() const { return selectedLocale_; }
    const QString& catalogPath() const { return catalogPath_; }
    bool isLoading() const { return isLoading_; }
    const QList<LocalizationService::HardcodedString>& hardcodedStrings() const { return hardcodedStrings_; }

    void setSelectedLocale(const QString& locale);
    // Loads `dir` in the background; an empty one changes nothing. Of loads that
    // overlap only the one started last publishes, and the flag falls when it ends.
    void setDirectory(const QString& dir);
    // Until the next load, unsaved: no check for an empty or repeated key.
    void addEntry(const QString& key, const QString& value);

Q_SIGNALS:
    void entriesChanged();
    void localesChanged();
    void selectedLocaleChanged();
    void catalogPathChanged();
    void isLoadingChanged();
    void hardcodedStringsChanged();

private:
    void publish(quint64 generation, Load load);

    Loader loader_;
    quint64 generation_ = 0;
    QList<LocalizationEntry> entries_;
    QStringList locales_{QStringLiteral("en")};
    QString selectedLocale_ = QStringLiteral("en");
    QString catalogPath_;
    bool isLoading_ = false;
    QList<LocalizationService::HardcodedString> hardcodedStrings_;
};

} // namespace tolva
