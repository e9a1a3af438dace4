#pragma once

#include "devservices/accessibility_audit_model.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolva {

class Spinner;
class ThemeManager;

// The accessibility panel: the audit of the chat's folder with its summary,
// category chips and one row per issue. It owns its audit and runs it when it
// first appears, when the folder changes and on Scan.
class AccessibilityAuditView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { scanning, list, empty };

    AccessibilityAuditView(ThemeManager& theme, QString workingDirectory, QWidget* parent = nullptr);

    AccessibilityAuditModel& service() { return service_; }
    void setWorkingDirectory(const QString& folder);

    QPushButton& scanButton() const { return *scan_; }
    // "All", then one per category.
    QList<QPushButton*> chips() const { return chips_; }
    const std::optional<AccessibilityIssue::IssueCategory>& filterCategory() const { return filterCategory_; }
    Content content() const;
    // The texts of the summary bar's labels; empty while there is no summary.
    QStringList summaryLabels() const;
    // The messages of the issue rows shown, in order.
    QStringList rowMessages() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void rebuildRows();
    void select(std::optional<AccessibilityIssue::IssueCategory> category);

    ThemeManager& theme_;
    AccessibilityAuditModel service_;
    QString workingDirectory_;
    std::optional<AccessibilityIssue::IssueCategory> filterCategory_;
    Spinner* spinner_ = nullptr;
    QPushButton* scan_ = nullptr;
    QWidget* summary_ = nullptr;
    QList<QLabel*> summaryLabels_;
    QList<QPushButton*> chips_;
    QStackedWidget* states_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace tolva
