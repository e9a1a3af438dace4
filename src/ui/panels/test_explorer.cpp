/*
 * Shows the tests of a folder as a tree of targets, classes and methods, with buttons that run all
 * of them, one class or one test. The TestService member holds the state, including which nodes
 * are expanded; clicks only call the service. Its stateChanged signal leads to follow(), which
 * updates the header, builds the whole tree anew and picks one of three pages. Rows are therefore
 * snapshots that are replaced, not updated. The lookup methods at the end find rows by object name
 * and by the "name" property set when a row is built.
 */
#include "ui/panels/test_explorer.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/panel_parts.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Status = TestMethod::TestStatus;
using PanelParts::label;

// Page numbers of states_. They must match the order in which makeContent() adds the pages, since
// follow() and shownState() use them as indexes.
enum ExplorerPage { scanning = 0, tree = 1, empty = 2 };

// Gives the word that rows() puts after a method's name. The switch has no default, so a compiler
// can warn about an unhandled status; the empty string is for a value outside the enum.
QString statusWord(Status status) {
    switch (status) {
    case Status::notRun:
        return QStringLiteral("notRun");
    case Status::running:
        return QStringLiteral("running");
    case Status::passed:
        return QStringLiteral("passed");
    case Status::failed:
        return QStringLiteral("failed");
    case Status::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

// Makes only the arrow, down for open and right for closed. The caller connects the click, and the
// arrow does not turn by itself: a rebuilt row gets a new one.
QToolButton* disclosure(bool expanded, int size, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(IconMap::tinted(
        expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), size, color)));
    button->setIconSize(QSize(size, size));
    return button;
}

} // namespace

// Keeps its own copy of the method, so the row goes on showing the status it was built with. The
// parameter has been moved from, and the body must read method_ instead.
TestMethodRow::TestMethodRow(ThemeManager& theme, TestMethod method, TestService& service, QWidget* parent)
    : HoverRow(theme, parent), method_(std::move(method)) {
    setObjectName(QStringLiteral("TestMethodRow"));
    const PanelColors colors(theme);
    auto* row = new QHBoxLayout(this);
    // The left inset makes the tree's indent: targets start at 10, classes at 14 and methods,
    // which have no arrow, at 42.
    row->setContentsMargins(42, 2, 10, 2);
    row->setSpacing(6);
    QLabel* status = PanelParts::symbol(icon(method_.status), 11, color(method_.status, theme), this);
    // A fixed width keeps the test names aligned whichever status symbol stands before them.
    status->setFixedWidth(14);
    row->addWidget(status);
    row->addWidget(label(method_.name, Typography::captionSmall(), colors.textPrimary, this));
    // A test without a measured time gets no label; 1.234 seconds shows as "1.23s".
    if (method_.duration) {
        row->addWidget(label(QString::asprintf("%.2fs", *method_.duration), Typography::micro(),
                             colors.textMuted, this));
    }
    row->addStretch(1);
    run_ = PanelParts::iconButton(QStringLiteral("play.circle"), Typography::captionSmall().pixelSize(),
                                  colors.green, {}, this);
    run_->setObjectName(QStringLiteral("RunTest"));
    setHoverButton(run_);
    // The handler holds a copy of the method and the service, not the row, so it does not depend
    // on a row that a rebuild may replace once the run changes the state.
    connect(run_, &QAbstractButton::clicked, &service,
            [&service, method = method_] { service.runTest(method); });
    row->addWidget(run_);
}

QString TestMethodRow::icon(Status status) {
    switch (status) {
    case Status::notRun:
        return QStringLiteral("circle");
    case Status::running:
        return QStringLiteral("hourglass");
    case Status::passed:
        return QStringLiteral("checkmark.circle.fill");
    case Status::failed:
        return QStringLiteral("xmark.circle.fill");
    case Status::skipped:
        return QStringLiteral("forward.circle.fill");
    }
    return QStringLiteral("circle");
}

