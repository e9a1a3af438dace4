#pragma once

// What a picture of a view shows: the texts a person reads in it and whether it
// was drawn at all, for the cases that keep a picture of a view and must fail
// when the view shows nothing of its state.

#include "ui/chat/block_text_view.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva::test {

namespace shown_picture_detail {

inline void appendTextsOf(const QWidget& widget, QStringList& texts) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        texts.append(label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        texts.append(button->text());
    } else if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        texts.append(field->text().isEmpty() ? field->placeholderText() : field->text());
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) {
        texts.append(plain->toPlainText());
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(&widget)) {
        texts.append(rich->toPlainText());
    } else if (const auto* block = qobject_cast<const BlockTextView*>(&widget)) {
        texts.append(block->toPlainText());
    } else if (const auto* list = qobject_cast<const QListWidget*>(&widget)) {
        for (int row = 0; row < list->count(); ++row) {
            if (!list->item(row)->isHidden()) {
                texts.append(list->item(row)->text());
            }
        }
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            texts.append(tabs->tabText(tab));
        }
    } else if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        texts.append(combo->currentText());
    } else if (const auto* menu = qobject_cast<const QMenu*>(&widget)) {
        for (const QAction* action : menu->actions()) {
            if (action->isVisible()) {
                texts.append(action->text());
            }
        }
    }
}

} // namespace shown_picture_detail

// Every text a person reads in `root` and what it shows of itself: labels,
// buttons, fields, text views, list items, tab titles and menu items.
inline QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    shown_picture_detail::appendTextsOf(root, texts);
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        if (child->isVisibleTo(&root)) {
            shown_picture_detail::appendTextsOf(*child, texts);
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The distinct colours of an image, sampled on a grid of a few pixels.
inline qsizetype colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

// The picture `image` of `view` was drawn (more than its background) and the
// view shows each of `keyTexts` (each within one of its texts).
inline void expectPictureShows(const QWidget& view, const QImage& image, const QStringList& keyTexts,
                               const QStringList& alsoShown = {}) {
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(colourCount(image), 2) << "the picture is blank";
    const QStringList shown = shownTexts(view) + alsoShown;
    for (const QString& key : keyTexts) {
        EXPECT_TRUE(
            std::any_of(shown.begin(), shown.end(), [&](const QString& text) { return text.contains(key); }))
            << '"' << key.toStdString() << "\" is not shown among\n"
            << shown.join(u'\n').toStdString();
    }
}

} // namespace tolva::test
