#pragma once

#include "devservices/log_service.h"
#include "os/clock.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// One crash report, collapsed to its process, exception and age; expanded it
// shows the backtrace (or the start of the report) in a read-only text view.
class CrashReportRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kRawContentGraphemes = 2000;

    CrashReportRow(ThemeManager& theme, CrashReport report, Clock& clock, QWidget* parent = nullptr);

    // The backtrace when there is one, else the first characters of the report.
    static QString detailText(const CrashReport& report);
    // "5 minutes ago", in the user's language.
    static QString elapsed(Date date, Date now);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void refreshElapsed();
    QPushButton& header() const { return *header_; }
    QLabel& elapsedLabel() const { return *elapsed_; }
    // Null until first expanded.
    QPlainTextEdit* detail() const { return detail_; }

private:
    ThemeManager& theme_;
    CrashReport report_;
    Clock& clock_;
    bool expanded_ = false;
    QPushButton* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QPlainTextEdit* detail_ = nullptr;
};

// The log viewer: the live journal with level chips and a filter, and the
// recent crash reports. It owns its log service; the journal runs only between
// Stream and Stop, and leaving the panel ends it.
class LogViewerPanel final : public QWidget {
    Q_OBJECT
public:
    enum class LogTab { console, crashes };

    explicit LogViewerPanel(ThemeManager& theme, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    static QString levelIcon(LogEntry::LogLevel level);
    static QColor levelColor(LogEntry::LogLevel level);

    LogService& service() { return service_; }
    void setSelectedTab(LogTab tab);
    LogTab selectedTab() const { return tab_; }
    // The selected rows' messages, one a line, to the clipboard.
    void copySelection() const;

    // For tests.
    QPushButton& streamButton() const { return *stream_; }
    QToolButton& clearButton() const { return *clear_; }
    QLineEdit& filterField() const { return *filter_; }
    QList<QPushButton*> levelChips() const { return chips_; }
    QListWidget& consoleList() const { return *console_; }
    // The empty console's text, or empty while rows are shown.
    QString consoleEmptyText() const;
    QString crashesEmptyText() const;
    QList<CrashReportRow*> crashRows() const { return crashRows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followStreaming();
    void followEntries();
    void followCrashes();
    void followChips();

    ThemeManager& theme_;
    Clock& clock_;
    LogService service_;
    LogTab tab_ = LogTab::console;
    SegmentedControl* tabs_ = nullptr;
    QPushButton* stream_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QList<QPushButton*> chips_;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* consoleStates_ = nullptr;
    QLabel* consoleEmpty_ = nullptr;
    QListWidget* console_ = nullptr;
    QStackedWidget* crashStates_ = nullptr;
    QLabel* crashesEmpty_ = nullptr;
    QLabel* crashesUnavailable_ = nullptr;
    QVBoxLayout* crashColumn_ = nullptr;
    QList<CrashReportRow*> crashRows_;
    QTimer* elapsedTimer_ = nullptr;
};

} // namespace tolva