// Only a passed test takes its colour from the theme. Tests not run and skipped ones share the
// grey below and differ by their symbols.
QColor TestMethodRow::color(Status status, const ThemeManager& theme) {
    switch (status) {
    case Status::running:
        return QColor::fromRgb(255, 149, 0);
    case Status::passed:
        return PanelColors(theme).green;
    case Status::failed:
        return SystemColor::red();
    case Status::notRun:
    case Status::skipped:
        break;
    }
    // Also reached by a value outside the enum, which icon() likewise shows as not run.
    return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
}

// The parts are made without colours, and applyTheme() fills them in. They must all exist before
// followTheme() is called, because applyTheme() and the follow() it ends with use them unchecked.
// The folder is only stored here; the service gets it when the view is shown.
TestExplorerView::TestExplorerView(ThemeManager& theme, QString workingDirectory, TestProgramRunner& runner,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), service_(runner), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("TestExplorerView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    rule_ = PanelParts::rule(QColor(), this);
    column->addWidget(rule_);
    column->addWidget(makeContent(), 1);
    followTheme(theme_, this, [this] { applyTheme(); });
    connect(&service_, &TestService::stateChanged, this, &TestExplorerView::follow);
}

// The widgets kept as members are those that applyTheme() colours or follow() updates.
QWidget* TestExplorerView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    title_ = label(QStringLiteral("Tests"), Typography::captionSmallSemibold(), QColor(), header);
    row->addWidget(title_);
    summary_ = label({}, Typography::micro(), QColor(), header);
    summary_->setObjectName(QStringLiteral("Summary"));
    row->addWidget(summary_);
    row->addStretch(1);
    // Tells of a test run; the spinner for a scan is a separate one on the waiting page.
    spinner_ = new Spinner(Spinner::kSmallSide, header);
    row->addWidget(spinner_);
    runAll_ = new QPushButton(QStringLiteral("Run All"), header);
    runAll_->setObjectName(QStringLiteral("RunAll"));
    runAll_->setFlat(true);
    runAll_->setToolTip(QStringLiteral("Run all tests"));
    runAll_->setFont(Typography::captionSmallSemibold());
    runAll_->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*runAll_);
    // Goes straight to the service. The header changes only when stateChanged brings follow()
    // back.
    connect(runAll_, &QAbstractButton::clicked, &service_, &TestService::runAll);
    row->addWidget(runAll_);
    refresh_ = new QToolButton(header);
    refresh_->setObjectName(QStringLiteral("RefreshTests"));
    refresh_->setAutoRaise(true);
    refresh_->setToolTip(QStringLiteral("Refresh test list"));
    refresh_->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*refresh_);
    connect(refresh_, &QAbstractButton::clicked, &service_, &TestService::scanTests);
    row->addWidget(refresh_);
    return header;
}

// Adds the pages in the order of ExplorerPage: waiting, tree, empty. A page put between them would
// shift the numbers.
QWidget* TestExplorerView::makeContent() {
    states_ = new QStackedWidget(this);
    auto* waiting = new QWidget(states_);
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(new Spinner(Spinner::kSmallSide * 2, waiting), 0, Qt::AlignCenter);
    scanningText_ = label(QStringLiteral("Scanning tests…"), Typography::captionSmall(), QColor(), waiting);
    scanningText_->setAlignment(Qt::AlignCenter);
    waitingColumn->addWidget(scanningText_);
    waitingColumn->addStretch(1);
    states_->addWidget(waiting);

    // rows_ is the layout that rebuildTree() fills, and its parent widget is where the lookups
    // below start.
    QScrollArea* scroll = PanelParts::scrolledColumn(rows_, {0, 4, 0, 4}, 0, states_);
    states_->addWidget(scroll);

    auto* nothing = new QWidget(states_);
    auto* nothingColumn = new QVBoxLayout(nothing);
    nothingColumn->setSpacing(12);
    nothingColumn->addStretch(1);
    emptyIcon_ = new QLabel(nothing);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    nothingColumn->addWidget(emptyIcon_);
    emptyTitle_ = label(QStringLiteral("No tests found"), Typography::bodySmallMedium(), QColor(), nothing);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    nothingColumn->addWidget(emptyTitle_);
    emptyHint_ = label(QStringLiteral("Tests of pytest, CTest, npm test, go test, cargo test and Swift "
                                      "packages show here"),
                       Typography::captionSmall(), QColor(), nothing);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    nothingColumn->addWidget(emptyHint_);
    nothingColumn->addStretch(1);
    states_->addWidget(nothing);
    return states_;
}

