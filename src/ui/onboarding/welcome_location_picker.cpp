/*
 * Shows a folder path in one line beside a button that replaces it. The button asks the chooser
 * given at construction, and a chosen folder goes through setPath(), which keeps the full path for
 * path() and gives the label a form with "~" for home. The label in turn cuts that form to its
 * current width, so there are three versions of the path, and only the first is fit for file
 * operations.
 */
#include "ui/onboarding/welcome_location_picker.h"

#include "ui/kit/typography.h"
#include "ui/onboarding/welcome_project_defaults.h"
#include "ui/settings/settings_style.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

// A one-line label that cuts a long text in the middle.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return full_; }
    // A label's own hint would grow with its text and keep the row from shrinking; 40 matches the
    // least width that elide() cuts to.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The cut depends on the width, so it is made afresh from full_ at each resize; cutting
        // the shown text again would lose characters for good.
        elide();
    }

private:
    void elide() { QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, qMax(40, width()))); }
    QString full_;
};

} // namespace

std::optional<QString> chooseFolderWithDialog(QWidget* parent, const QString& message) {
    const QString folder = QFileDialog::getExistingDirectory(parent, message);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    QString path = folder;
    // "/srv/code/" becomes "/srv/code", while the root "/" is kept by the size test.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

WelcomeLocationPicker::WelcomeLocationPicker(const QString& title, QString path, ThemeManager& theme,
                                             FolderChooser chooser, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), chooser_(std::move(chooser)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        SettingsStyle::label(title, Typography::captionSemibold(), theme, &ThemePalette::textMuted, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* shown = new MiddleElidedLabel(this);
    // Keeps a folder name that contains markup from being rendered as rich text.
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(Typography::bodySmall());
    SettingsStyle::tintText(*shown, theme, &ThemePalette::textSecondary);
    // With the width hint ignored, the text set while resizing can't ask the layout for another
    // width.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shown_ = shown;
    row->addWidget(shown_, 1);
    choose_ = new QPushButton(QStringLiteral("Choose\u2026"), this);
    choose_->setFont(Typography::bodySmallMedium());
    // Inside a dialog, Enter could otherwise press this button instead of the dialog's default
    // one.
    choose_->setAutoDefault(false);
    row->addWidget(choose_);
    column->addLayout(row);
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (!chooser_) {
            return;
        }
        if (const auto chosen = chooser_(window(), QString())) {
            setPath(*chosen);
        }
    });
    setPath(path_);
}

void WelcomeLocationPicker::setPath(const QString& path) {
    path_ = path;
    // The cast holds because the constructor puts nothing but a MiddleElidedLabel in shown_; it
    // also means setPath() can't be called before shown_ is set.
    static_cast<MiddleElidedLabel*>(shown_)->setFullText(WelcomeProjectDefaults::abbreviatingWithTilde(path));
}

QString WelcomeLocationPicker::shownPath() const {
    // The text with "~" but before the cut, so it doesn't depend on the width.
    return static_cast<MiddleElidedLabel*>(shown_)->fullText();
}

} // namespace tolva

#include "moc_welcome_location_picker.cpp"
