#pragma once

#include "devservices/app_store_model.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// The App Store panel: the readiness checklist of the chat's folder, grouped by
// category with a summary, and an archive of a scheme with its live log. It owns
// its model; checks run when it appears without any and when the folder changes.
class AppStoreToolsView final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { checklist, archive };
    enum class Checklist { running, list, empty };

    AppStoreToolsView(ThemeManager& theme, QString workingDirectory, Clock& clock = Clock::system(),
                      QWidget* parent = nullptr);

    AppStoreModel& service() { return service_; }
    void setWorkingDirectory(const QString& folder);
    void selectTab(Tab tab);

    QPushButton& runChecksButton() const { return *runChecks_; }
    QPushButton& archiveButton() const { return *archive_; }
    QLineEdit& schemeField() const { return *scheme_; }
    QPlainTextEdit& archiveLog() const { return *log_; }
    Checklist checklistState() const;
    // Section titles and row titles in their shown order; the summary's labels.
    QStringList checklistRows() const;
    QStringList summaryLabels() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeChecklist();
    QWidget* makeArchive();
    void follow();
    void rebuildChecks();
    void followLog();

    ThemeManager& theme_;
    AppStoreModel service_;
    QString workingDirectory_;
    Tab tab_ = Tab::checklist;
    SegmentedControl* tabs_ = nullptr;
    QPushButton* runChecks_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* checklist_ = nullptr;
    QVBoxLayout* checkRows_ = nullptr;
    QPushButton* archive_ = nullptr;
    QLineEdit* scheme_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QWidget* archiveIdle_ = nullptr;
};

} // namespace tolva