void TestExplorerView::applyTheme() {
    const PanelColors colors(theme_);
    PanelParts::setBackground(*this, colors.bgDark);
    PanelParts::setTextColor(*this, colors.textPrimary);
    PanelParts::setBackground(*rule_, colors.borderSubtle);
    PanelParts::setTextColor(*title_, colors.textSecondary);
    PanelParts::setTextColor(*summary_, colors.textMuted);
    PanelParts::setTextColor(*runAll_, colors.green);
    runAll_->setIcon(QIcon(IconMap::tinted(QStringLiteral("play.fill"), 10, colors.green)));
    // The style sheet adds a second colour for the disabled state, so the button looks muted while
    // follow() keeps it off during a run.
    runAll_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                                          " QPushButton:disabled { color: %2; }")
                               .arg(colors.green.name(), colors.textMuted.name()));
    refresh_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.clockwise"),
                                            Typography::captionSmall().pixelSize(), colors.textMuted)));
    PanelParts::setTextColor(*scanningText_, colors.textSecondary);
    emptyIcon_->setPixmap(IconMap::tinted(QStringLiteral("checkmark.diamond"), 36, colors.textMuted));
    PanelParts::setTextColor(*emptyTitle_, colors.textSecondary);
    PanelParts::setTextColor(*emptyHint_, colors.textMuted);
    // The tree's rows take their colours when they are built, so a new theme reaches them only
    // through this rebuild.
    follow();
}

// Runs at each show, not just the first, so the service is handed the same folder again when the
// view comes back.
void TestExplorerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.setDirectory(workingDirectory_);
}

void TestExplorerView::setWorkingDirectory(const QString& folder) {
    // Stored as well as passed on; otherwise the next showEvent() would give the service the
    // former folder.
    workingDirectory_ = folder;
    service_.setDirectory(folder);
}

// Reads everything again from the service instead of asking what changed, so it can be called at
// any time once the widgets exist.
void TestExplorerView::follow() {
    summary_->setText(service_.lastRunSummary());
    summary_->setVisible(!service_.lastRunSummary().isEmpty());
    spinner_->setVisible(service_.isRunning());
    runAll_->setEnabled(!service_.isRunning());
    rebuildTree();
    // The waiting page is only for a scan with nothing to show yet. With 3 targets known, a new
    // scan leaves the tree in view; with none, the page is scanning during the scan and empty
    // after it.
    if (service_.isScanning() && service_.targets().isEmpty()) {
        states_->setCurrentIndex(scanning);
    } else {
        states_->setCurrentIndex(service_.targets().isEmpty() ? empty : tree);
    }
}

// Replaces each row, so pointers from the lookups below must not be kept across a state change.
// Open nodes stay open because the service's targets carry that state.
void TestExplorerView::rebuildTree() {
    PanelParts::clear(*rows_);
    QWidget* body = rows_->parentWidget();
    for (int index = 0; index < service_.targets().size(); ++index) {
        rows_->addWidget(targetRow(index, body));
    }
}

