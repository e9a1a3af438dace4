// The schema service's line rules for SwiftData classes and its Core Data entity
// names, as one table of small sources, and a scan of a project folder.

#include "devservices/schema_service.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::writeFile;

// Each entity as "Name(attr:Type?, ...; rel->Dest, ...)".
QStringList summarize(const QList<SchemaEntity>& entities) {
    // Besides building the text it checks what the text leaves out: an attribute's id is
    // "Entity.attribute", and each relationship is to-many. The table can therefore stay short.
    QStringList out;
    for (const SchemaEntity& entity : entities) {
        QStringList attributes;
        for (const SchemaAttribute& a : entity.attributes) {
            attributes.append(a.name + u':' + a.type + (a.isOptional ? u"?"_qs : QString()));
            EXPECT_EQ(a.id, entity.name + u'.' + a.name);
        }
        QStringList relationships;
        for (const SchemaRelationship& r : entity.relationships) {
            relationships.append(r.name + u"->"_qs + r.destination);
            EXPECT_TRUE(r.isToMany);
        }
        out.append(entity.name + u'(' + attributes.join(u", "_qs) + u"; "_qs + relationships.join(u", "_qs) +
                   u')');
    }
    return out;
}

// The parser goes by lines and not by Swift's grammar, and the table pins down the results, odd
// ones included. Changing a row changes what users see for such a source.
TEST(SchemaService, SwiftDataLineRules) {
    // In the first row the brace that closes init() also ends Item, so "late" is lost. A nested
    // class discards what was gathered for the outer one. A property on the same line as
    // @Relationship is left out, while an array type makes a relationship even without the marker:
    // Array<String> gives tags->String. A property without a written type, such as "var x = 3", is
    // skipped.
    const struct {
        const char* name;
        const char* source;
        // The expected summaries; an empty list means that the source yields no entity at all.
        QStringList entities;
    } cases[] = {
        {"initializer brace ends the class",
         "@Model\nclass Item {\n  var title: String = \"\"\n  init() {\n  }\n  var late: Int\n}\n",
         {u"Item(title:String; )"_qs}},
        {"nested class restarts",
         "@Model\nclass Outer {\n  var a: Int\n  class Inner {\n  var b: Int\n}\n",
         {u"Inner(b:Int; )"_qs}},
        {"relationship inline and alone",
         "@Model final\nclass Trip: Base {\n  @Relationship var inline: [Stop]\n  @Relationship(deleteRule: "
         ".cascade)\n"
         "  var stops: [Stop]?\n  var tags: Array<String>\n}\n",
         {u"Trip(; stops->Stop, tags->String)"_qs}},
        {"optional and computed",
         "@Model\nclass P {\n\tvar note: String?\n  var full: String { a + b }\n  var x = 3\n}\n",
         {u"P(note:String?, full:String; )"_qs}},
        {"CRLF never closes", "@Model\r\nclass C {\r\n  var a: Int\r\n}\r\n", {}},
        {"unclosed is dropped", "@Model\nclass U {\n  var a: Int\n", {}},
        {"a modifier before class hides it", "@Model\npublic class M {\n  var a: Int\n}\n", {}},
        {"@Model and class on one line", "@Model class M {\n  var a: Int\n}\n", {}},
        {"brace with a comment stays open", "@Model\nclass M {\n  var a: Int\n} // end\n", {}},
        {"@Model inside is not a property",
         "@Model\nclass M {\n  // @Model var x: Int\n  var y: Int\n}\n",
         {u"M(y:Int; )"_qs}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summarize(SchemaService::parseSwiftDataModels(QString::fromUtf8(c.source))), c.entities)
            << c.name;
    }
}

TEST(SchemaService, ScansAFolderForBothKindsOfModel) {
    QTemporaryDir dir;
    // The entity Late must not appear in the result: of the two versions in this bundle only
    // Model.xcdatamodel contributes.
    writeFile(dir.filePath(u"App/Model.xcdatamodeld/Model_2.xcdatamodel/contents"_qs),
              "<entity name=\"Late\"/>");
    // Accented letters are accepted in a name. Bad-Name is left out for its hyphen, and Hidden
    // because another attribute stands before its name.
    writeFile(
        dir.filePath(u"App/Model.xcdatamodeld/Model.xcdatamodel/contents"_qs),
        "<model><entity name=\"Café_Ü\" x=\"1\"/><entity name=\"Bad-Name\"/><entity codeGenerationType=\"c\" "
        "name=\"Hidden\"/><entity name=\"Zeta\"/></model>");
    writeFile(dir.filePath(u"App/Sources/Item.swift"_qs), "@Model\nclass Item {\n  var n: Int\n}\n");
    writeFile(dir.filePath(u"App/node_modules/x/Skip.swift"_qs), "@Model\nclass Skip {\n}\n");
    // The byte e9 followed by a space is not valid UTF-8. This file and the pipe below are passed
    // over without failing the scan, and so is the folder node_modules.
    writeFile(dir.filePath(u"App/Sources/Latin.swift"_qs), "@Model\nclass Caf\xe9 {\n}\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"App/Sources/Pipe.swift"_qs)).constData(), 0600), 0);

    SchemaService service;
    // An empty path starts no scan, whereas a real one reports loading before the event loop has
    // turned.
    service.setDirectory({});
    EXPECT_FALSE(service.isLoading());
    service.setDirectory(dir.filePath(u"App"_qs));
    EXPECT_TRUE(service.isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    // Core Data entities come before the SwiftData ones.
    EXPECT_EQ(summarize(service.entities()),
              (QStringList{u"Café_Ü(; )"_qs, u"Zeta(; )"_qs, u"Item(n:Int; )"_qs}));
    EXPECT_EQ(service.entities().at(0).source, SchemaEntity::SchemaSource::coreData);

    // A folder that does not exist ends normally and replaces the earlier entities with an empty
    // list.
    service.setDirectory(dir.filePath(u"missing"_qs));
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(service.entities().isEmpty());
}

} // namespace
} // namespace tolva
