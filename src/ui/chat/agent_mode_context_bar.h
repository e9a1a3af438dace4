#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tolva {

class MessageRowButton;
class MessageRowGlyph;
class ThemeManager;

// The card above the composer that collects three optional pieces of context
// (platform, constraints, libraries or patterns) for a message sent in spec
// mode. It only reports: continued() with the collected text, skipped(), and
// cancelled() from its close button. The owner sends, and calls reset()
// before each showing so every showing starts with empty fields.
class SpecContextBar final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("Spec Mode");
    inline static const QString kSubtitle = QStringLiteral("\u2014 add context before sending");

    explicit SpecContextBar(ThemeManager& theme, QWidget* parent = nullptr);

    // One "Prefix: value" line per field whose value is not empty once spaces
    // and tabs are cut from its ends, joined by line feeds; empty when no field
    // holds anything.
    QString buildContext() const;
    // Empties the three fields.
    void reset();

    QLineEdit* platformField() const { return fields_[0]; }
    QLineEdit* constraintsField() const { return fields_[1]; }
    QLineEdit* librariesField() const { return fields_[2]; }
    QAbstractButton* continueButton() const;
    QAbstractButton* skipButton() const;
    QAbstractButton* closeButton() const;

Q_SIGNALS:
    void continued(const QString& context);
    void skipped();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    ThemeManager& theme_;
    std::array<QLineEdit*, 3> fields_{};
    std::array<QLabel*, 3> fieldLabels_{};
    MessageRowGlyph* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    MessageRowGlyph* arrow_;
    MessageRowButton* skip_;
    MessageRowButton* continue_;
    MessageRowButton* close_;
};

} // namespace tolva
