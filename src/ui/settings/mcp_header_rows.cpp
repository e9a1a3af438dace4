#include "ui/settings/mcp_header_rows.h"

#include "core/frontmatter.h"
#include "mcp/mcp_server_config.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace tolva {

namespace {

const char* const kNameField = "headerName";
const char* const kValueField = "headerValue";
// A row the sheet opened with: its value is in the keyring already.
const char* const kStoredRow = "storedHeader";

} // namespace

MCPHeaderRows::MCPHeaderRows(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsStyle::finePrint(
        QStringLiteral("HTTP headers sent with every request. Their values are kept in the system keyring."),
        theme, this));
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    column->addLayout(list_);
    addRow_ = SettingsStyle::plainButton(QStringLiteral("Add Header"), Typography::caption(), theme,
                                         SettingsStyle::secondaryText(), this);
    column->addWidget(addRow_, 0, Qt::AlignLeft);
    connect(addRow_, &QAbstractButton::clicked, this, [this] { addRow({}); });
}

void MCPHeaderRows::setStoredNames(const QStringList& names) {
    for (const QString& name : names) {
        addRow(name);
    }
}

void MCPHeaderRows::addRow(const QString& name) {
    auto* row = new QWidget(this);
    row->setProperty(kStoredRow, !name.isEmpty());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* nameField = SettingsStyle::textField(QStringLiteral("Header (e.g. Authorization)"), theme_, row);
    nameField->setObjectName(QString::fromLatin1(kNameField));
    nameField->setText(name);
    auto* valueField = SettingsStyle::textField(
        name.isEmpty() ? QStringLiteral("Value") : QStringLiteral("Stored in the keyring"), theme_, row);
    valueField->setObjectName(QString::fromLatin1(kValueField));
    valueField->setEchoMode(QLineEdit::Password);
    auto* remove = SettingsStyle::plainButton(QStringLiteral("Remove"), Typography::caption(), theme_,
                                              SettingsStyle::secondaryText(), row);
    layout->addWidget(nameField, 2);
    layout->addWidget(valueField, 3);
    layout->addWidget(remove);
    list_->addWidget(row);
    // Made after the sheet was shown: a child is shown only when told.
    row->show();
    connect(nameField, &QLineEdit::textChanged, this, &MCPHeaderRows::changed);
    connect(valueField, &QLineEdit::textChanged, this, &MCPHeaderRows::changed);
    connect(remove, &QAbstractButton::clicked, this, [this, row] {
        // Hidden rows count no more; the widget goes once the click is over.
        row->hide();
        row->deleteLater();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

QList<QWidget*> MCPHeaderRows::rowWidgets() const {
    QList<QWidget*> rows;
    for (int i = 0; i < list_->count(); ++i) {
        QWidget* row = list_->itemAt(i)->widget();
        if (row && !row->isHidden()) {
            rows.append(row);
        }
    }
    return rows;
}

QList<std::pair<QLineEdit*, QLineEdit*>> MCPHeaderRows::rows() const {
    QList<std::pair<QLineEdit*, QLineEdit*>> rows;
    for (QWidget* row : rowWidgets()) {
        rows.append(std::pair(row->findChild<QLineEdit*>(QString::fromLatin1(kNameField)),
                              row->findChild<QLineEdit*>(QString::fromLatin1(kValueField))));
    }
    return rows;
}

QStringList MCPHeaderRows::names() const {
    QStringList names;
    for (const auto& [name, value] : rows()) {
        if (const QString trimmed = trimmedHorizontalSpace(name->text()); !trimmed.isEmpty()) {
            names.append(trimmed);
        }
    }
    return names;
}

QMap<QString, QString> MCPHeaderRows::typedValues() const {
    QMap<QString, QString> values;
    for (const auto& [name, value] : rows()) {
        const QString trimmed = trimmedHorizontalSpace(name->text());
        if (!trimmed.isEmpty() && !value->text().isEmpty()) {
            values.insert(trimmed, value->text());
        }
    }
    return values;
}

bool MCPHeaderRows::isValid() const {
    QSet<QString> seen;
    for (QWidget* row : rowWidgets()) {
        const QString trimmed =
            trimmedHorizontalSpace(row->findChild<QLineEdit*>(QString::fromLatin1(kNameField))->text());
        const QString value = row->findChild<QLineEdit*>(QString::fromLatin1(kValueField))->text();
        if (trimmed.isEmpty() && value.isEmpty()) {
            continue;
        }
        // A new header needs its value; a listed one keeps the stored value.
        const bool needsValue = !row->property(kStoredRow).toBool();
        if (!MCPHeaderRules::isValidName(trimmed) || !MCPHeaderRules::isValidValue(value) ||
            (needsValue && value.isEmpty()) || seen.contains(trimmed.toLower())) {
            return false;
        }
        seen.insert(trimmed.toLower());
    }
    return true;
}

} // namespace tolva

#include "moc_mcp_header_rows.cpp"
