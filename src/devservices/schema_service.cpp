/*
 * Finds a project's data models by reading its files as text on a worker. A walk of the root hands
 * each Swift file to a line-by-line state machine and each Core Data bundle to a regular
 * expression, and both add to one flat list. Setting a directory starts that walk and publishes
 * its result in the service. A generation number, raised by each request with a path, decides
 * whether a finished scan may still publish; the parsers keep no state between calls.
 */
#include "devservices/schema_service.h"

#include "core/frontmatter.h"
#include "core/worker_task.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>

namespace tolva {

namespace {

// Returns the text before the first c, or the whole text when c is absent, so cuts at different
// characters can be nested in any order.
QString cutAt(const QString& text, QChar c) {
    const qsizetype at = text.indexOf(c);
    return at < 0 ? text : text.left(at);
}

// The class being read, up to its closing brace. marked alone means @Model was seen but no class
// line yet; from the class line on, name is set and property lines count.
struct OpenModel {
    bool marked = false;
    std::optional<QString> name;
    QList<SchemaAttribute> attributes;
    QList<SchemaRelationship> relationships;
};

// Needs model.name to be set, since ids are built from it. In a class Trip, "var note: String? =
// nil" splits at the colon, the type part is cut at "=" to "String?", and the result is the
// optional attribute Trip.note of type String. A line without a colon adds nothing.
void readProperty(const QString& line, OpenModel& model) {
    QString rest = line;
    rest.remove(QStringLiteral("var "));
    const QStringList pieces = rest.split(u':');
    if (pieces.size() < 2) {
        return;
    }
    const QString name = trimmedHorizontalSpace(pieces.at(0));
    const QString typeText = trimmedHorizontalSpace(cutAt(cutAt(pieces.at(1), u'='), u'{'));
    const bool optional = typeText.endsWith(u'?');
    QString type = typeText;
    type.remove(u'?');
    const QString id = *model.name + u'.' + name;
    // An array type counts as a to-many relationship: [Stop] and Array<Stop> both give the
    // destination Stop. Any other type becomes an attribute.
    if (type.startsWith(u'[') || type.startsWith(u"Array<")) {
        QString destination = type;
        destination.remove(u'[').remove(u']').remove(QStringLiteral("Array<")).remove(u'>');
        model.relationships.append(SchemaRelationship{.id = id,
                                                      .name = name,
                                                      .destination = trimmedHorizontalSpace(destination),
                                                      .isToMany = true,
                                                      .inverse = {}});
    } else {
        model.attributes.append(SchemaAttribute{
            .id = id, .name = name, .type = type, .isOptional = optional, .defaultValue = {}});
    }
}

} // namespace

QString SchemaEntity::rawValue(SchemaSource source) {
    return source == SchemaSource::coreData ? QStringLiteral("coreData") : QStringLiteral("swiftData");
}

SchemaService::SchemaService(QObject* parent) : QObject(parent) {}

QList<SchemaEntity> SchemaService::discoverEntities(const QString& root) {
    static const QStringList kPruned{QStringLiteral(".build"), QStringLiteral("node_modules"),
                                     QStringLiteral(".git")};
    QList<SchemaEntity> found;
    SortedWalk::walk(root, [&](const SortedWalk::Entry& entry) {
        const QString& relative = entry.relativePath;
        // lastIndexOf gives -1 for an entry directly under the root, so the slice then starts at 0
        // and takes the whole name.
        if (kPruned.contains(relative.sliced(relative.lastIndexOf(u'/') + 1))) {
            return SortedWalk::Step::skipContents;
        }
        const QString path = root + u'/' + relative;
        if (relative.endsWith(u".swift")) {
            // Never opens a pipe or device: a FIFO named x.swift cannot stall the scan.
            if (const std::expected<QString, QString> text = TextFile::read(path)) {
                found.append(parseSwiftDataModels(*text));
            }
        } else if (relative.endsWith(u".xcdatamodeld")) {
            found.append(parseCoreDataModel(path));
        }
        return SortedWalk::Step::descend;
    });
    return found;
}

QList<SchemaEntity> SchemaService::parseCoreDataModel(const QString& bundlePath) {
    QStringList names =
        QDir(bundlePath)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // The listing comes unsorted, so this order decides which model version find_if meets first.
    sortInStandardOrder(names);
    const auto model = std::find_if(names.cbegin(), names.cend(),
                                    [](const QString& name) { return name.endsWith(u".xcdatamodel"); });
    if (model == names.cend()) {
        return {};
    }
    const std::expected<QString, QString> text = TextFile::read(bundlePath + u'/' + *model + u"/contents"_qs);
    if (!text) {
        return {};
    }
    // Word characters with marks, which PCRE2's \w leaves out even in Unicode mode.
    static const QRegularExpression kEntity(
        QStringLiteral("<entity name=\"([\\p{L}\\p{M}\\p{Nd}\\p{Pc}]+)\""),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<SchemaEntity> entities;
    for (auto it = kEntity.globalMatch(*text); it.hasNext();) {
        const QString name = it.next().captured(1);
        entities.append(
            SchemaEntity{.id = name, .name = name, .source = SchemaEntity::SchemaSource::coreData});
    }
    return entities;
}

QList<SchemaEntity> SchemaService::parseSwiftDataModels(const QString& text) {
    QList<SchemaEntity> entities;
    OpenModel model;
    for (const QStringView piece : QStringView(text).split(u'\n')) {
        const QString line = trimmedHorizontalSpace(piece);
        if (line.contains(u"@Model")) {
            model.marked = true;
        } else if (model.marked && line.startsWith(u"class ")) {
            QString name = line;
            name.remove(QStringLiteral("class "));
            model.name = trimmedHorizontalSpace(cutAt(cutAt(name, u':'), u'{'));
            model.attributes.clear();
            // Until a class line has set the name, other lines are dropped here; the branches
            // below dereference it.
            model.relationships.clear();
        } else if (!model.name) {
        } else if (line == u"}") {
            entities.append(SchemaEntity{.id = *model.name,
                                         .name = *model.name,
                                         .attributes = std::move(model.attributes),
                                         .relationships = std::move(model.relationships),
                                         .source = SchemaEntity::SchemaSource::swiftData});
            model = OpenModel();
        } else if (line.startsWith(u"var ") && !line.contains(u"@Relationship")) {
            readProperty(line, model);
        }
    }
    return entities;
}

void SchemaService::setDirectory(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const quint64 generation = ++generation_;
    // A scan started during another finds the flag already set, so observers see one change to
    // loading and one back for the whole overlap.
    if (!isLoading_) {
        isLoading_ = true;
        Q_EMIT isLoadingChanged();
    }
    // The lambda captures nothing and takes parameters instead, which the coroutine copies into
    // its own frame; captures would die with the temporary lambda at the end of this statement,
    // while the scan may still be running.
    [](QPointer<SchemaService> self, quint64 generation, QString path) -> QCoro::Task<> {
        QCoro::Task<QList<SchemaEntity>> scan = runOnWorker([path] { return discoverEntities(path); });
        QList<SchemaEntity> entities = co_await scan;
        // An outdated scan leaves isLoading alone too, because the newest one has yet to clear it.
        if (!self || generation != self->generation_) {
            co_return;
        }
        self->entities_ = std::move(entities);
        Q_EMIT self->entitiesChanged();
        self->isLoading_ = false;
        Q_EMIT self->isLoadingChanged();
    }(QPointer<SchemaService>(this), generation, path);
}

} // namespace tolva

#include "moc_schema_service.cpp"
