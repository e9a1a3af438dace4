#pragma once

// Whether the labels a person sees show all of their text: a wrapped label as
// tall as its lines need at the width it was given, and every label inside
// each parent that draws it. Checked on a window laid out at one size.

#include <QAbstractScrollArea>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tolva::test {

namespace detail {

inline QString labelName(const QLabel& label) {
    const QString text = label.text().simplified();
    return u'\'' + (text.size() > 40 ? text.left(40) + QStringLiteral("…") : text) + u'\'';
}

// The first parent that cuts `label` off, up to `root`; a scroll area's
// viewport ends the search, since what it holds may lie out of view.
inline const QWidget* cuttingParent(const QLabel& label, const QWidget& root) {
    QRect area = label.rect();
    const QWidget* child = &label;
    for (const QWidget* parent = label.parentWidget(); parent && child != &root;
         parent = parent->parentWidget()) {
        area.translate(child->pos());
        const auto* scrolled = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (scrolled && scrolled->viewport() == parent) {
            return nullptr;
        }
        if (!parent->rect().contains(area)) {
            return parent;
        }
        child = parent;
    }
    return nullptr;
}

} // namespace detail

// What is wrong with each shown label under `root` that is cut off: a
// wrapped label lower than its height for its width, or any label reaching
// outside a parent. Empty when every label shows all of its text.
inline QStringList clippedLabels(const QWidget& root) {
    QStringList faults;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || !label->pixmap().isNull()) {
            continue;
        }
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed) {
                faults << QStringLiteral("%1 is %2 high at width %3 but its lines need %4")
                              .arg(detail::labelName(*label))
                              .arg(label->height())
                              .arg(label->width())
                              .arg(needed);
                continue;
            }
        }
        if (const QWidget* parent = detail::cuttingParent(*label, root)) {
            faults << QStringLiteral("%1 reaches outside %2 (%3)")
                          .arg(detail::labelName(*label),
                               QString::fromLatin1(parent->metaObject()->className()), parent->objectName());
        }
    }
    return faults;
}

} // namespace tolva::test
