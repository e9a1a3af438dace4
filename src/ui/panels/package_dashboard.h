#pragma once

#include "devservices/package_service.h"
#include "os/clock.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QStackedWidget;

class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// One dependency: name, the pinned and the asked-for version, and its URL.
class SPMDependencyRow final : public QWidget {
    Q_OBJECT
public:
    SPMDependencyRow(ThemeManager& theme, SPMDependency dependency, QWidget* parent = nullptr);

    const SPMDependency& dependency() const { return dependency_; }
    // The version line as shown ("v1.3.0 ≥ 1.2.0").
    QString versionText() const;
    bool showsUpdateBadge() const;

private:
    SPMDependency dependency_;
};

// The package dashboard: the Swift package of the chat's folder in two tabs,
// dependencies and targets, with the toolchain's version and resolve, update and
// refresh. It owns its package service.
class SPMDashboardView final : public QWidget {
    Q_OBJECT
public:
    enum class SPMTab { dependencies, targets };

    SPMDashboardView(ThemeManager& theme, QString workingDirectory, Clock& clock = Clock::system(),
                     QWidget* parent = nullptr);

    static QString rawValue(SPMTab tab);
    static QString icon(SPMTarget::TargetType type);

    PackageService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);

    SegmentedControl& tabPicker() const { return *picker_; }
    SPMTab selectedTab() const { return selected_; }
    void setSelectedTab(SPMTab tab);
    QLabel& versionLabel() const { return *version_; }
    QAbstractButton& resolveButton() const { return *resolve_; }
    QAbstractButton& updateButton() const { return *update_; }
    QAbstractButton& refreshButton() const { return *refresh_; }
    // "loading", "message", "empty" or "list".
    QString shownState() const;
    // The message or the empty state's text.
    QString shownText() const;
    QList<SPMDependencyRow*> dependencyRows() const;
    // "<name> <type>" per target row.
    QStringList targetRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    void applyTheme();
    void follow();

    ThemeManager& theme_;
    PackageService service_;
    QString workingDirectory_;
    SPMTab selected_ = SPMTab::dependencies;
    SegmentedControl* picker_ = nullptr;
    QLabel* version_ = nullptr;
    QToolButton* resolve_ = nullptr;
    QToolButton* update_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* rule_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QLabel* noticeIcon_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace tolva
