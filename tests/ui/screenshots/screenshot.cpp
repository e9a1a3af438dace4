#include "screenshot.h"

#include "engine/agent_scenario.h"
#include "ui/chat/block_text_view.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace tolva::test {

LightTheme::LightTheme()
    : defaults_(directory_.filePath(QStringLiteral("defaults.json"))), theme_(defaults_) {
    theme_.setTheme(AppTheme::light);
}

namespace {

void appendTextsOf(const QWidget& widget, QStringList& texts) {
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

QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    appendTextsOf(root, texts);
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        if (child->isVisibleTo(&root)) {
            appendTextsOf(*child, texts);
        }
    }
    texts.removeAll(QString());
    return texts;
}

void showSettled(QWidget& panel, const std::function<bool()>& settled) {
    panel.resize(kPanelSize);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(pumpUntil(settled));
    QCoreApplication::processEvents();
}

qsizetype colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

void saveScreenshot(QWidget& window, ThemeManager& theme, const QString& name, QSize size,
                    const QString& keyText, const std::function<QStringList()>& texts) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through with-xvfb (ctest does)";
    followThemeAppearance(window, theme);
    window.setAutoFillBackground(true);
    if (!size.isEmpty()) {
        window.resize(size);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name.toStdString();
    // Layouts and repaints the showing posted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QStringList shown = texts ? texts() : shownTexts(window);
    const bool found =
        std::any_of(shown.begin(), shown.end(), [&](const QString& text) { return text.contains(keyText); });
    EXPECT_TRUE(found) << name.toStdString() << ": \"" << keyText.toStdString() << "\" is not shown among\n"
                       << shown.join(u'\n').toStdString();

    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    if (!size.isEmpty()) {
        EXPECT_EQ(image.size() / image.devicePixelRatio(), size) << name.toStdString();
    }
    EXPECT_GT(colourCount(image), 1) << name.toStdString() << " is blank";
    EXPECT_TRUE(image.save(screenshotFolder() + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

} // namespace tolva::test
