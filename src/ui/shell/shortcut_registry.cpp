/*
 * Binds keys to named callbacks through actions added to one window, and refuses to run them while
 * another window is modal. A successful bind() fills three tables together: name to action, key to
 * name and name to callback. A key press or a menu click fires the action, whose signal leads to
 * trigger(), the same path a direct call takes, so the modal check covers them alike.
 */
#include "ui/shell/shortcut_registry.h"

#include "os/tolva_logger.h"

#include <QAction>
#include <QApplication>
#include <QShortcutEvent>
#include <QWidget>

namespace tolva {

ShortcutRegistry::ShortcutRegistry(QWidget& window) : QObject(&window), window_(window) {}

ShortcutRegistry::~ShortcutRegistry() = default;

bool ShortcutRegistry::bind(const QString& name, const QKeySequence& key, std::function<void()> action) {
    // Checked before anything is created, so a refusal leaves the tables and the window unchanged.
    if (key.isEmpty() || names_.contains(key) || actions_.contains(name)) {
        qCWarning(TolvaLogger::general) << "Shortcut" << key.toString() << "for" << name
                                        << "refused: already bound to" << names_.value(key, name);
        return false;
    }
    auto* qaction = new QAction(name, &window_);
    qaction->setObjectName(name);
    qaction->setShortcut(key);
    qaction->setShortcutContext(Qt::WindowShortcut);
    qaction->setAutoRepeat(false);
    window_.addAction(qaction);
    connect(qaction, &QAction::triggered, this, [this, name] { trigger(name); });
    // Qt delivers shortcut events to the action object itself, so the filter sits there and sees
    // the ambiguity flag before the action handles the event.
    qaction->installEventFilter(this);
    actions_.insert(name, qaction);
    names_.insert(key, name);
    callbacks_.insert(name, std::move(action));
    return true;
}

QAction* ShortcutRegistry::action(const QString& name) const {
    return actions_.value(name);
}

QString ShortcutRegistry::nameFor(const QKeySequence& key) const {
    return names_.value(key);
}

QList<QKeySequence> ShortcutRegistry::keys() const {
    return names_.keys();
}

bool ShortcutRegistry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        Q_EMIT ambiguous(watched->objectName());
    }
    return QObject::eventFilter(watched, event);
}

bool ShortcutRegistry::blockedByModal() const {
    const QWidget* modal = QApplication::activeModalWidget();
    // A modal window that is the registry's own window does not count, so shortcuts bound inside a
    // dialog still work there.
    return modal && modal->window() != window_.window();
}

bool ShortcutRegistry::trigger(const QString& name) {
    const auto callback = callbacks_.constFind(name);
    if (callback == callbacks_.cend() || blockedByModal()) {
        return false;
    }
    (*callback)();
    return true;
}

} // namespace tolva

#include "moc_shortcut_registry.cpp"