QWidget* TestExplorerView::targetRow(int index, QWidget* parent) {
    const PanelColors colors(theme_);
    // This reference into the service's list is used only while the row is built. The click
    // handler captures the index and plain values instead.
    const TestTarget& target = service_.targets()[index];
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("TestTargetRow"));
    // rows() and namedRow() identify the row by this property.
    box->setProperty("name", target.name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(6);
    QToolButton* toggle = disclosure(target.isExpanded, 8, colors.textMuted, box);
    toggle->setObjectName(QStringLiteral("Disclosure"));
    // Asks for the opposite of the state this row was built with. The index is a position in the
    // service's list, so it is right only as long as the tree matches that list, which the rebuild
    // in follow() keeps up.
    connect(toggle, &QAbstractButton::clicked, this,
            [this, index, expanded = target.isExpanded] { service_.setTargetExpanded(index, !expanded); });
    line->addWidget(toggle);
    line->addWidget(PanelParts::symbol(QStringLiteral("testtube.2"), Typography::captionSmall().pixelSize(),
                                       colors.accent, box));
    line->addWidget(label(target.name, Typography::captionSmallSemibold(), colors.textPrimary, box));
    line->addStretch(1);
    // Sums over the classes: one with 3 passed and 1 failed and one with 2 passed give "5 passed"
    // and "1 failed". A count of zero gets no label.
    int passed = 0;
    int failed = 0;
    for (const TestClass& testClass : target.classes) {
        passed += testClass.passCount();
        failed += testClass.failCount();
    }
    if (passed > 0) {
        QLabel* shown =
            label(QStringLiteral("%1 passed").arg(passed), Typography::micro(), colors.green, box);
        // Both count labels share this name. rows() gathers them among the direct children of the
        // box, with passed first as it is created first.
        shown->setObjectName(QStringLiteral("Count"));
        line->addWidget(shown);
    }
    if (failed > 0) {
        QLabel* shown =
            label(QStringLiteral("%1 failed").arg(failed), Typography::micro(), SystemColor::red(), box);
        shown->setObjectName(QStringLiteral("Count"));
        line->addWidget(shown);
    }
    column->addLayout(line);
    // The classes of a closed target are not built at all, so lookups for them or their methods
    // find nothing until it is opened.
    if (target.isExpanded) {
        for (int classIndex = 0; classIndex < target.classes.size(); ++classIndex) {
            column->addWidget(classRow(index, classIndex, box));
        }
    }
    return box;
}

// Takes the positions of the target and of the class within it, the pair that setClassExpanded()
// needs for the toggle.
QWidget* TestExplorerView::classRow(int target, int index, QWidget* parent) {
    const PanelColors colors(theme_);
    const TestClass& testClass = service_.targets()[target].classes[index];
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("TestClassRow"));
    box->setProperty("name", testClass.name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(14, 3, 10, 3);
    line->setSpacing(6);
    QToolButton* toggle = disclosure(testClass.isExpanded, 7, colors.textMuted, box);
    toggle->setObjectName(QStringLiteral("Disclosure"));
    connect(toggle, &QAbstractButton::clicked, this, [this, target, index, expanded = testClass.isExpanded] {
        service_.setClassExpanded(target, index, !expanded);
    });
    line->addWidget(toggle);
    line->addWidget(label(testClass.name, Typography::captionSmallMedium(), colors.textPrimary, box));
    // Passed out of all methods, such as "2/5". Unlike a target's counts it is shown at zero too,
    // and rows() depends on that label being there.
    QLabel* count = label(QStringLiteral("%1/%2").arg(testClass.passCount()).arg(testClass.methods.size()),
                          Typography::micro(), colors.textMuted, box);
    count->setObjectName(QStringLiteral("Count"));
    line->addWidget(count);
    line->addStretch(1);
    QToolButton* run = PanelParts::iconButton(QStringLiteral("play.circle"),
                                              Typography::captionSmall().pixelSize(), colors.green, {}, box);
    run->setObjectName(QStringLiteral("RunClass"));
    // Capturing the reference by value copies the whole class, so the click runs the class as this
    // row shows it and holds no reference into the service's list.
    connect(run, &QAbstractButton::clicked, this, [this, testClass] { service_.runClass(testClass); });
    line->addWidget(run);
    column->addLayout(line);
    // As with targets, a closed class has no method rows.
    if (testClass.isExpanded) {
        for (const TestMethod& method : testClass.methods) {
            column->addWidget(new TestMethodRow(theme_, method, service_, box));
        }
    }
    return box;
}

