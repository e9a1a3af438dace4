#pragma once

#include "devservices/localization_catalog_service.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// The localization panel: the catalog's strings with their states in the chosen
// locale, and the Text("...") literals of the sources, both filtered by one
// field. It owns its service and loads the chat's folder each time it comes on
// screen and whenever the folder changes.
class LocalizationPanel final : public QWidget {
    Q_OBJECT
public:
    enum class LocalizationTab { strings, hardcoded };
    // 0 loading, 1 empty, 2 list.
    enum StringsState { loading = 0, empty = 1, list = 2 };

    LocalizationPanel(ThemeManager& theme, QString workingDirectory, QWidget* parent = nullptr);

    static QString rawValue(LocalizationTab tab);
    // The symbol and the colour of a state's badge.
    static QString stateIcon(LocalizationEntry::EntryState state);
    static QColor stateColor(LocalizationEntry::EntryState state);

    LocalizationCatalogService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);
    void setSelectedTab(LocalizationTab tab);
    LocalizationTab selectedTab() const { return tab_; }

    // The entries and hits that pass the filter, in the service's order.
    QList<LocalizationEntry> filteredEntries() const;
    QList<LocalizationService::HardcodedString> filteredHardcoded() const;
    // The add action with the given fields: an empty key adds nothing and keeps them.
    void addEntry(const QString& key, const QString& value);

    // For tests: what is shown.
    QLineEdit& filterField() const { return *filter_; }
    QToolButton& localeButton() const { return *locale_; }
    QToolButton& addButton() const { return *add_; }
    QLabel& countLabel() const { return *count_; }
    int stringsState() const;
    bool hardcodedEmptyShown() const;
    QStringList shownRows() const;
    const QString& newKey() const { return newKey_; }
    const QString& newValue() const { return newValue_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void openAddDialog();

    ThemeManager& theme_;
    LocalizationCatalogService service_;
    QString workingDirectory_;
    LocalizationTab tab_ = LocalizationTab::strings;
    QString newKey_;
    QString newValue_;
    SegmentedControl* tabs_ = nullptr;
    QToolButton* locale_ = nullptr;
    QToolButton* add_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* stringsStates_ = nullptr;
    QStackedWidget* hardcodedStates_ = nullptr;
    QListWidget* stringsList_ = nullptr;
    QListWidget* hardcodedList_ = nullptr;
};

} // namespace tolva
