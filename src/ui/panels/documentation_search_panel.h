#pragma once

#include "platform/developer_documentation_search.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolva {

class RevealAnimator;
class Transition;

class Spinner;
class ThemeManager;

// One documentation hit: the kind's symbol, the title with the kind's badge,
// the summary in at most two lines, and an open-link mark under the pointer.
// A click is reported; what to open is the panel's decision.
class DocResultRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHoverFade{120};

    DocResultRow(ThemeManager& theme, AppleDocResult result, QWidget* parent = nullptr);

    static QString icon(AppleDocResult::DocType type);
    static QColor color(AppleDocResult::DocType type);

    const AppleDocResult& result() const { return result_; }
    bool isHovered() const { return hovered_; }
    // For tests: the summary line is absent for an empty summary.
    QLabel* summaryLabel() const { return summary_; }
    bool isOpenMarkShown() const;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    ThemeManager& theme_;
    AppleDocResult result_;
    bool hovered_ = false;
    bool pressed_ = false;
    Transition* hoverFade_ = nullptr;
    RevealAnimator* markMotion_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* openMark_ = nullptr;
};

// The documentation search: a field searched on Return, the results of the
// panel's own service, its no-results message, the recent searches or a
// welcome, and five quick-search topics. A result opens in the browser only
// when its address is http(s) on the documentation site's host; anything else
// the site might send (a "file:" or "javascript:" address, another host) opens
// nothing.
class AppleDocSearchPanel final : public QWidget {
    Q_OBJECT
public:
    enum ContentState { resultList = 0, noResults = 1, recentSearches = 2, welcome = 3 };
    // Hands an address to the desktop; the default is QDesktopServices::openUrl.
    using UrlOpener = std::function<void(const QUrl&)>;

    static const QStringList& topics();

    // `root` is the documentation site the service searches and results must stay on.
    AppleDocSearchPanel(ThemeManager& theme, QUrl root, UrlOpener openUrl = {}, QWidget* parent = nullptr);

    AppleDocSearchService& service() { return service_; }

    // Return in the field: the text as typed (the service ignores a blank one).
    void submit();
    // A recent search or a topic: into the field, then searched.
    void searchFor(const QString& query);
    // Empties the field and the shown results; the message and the recent searches stay.
    void clear();
    // Opens the result's page if it is on the documentation site; false when refused.
    bool openResult(const AppleDocResult& result);

    // For tests: what is shown.
    QLineEdit& searchField() const { return *field_; }
    QToolButton& clearButton() const { return *clear_; }
    Spinner& progress() const { return *spinner_; }
    int contentState() const;
    QLabel& noResultsText() const { return *noResultsText_; }
    QList<DocResultRow*> rows() const;
    QList<QAbstractButton*> recentButtons() const;
    QList<QAbstractButton*> topicButtons() const { return topicButtons_; }

private:
    void follow();
    void showResults();
    void showRecentSearches();

    ThemeManager& theme_;
    const QUrl root_;
    UrlOpener openUrl_;
    AppleDocSearchService service_;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    Spinner* spinner_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QVBoxLayout* resultRows_ = nullptr;
    QVBoxLayout* recentRows_ = nullptr;
    QLabel* noResultsText_ = nullptr;
    QList<QAbstractButton*> topicButtons_;
    // The ids of the results the rows were built for; a new search brings new ids.
    QList<QUuid> shownResults_;
    QStringList shownRecentSearches_;
};

} // namespace tolva