// Asks whether the spinner itself was hidden. isVisible() would also be false whenever the view or
// a parent is off screen.
bool TestExplorerView::showsSpinner() const {
    return !spinner_->isHidden();
}

QString TestExplorerView::shownState() const {
    switch (states_->currentIndex()) {
    case scanning:
        return QStringLiteral("scanning");
    case tree:
        return QStringLiteral("tree");
    default:
        return QStringLiteral("empty");
    }
}

// Writes the tree as text, two spaces deeper for each level, for example "Core 5 passed 1 failed",
// then "  ParserTests 2/5", then "    testEmpty passed". Each search stays with direct children,
// so a class's count is not taken for its target's and methods come under their own class. Closed
// nodes add no lines below them.
QStringList TestExplorerView::rows() const {
    QStringList lines;
    for (QWidget* target : rows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("TestTargetRow"),
                                                                         Qt::FindDirectChildrenOnly)) {
        QString line = target->property("name").toString();
        for (QLabel* count :
             target->findChildren<QLabel*>(QStringLiteral("Count"), Qt::FindDirectChildrenOnly)) {
            line += u' ' + count->text();
        }
        lines.append(line);
        for (QWidget* testClass :
             target->findChildren<QWidget*>(QStringLiteral("TestClassRow"), Qt::FindDirectChildrenOnly)) {
            lines.append(
                QStringLiteral("  ") + testClass->property("name").toString() + u' ' +
                testClass->findChild<QLabel*>(QStringLiteral("Count"), Qt::FindDirectChildrenOnly)->text());
            // Method rows are found by their type and give their stored method, so they need no
            // "name" property.
            for (auto* method : testClass->findChildren<TestMethodRow*>(Qt::FindDirectChildrenOnly)) {
                lines.append(QStringLiteral("    ") + method->method().name + u' ' +
                             statusWord(method->method().status));
            }
        }
    }
    return lines;
}

// Searches all levels, because class rows lie inside target rows. The first match wins: with two
// classes of one name in different targets, the earlier is returned. Null if the row has not been
// built.
QWidget* TestExplorerView::namedRow(const QString& kind, const QString& name) const {
    for (QWidget* row : rows_->parentWidget()->findChildren<QWidget*>(kind)) {
        if (row->property("name").toString() == name) {
            return row;
        }
    }
    return nullptr;
}

QAbstractButton* TestExplorerView::targetToggle(const QString& target) const {
    QWidget* row = namedRow(QStringLiteral("TestTargetRow"), target);
    // Direct children only, since the class rows inside the box have a "Disclosure" button too.
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("Disclosure"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

// Null while the class's target is closed, as the row then does not exist.
QAbstractButton* TestExplorerView::classToggle(const QString& testClass) const {
    QWidget* row = namedRow(QStringLiteral("TestClassRow"), testClass);
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("Disclosure"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

QAbstractButton* TestExplorerView::classRunButton(const QString& testClass) const {
    QWidget* row = namedRow(QStringLiteral("TestClassRow"), testClass);
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("RunClass"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

// Compares ids, not names. The row exists only while both its target and its class are open;
// otherwise the result is null.
TestMethodRow* TestExplorerView::methodRow(const QString& id) const {
    for (auto* row : rows_->parentWidget()->findChildren<TestMethodRow*>()) {
        if (row->method().id == id) {
            return row;
        }
    }
    return nullptr;
}

} // namespace tolva

#include "moc_test_explorer.cpp"
