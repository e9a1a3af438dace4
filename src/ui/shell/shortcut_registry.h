#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace tolva {

// The keyboard shortcuts of one window. Each key is bound once, to one named
// action; the menus show the same actions, so a menu item and a shortcut never
// compete for a key. A key that is already bound is refused. Nothing fires
// while a modal sheet or dialog is open over the window.
class ShortcutRegistry final : public QObject {
    Q_OBJECT

public:
    // The actions act while `window` (or any widget in it) is active.
    explicit ShortcutRegistry(QWidget& window);
    ~ShortcutRegistry() override;

    // Binds `key` to `action` under `name`. False, and nothing bound, when the
    // key or the name is taken.
    bool bind(const QString& name, const QKeySequence& key, std::function<void()> action);

    // The action of `name`, for a menu to show; null when none is bound.
    QAction* action(const QString& name) const;
    // The name bound to `key`; empty when the key is free.
    QString nameFor(const QKeySequence& key) const;
    QList<QKeySequence> keys() const;

    // Runs the action of `name` as its key would; false when it did not run.
    bool trigger(const QString& name);

Q_SIGNALS:
    // A key reached more than one binding; with one binding per key this never
    // happens, and tests watch that it does not.
    void ambiguous(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool blockedByModal() const;

    QWidget& window_;
    QHash<QString, QAction*> actions_;
    QHash<QKeySequence, QString> names_;
    QHash<QString, std::function<void()>> callbacks_;
};

} // namespace tolva
