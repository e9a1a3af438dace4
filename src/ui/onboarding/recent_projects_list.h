#pragma once

#include "core/recent_projects.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace tolva {

class ThemeManager;

// One remembered project: kind, name, path with "~", and a pin. A folder that is
// gone is dimmed and ignores clicks; its menu can still pin or remove it.
class RecentProjectRow final : public QAbstractButton {
    Q_OBJECT

public:
    RecentProjectRow(Project project, ProjectStore& store, ThemeManager& theme,
                     std::function<void(const QString&)> onOpen, QWidget* parent = nullptr);

    const Project& project() const { return project_; }
    // Asked afresh each time.
    bool exists() const;
    QString shownPath() const;
    QString accessibleText() const;
    // The context menu's actions, in order, made for the folder as it is now.
    QMenu* makeMenu(QWidget* parent) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void open() const;

    Project project_;
    ProjectStore& store_;
    ThemeManager& theme_;
    std::function<void(const QString&)> onOpen_;
    bool hovered_ = false;
};

// The store's recents in its order, or "No Recent Projects"; redrawn whenever
// the store publishes.
class RecentProjectsList final : public QWidget {
    Q_OBJECT

public:
    RecentProjectsList(ProjectStore& store, ThemeManager& theme, std::function<void(const QString&)> onOpen,
                       QWidget* parent = nullptr);

    QList<RecentProjectRow*> rows() const;
    bool showsEmptyState() const;

private:
    void rebuild();

    ProjectStore& store_;
    ThemeManager& theme_;
    std::function<void(const QString&)> onOpen_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_;
};

} // namespace tolva
