#pragma once

#include "devservices/schema_service.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolva {

class ThemeManager;

// One entity: its source, name, badge, and its attribute and relationship rows.
class EntityCard final : public QWidget {
    Q_OBJECT
public:
    EntityCard(ThemeManager& theme, SchemaEntity entity, QWidget* parent = nullptr);

    const SchemaEntity& entity() const { return entity_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The texts of the rows under the title, in order.
    QStringList rowTexts() const { return rowTexts_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    SchemaEntity entity_;
    bool selected_ = false;
    QStringList rowTexts_;
};

// The data schema panel: one card per entity of the project's models, read only.
// It owns its service and scans the chat's folder each time it comes on screen,
// on Refresh and whenever the folder changes.
class SchemaEditorPanel final : public QWidget {
    Q_OBJECT
public:
    enum ContentState { loading = 0, empty = 1, list = 2 };

    SchemaEditorPanel(ThemeManager& theme, QString workingDirectory, QWidget* parent = nullptr);

    SchemaService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);
    const std::optional<QString>& selectedEntity() const { return selectedEntity_; }

    QToolButton& refreshButton() const { return *refresh_; }
    int contentState() const;
    QList<EntityCard*> cards() const { return cards_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void select(const QString& id);

    ThemeManager& theme_;
    SchemaService service_;
    QString workingDirectory_;
    std::optional<QString> selectedEntity_;
    QToolButton* refresh_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    QList<EntityCard*> cards_;
};

} // namespace tolva
