#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

struct SchemaAttribute {
    // Entity name, ".", property name.
    QString id;
    QString name;
    // As declared, every "?" removed.
    QString type;
    bool isOptional = false;
    std::optional<QString> defaultValue;
    bool operator==(const SchemaAttribute&) const = default;
};

struct SchemaRelationship {
    QString id;
    QString name;
    // The element type.
    QString destination;
    bool isToMany = true;
    std::optional<QString> inverse;
    bool operator==(const SchemaRelationship&) const = default;
};

struct SchemaEntity {
    enum class SchemaSource { coreData, swiftData };

    // The name, as `name`.
    QString id;
    QString name;
    QList<SchemaAttribute> attributes;
    QList<SchemaRelationship> relationships;
    SchemaSource source = SchemaSource::swiftData;
    bool operator==(const SchemaEntity&) const = default;

    static QString rawValue(SchemaSource source);
};

// The project's data models as one flat list of entities: Core Data bundles by
// their entity names, SwiftData classes by line rules. Reads only; of
// overlapping scans only the newest publishes. Used on the GUI thread.
class SchemaService : public QObject {
    Q_OBJECT
public:
    explicit SchemaService(QObject* parent = nullptr);

    // Walk order, then order within a file (.build, node_modules and .git not entered).
    static QList<SchemaEntity> discoverEntities(const QString& root);
    // The entity names of the bundle's first model version.
    static QList<SchemaEntity> parseCoreDataModel(const QString& bundlePath);
    static QList<SchemaEntity> parseSwiftDataModels(const QString& text);

    const QList<SchemaEntity>& entities() const { return entities_; }
    bool isLoading() const { return isLoading_; }
    // An empty path changes nothing.
    void setDirectory(const QString& path);

Q_SIGNALS:
    void entitiesChanged();
    void isLoadingChanged();

private:
    QList<SchemaEntity> entities_;
    bool isLoading_ = false;
    quint64 generation_ = 0;
};

} // namespace tolva
