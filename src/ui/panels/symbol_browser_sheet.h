#pragma once

#include "os/clock.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace tolva {

class ThemeManager;

// A sheet of common symbols as a searchable grid. Clicking one puts the image
// expression that names it on the clipboard and marks it copied for a moment.
class SFSymbolBrowserSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr Clock::Duration kCopiedMarkDuration{1500};

    // The symbols offered, in display order.
    static const QStringList& commonSymbols();
    // Image(systemName: "<name>")
    static QString imageExpression(const QString& name);
    // The names containing `search` (as typed, not trimmed) by the localized
    // case-insensitive test; all of them for an empty search.
    static QStringList filteredSymbols(const QString& search);

    // The copied mark's timer runs on `clock`.
    SFSymbolBrowserSheet(ThemeManager& theme, Clock& clock, QWidget* parent = nullptr);
    ~SFSymbolBrowserSheet() override;

    void copySymbol(const QString& name);
    const std::optional<QString>& copiedSymbol() const { return copiedSymbol_; }

    // For tests: what is shown.
    QLineEdit& searchField() const { return *search_; }
    QToolButton& closeButton() const { return *close_; }
    QListWidget& grid() const { return *grid_; }
    QStringList shownSymbols() const;

private:
    void refill();
    void paintCell(QListWidgetItem& cell) const;
    void setCopied(std::optional<QString> name);

    ThemeManager& theme_;
    Clock& clock_;
    QLineEdit* search_ = nullptr;
    QToolButton* close_ = nullptr;
    QListWidget* grid_ = nullptr;
    std::optional<QString> copiedSymbol_;
    // Each copy starts its own mark: a newer copy replaces the pending timer, so
    // the newest mark lasts its full time.
    std::unique_ptr<ClockTimer> copiedTimer_;
};

} // namespace tolva
