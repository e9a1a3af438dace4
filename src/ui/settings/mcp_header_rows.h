#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tolva {

class ThemeManager;

// The HTTP header rows of a server sheet: a name and a value each, with a row
// added or removed by button. Values are typed hidden and never shown again: a
// listed header's stored value stays unless a new one is typed.
class MCPHeaderRows final : public QWidget {
    Q_OBJECT

public:
    MCPHeaderRows(ThemeManager& theme, QWidget* parent);

    // One row per listed header, its value left to the keyring.
    void setStoredNames(const QStringList& names);
    QPushButton& addRowButton() const { return *addRow_; }
    // The row's fields, in order; each row holds a name and a value field.
    QList<std::pair<QLineEdit*, QLineEdit*>> rows() const;

    // The names of the rows that have one, trimmed, in row order.
    QStringList names() const;
    // The values typed in this sheet, by name.
    QMap<QString, QString> typedValues() const;
    // Every named row has a usable name and value (a listed header may keep its
    // stored one), and no name comes twice.
    bool isValid() const;

Q_SIGNALS:
    void changed();

private:
    void addRow(const QString& name);
    QList<QWidget*> rowWidgets() const;

    ThemeManager& theme_;
    QVBoxLayout* list_;
    QPushButton* addRow_;
};

} // namespace tolva
