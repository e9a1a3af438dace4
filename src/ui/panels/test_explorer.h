#pragma once

#include "devservices/test_service.h"
#include "os/clock.h"
#include "ui/panels/panel_parts.h"

#include <QString>
#include <QToolButton>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;

class QVBoxLayout;

namespace tolva {

class Spinner;
class ThemeManager;

// One test method: status icon, name, and a run button that shows only while the
// pointer is over the row.
class TestMethodRow final : public HoverRow {
    Q_OBJECT
public:
    TestMethodRow(ThemeManager& theme, TestMethod method, TestService& service, QWidget* parent = nullptr);

    static QString icon(TestMethod::TestStatus status);
    static QColor color(TestMethod::TestStatus status, const ThemeManager& theme);

    const TestMethod& method() const { return method_; }
    QToolButton& runButton() const { return *run_; }

private:
    TestMethod method_;
    QToolButton* run_ = nullptr;
};

// The tests panel: the test suites, classes and methods of the chat's folder
// with their statuses, Run All, a run per class and per method. It owns its test
// service, handed the folder when it appears and on every change.
class TestExplorerView final : public QWidget {
    Q_OBJECT
public:
    // The panel's runs start their programs through `runner`, which must outlive it.
    TestExplorerView(ThemeManager& theme, QString workingDirectory,
                     TestProgramRunner& runner = TestProgramRunner::unavailable(), QWidget* parent = nullptr);

    TestService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);

    QLabel& summaryLabel() const { return *summary_; }
    QPushButton& runAllButton() const { return *runAll_; }
    QAbstractButton& refreshButton() const { return *refresh_; }
    bool showsSpinner() const;
    // "scanning", "tree" or "empty".
    QString shownState() const;
    // One line per row shown, indented by level: "AppTests 2 passed 1 failed",
    // "  MathTests 2/3", "    testAdd passed".
    QStringList rows() const;
    // The disclosure buttons of target and class rows, and the run buttons of class rows.
    QAbstractButton* targetToggle(const QString& target) const;
    QAbstractButton* classToggle(const QString& testClass) const;
    QAbstractButton* classRunButton(const QString& testClass) const;
    TestMethodRow* methodRow(const QString& id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeContent();
    void applyTheme();
    void follow();
    void rebuildTree();
    QWidget* targetRow(int index, QWidget* parent);
    QWidget* classRow(int target, int index, QWidget* parent);
    // The row of `kind` ("TestTargetRow", "TestClassRow") named `name`, if shown.
    QWidget* namedRow(const QString& kind, const QString& name) const;

    ThemeManager& theme_;
    TestService service_;
    QString workingDirectory_;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPushButton* runAll_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* rule_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QLabel* scanningText_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace tolva
