// Every symbol name that can reach the icon map resolves: to an icon of the
// desktop's theme (breeze where the desktop has none) or to an SVG the
// application carries. The names come from the sources themselves, not from a
// list kept here:
//  - the name argument of every call of the map, and of every function that
//    forwards a name to it (one whose name parameter reaches such a call, by
//    itself or through a member it is stored in), however deep;
//  - the symbol tables: the functions named for icons, symbols or glyphs, and
//    those whose results such arguments call;
//  - the fields that hold a symbol (".icon =", ".symbol =");
//  - every dotted symbol name written in the user interface and the proactive
//    suggestions, for the tables that fit none of the above.

#include "support/qt_printers.h"
#include "support/source_scan.h"
#include "ui/kit/icon_map.h"
#include "ui/shell/panel_tab.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <map>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

struct Source {
    QString path;
    test::ScannedSource scanned;
};

struct Function {
    const Source* source;
    QString name;
    // What stands before the name on its line: the return type, as written.
    QString returnType;
    // The parameters' declared types and names, in order.
    QList<std::pair<QString, QString>> parameters;
    QString initializers;
    qsizetype bodyStart;
    qsizetype bodyEnd;
};

// The text between the parentheses opened at `open`, split at its top-level commas.
QStringList argumentsAt(const QString& code, qsizetype open) {
    QStringList arguments;
    QString current;
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype start = i;
            for (++i; i < code.size() && code[i] != u'"'; ++i) {
                if (code[i] == u'\\') {
                    ++i;
                }
            }
            current += code.mid(start, i - start + 1);
            continue;
        }
        if (c == u'(' || c == u'[' || c == u'{') {
            if (++depth == 1 && c == u'(') {
                continue;
            }
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth == 0) {
                arguments.append(current.trimmed());
                return arguments;
            }
        } else if (c == u',' && depth == 1) {
            arguments.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    return arguments;
}

qsizetype matchingBrace(const QString& code, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code[i] == u'"') {
            for (++i; i < code.size() && code[i] != u'"'; ++i) {
                if (code[i] == u'\\') {
                    ++i;
                }
            }
        } else if (code[i] == u'{') {
            ++depth;
        } else if (code[i] == u'}' && --depth == 0) {
            return i;
        }
    }
    return code.size();
}

QList<Function> functionsOf(const Source& source) {
    static const QRegularExpression header(QStringLiteral(
        R"(([A-Za-z_~]\w*(?:::[A-Za-z_~]\w*)*)\s*\(([^(){};]*(?:\([^()]*\)[^(){};]*)*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?(:[^{;]*)?\{)"));
    static const QSet<QString> keywords{u"if"_s, u"for"_s, u"while"_s, u"switch"_s, u"catch"_s, u"return"_s};
    QList<Function> functions;
    const QString& code = source.scanned.code;
    for (const QRegularExpressionMatch& match : header.globalMatch(code)) {
        const QString name = match.captured(1);
        if (keywords.contains(name.section(u"::"_s, -1))) {
            continue;
        }
        const qsizetype lineStart = code.lastIndexOf(u'\n', match.capturedStart()) + 1;
        Function function{&source,
                          name,
                          code.mid(lineStart, match.capturedStart() - lineStart),
                          {},
                          match.captured(3),
                          match.capturedEnd() - 1,
                          0};
        function.bodyEnd = matchingBrace(code, function.bodyStart);
        for (const QString& parameter : match.captured(2).split(u',')) {
            static const QRegularExpression named(QStringLiteral(R"((\w+)\s*(?:=.*)?$)"));
            const QString declared = parameter.trimmed();
            const QRegularExpressionMatch last = named.match(declared);
            function.parameters.append({declared, last.hasMatch() ? last.captured(1) : QString()});
        }
        functions.append(function);
    }
    return functions;
}

// A name the map could be handed: lower-case words joined by dots.
bool looksLikeSymbol(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(R"(^[a-z][a-z0-9]*(\.[a-z0-9]+)*$)"));
    return shape.match(text).hasMatch();
}

QStringList literalsIn(const QString& code) {
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList found;
    for (const QRegularExpressionMatch& match : literal.globalMatch(code)) {
        found.append(match.captured(1));
    }
    return found;
}

class SymbolCensus {
public:
    SymbolCensus() {
        for (const QString& path : test::filesUnder(u"src"_s, {u"*.cpp"_s, u"*.h"_s})) {
            sources_.push_back(Source{path, test::scanSource(test::readText(path))});
        }
        for (const Source& source : sources_) {
            functions_ += functionsOf(source);
        }
        // The map's own entry points, by their qualified names.
        sinks_ = {{u"IconMap::icon"_s, 0}, {u"IconMap::tinted"_s, 0}, {u"IconMap::themeNames"_s, 0}};
        findForwarders();
        collect();
    }

    qsizetype sourceCount() const { return static_cast<qsizetype>(sources_.size()); }
    const QHash<QString, int>& sinks() const { return sinks_; }
    // Each name with one place it was found.
    const std::map<QString, QString>& names() const { return names_; }

private:
    struct Call {
        const Source* source;
        qsizetype at;
        QString argument;
    };

    // Calls of a sink: `name(`, qualified or not, `new Name(`, `make_unique<Name>(`,
    // `Name variable(`.
    QList<Call> callsOf(const QString& sink, int index) const {
        const QString base = QRegularExpression::escape(sink.section(u"::"_s, -1));
        const QString qualified =
            sink.contains(u"::"_s) ? QRegularExpression::escape(sink) : u"(?:\\w+::)*"_s + base;
        const QRegularExpression call(u"(?<![\\w.>])(?:"_s + qualified + u"\\s*|make_(?:unique|shared)<"_s +
                                      base + u">\\s*|"_s + base + u"\\s+\\w+\\s*)\\("_s);
        QList<Call> calls;
        for (const Source& source : sources_) {
            const QString& code = source.scanned.code;
            if (!code.contains(sink.section(u"::"_s, -1))) {
                continue;
            }
            for (const QRegularExpressionMatch& match : call.globalMatch(code)) {
                const QStringList arguments = argumentsAt(code, match.capturedEnd() - 1);
                if (arguments.size() > index) {
                    calls.append({&source, match.capturedStart(), arguments[index]});
                }
            }
        }
        return calls;
    }

    // An argument that is a plain name (a parameter, a member, moved or not).
    static QString plainName(QString argument) {
        static const QRegularExpression moved(QStringLiteral(R"(^std::move\((.*)\)$)"));
        if (const QRegularExpressionMatch match = moved.match(argument); match.hasMatch()) {
            argument = match.captured(1).trimmed();
        }
        static const QRegularExpression identifier(QStringLiteral(R"(^\w+$)"));
        return identifier.match(argument).hasMatch() ? argument : QString();
    }

    void findForwarders() {
        for (bool grew = true; grew;) {
            grew = false;
            // The plain names that reach a sink, by the file and place of the call.
            QList<std::tuple<const Source*, qsizetype, QString>> reaching;
            for (auto sink = sinks_.cbegin(); sink != sinks_.cend(); ++sink) {
                for (const Call& call : callsOf(sink.key(), sink.value())) {
                    if (const QString name = plainName(call.argument); !name.isEmpty()) {
                        reaching.append({call.source, call.at, name});
                    }
                }
            }
            for (const Function& function : std::as_const(functions_)) {
                const QString shortName = function.name.section(u"::"_s, -1);
                if (shortName == u"icon"_s || shortName == u"tinted"_s || shortName == u"themeNames"_s) {
                    continue;
                }
                const QString body = function.source->scanned.code.mid(function.bodyStart,
                                                                       function.bodyEnd - function.bodyStart);
                for (int index = 0; index < function.parameters.size(); ++index) {
                    const auto& [declared, parameter] = function.parameters[index];
                    if (!declared.contains(u"QString"_s) || parameter.isEmpty() ||
                        sinks_.contains(shortName)) {
                        continue;
                    }
                    if (reachesSink(function, body, parameter, reaching)) {
                        sinks_.insert(shortName, index);
                        grew = true;
                    }
                }
            }
        }
    }

    static bool reachesSink(const Function& function, const QString& body, const QString& parameter,
                            const QList<std::tuple<const Source*, qsizetype, QString>>& reaching) {
        for (const auto& [source, at, name] : reaching) {
            if (source != function.source) {
                continue;
            }
            // Straight from the parameter, within the function.
            if (name == parameter && at > function.bodyStart && at < function.bodyEnd) {
                return true;
            }
            // Through a member the function stores the parameter in.
            if (name.endsWith(u'_')) {
                const QString stored = QRegularExpression::escape(name) +
                                       u"\\s*(?:\\(|=|\\{)\\s*(?:std::move\\()?"_s +
                                       QRegularExpression::escape(parameter) + u"\\b"_s;
                const QRegularExpression assignment(stored);
                if (assignment.match(function.initializers).hasMatch() || assignment.match(body).hasMatch()) {
                    return true;
                }
            }
        }
        return false;
    }

    void add(const QString& name, const QString& where) {
        if (looksLikeSymbol(name)) {
            names_.emplace(name, where);
        }
    }

    // The names a symbol table can give: what it returns, and the value at the
    // end of each of its entries whose key is not a lone text ({{keys}, value},
    // add({keys}, value)). A table of nothing but names gives them all.
    QStringList tableValues(const Function& function) const {
        const QString body =
            function.source->scanned.code.mid(function.bodyStart, function.bodyEnd - function.bodyStart);
        const QString shortName = function.name.section(u"::"_s, -1);
        if (shortName.endsWith(u"Symbols"_s)) {
            return literalsIn(body);
        }
        QStringList values;
        static const QRegularExpression returned(QStringLiteral(R"(\breturn\b([^;]*);)"));
        for (const QRegularExpressionMatch& match : returned.globalMatch(body)) {
            values += literalsIn(match.captured(1));
        }
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] != u'{' && body[i] != u'(') {
                continue;
            }
            const QStringList entry = argumentsAt(u"("_s + body.mid(i + 1), 0);
            static const QRegularExpression lone(
                QStringLiteral(R"re(^(?:QStringLiteral\(|u8?)?"[^"]*"\)?$)re"));
            if (entry.size() >= 2 && lone.match(entry.last()).hasMatch() &&
                !lone.match(entry.first()).hasMatch()) {
                values += literalsIn(entry.last());
            }
        }
        return values;
    }

    void collect() {
        static const QRegularExpression called(QStringLiteral(R"((\w+)\s*\()"));
        // Named for what it gives, in camel case: levelIcon, PanelTabs::icon,
        // iconForExtension, memorySymbol.
        static const QRegularExpression tableName(
            QStringLiteral("^(icon|symbol|glyph)([A-Z]\\w*)?$|[a-z](Icon|Symbol|Glyph)$|[a-z]Symbols$"));
        QSet<QString> tables;
        for (auto sink = sinks_.cbegin(); sink != sinks_.cend(); ++sink) {
            for (const Call& call : callsOf(sink.key(), sink.value())) {
                for (const QString& literal : literalsIn(call.argument)) {
                    add(literal, call.source->path + u": "_s + sink.key());
                }
                for (const QRegularExpressionMatch& match : called.globalMatch(call.argument)) {
                    if (tableName.match(match.captured(1)).hasMatch()) {
                        tables.insert(match.captured(1));
                    }
                }
            }
        }
        for (const Function& function : std::as_const(functions_)) {
            const QString shortName = function.name.section(u"::"_s, -1);
            const bool inInterface = function.source->path.contains(u"/src/ui/"_s) ||
                                     function.source->path.contains(u"/src/proactive/"_s);
            const bool givesText = function.returnType.contains(u"QString"_s) ||
                                   function.returnType.contains(u"char"_s) ||
                                   function.returnType.contains(u"QStringList"_s);
            if (!givesText || function.source->path.endsWith(u"/ui/kit/icon_map.cpp"_s) ||
                !(tables.contains(shortName) || (inInterface && tableName.match(shortName).hasMatch()))) {
                continue;
            }
            for (const QString& value : tableValues(function)) {
                add(value, function.source->path + u": "_s + shortName + u"()"_s);
            }
        }
        static const QRegularExpression field(
            QStringLiteral(R"re(\.(?:icon|symbol|systemImage)\s*=\s*[^"\n,}]*"([^"]*)")re"));
        static const QRegularExpression notSymbol(QStringLiteral(
            R"(^(com|org|public|io|net)\.|\.(json|toml|txt|png|jpg|svg|swift|md|yml|yaml|lock|sh|py|js|ts|html|css|desktop|db|sqlite|plist|xcodeproj|log|c|h|cpp)$)"));
        // The map's own keys: each must find what it names.
        static const QRegularExpression key(
            QStringLiteral(R"re(\{QStringLiteral\("([^"]+)"\),\s*names\()re"));
        for (const Source& source : sources_) {
            if (source.path.endsWith(u"/ui/kit/icon_map.cpp"_s)) {
                for (const QRegularExpressionMatch& match : key.globalMatch(source.scanned.code)) {
                    add(match.captured(1), source.path + u": a key of the map"_s);
                }
                continue;
            }
            for (const QRegularExpressionMatch& match : field.globalMatch(source.scanned.code)) {
                add(match.captured(1), source.path + u": field"_s);
            }
            if (!source.path.contains(u"/src/ui/"_s) && !source.path.contains(u"/src/proactive/"_s)) {
                continue;
            }
            for (const test::SourceLiteral& literal : source.scanned.literals) {
                if (literal.text.contains(u'.') && !notSymbol.match(literal.text).hasMatch()) {
                    add(literal.text, source.path + u": written"_s);
                }
            }
        }
    }

    std::vector<Source> sources_;
    QList<Function> functions_;
    QHash<QString, int> sinks_;
    std::map<QString, QString> names_;
};

TEST(IconKeys, EverySymbolThatCanReachTheMapResolves) {
    const SymbolCensus census;
    ASSERT_GT(census.sourceCount(), 500) << "the sources were not found";
    // The forwarders found must include the ones every view draws with.
    for (const QString& forwarder : {u"MessageRowGlyph"_s, u"symbolOrGlyph"_s, u"setSymbol"_s}) {
        EXPECT_TRUE(census.sinks().contains(forwarder)) << forwarder.toStdString();
    }
    ASSERT_GT(census.names().size(), 300u);
    int missing = 0;
    for (const auto& [name, where] : census.names()) {
        if (IconMap::icon(name).isNull()) {
            ++missing;
            ADD_FAILURE() << name.toStdString() << " draws nothing (from " << where.toStdString() << ")";
        }
    }
    std::cout << census.names().size() << " symbols, " << census.sinks().size() << " ways to the map, "
              << missing << " missing" << std::endl;
}

// Every symbol as the views draw it, tinted: a shape in lines, not a
// full-colour picture filled in one colour, and a picture of its own. Symbols
// of one family may share their family's picture, and symbols the map sends to
// one icon share it on purpose; any other two that look alike would be told
// apart by nobody. Opposites (pull and push, up and down, a check and a cross)
// never look alike, in one family or not.
TEST(IconKeys, EverySymbolTintedIsAShapeOfItsOwn) {
    const SymbolCensus census;
    std::map<QString, QString> names = census.names();
    // The panel strip's symbols stand in a table of plain words.
    for (const PanelTab tab : PanelTabs::all()) {
        names.emplace(PanelTabs::icon(tab), u"the panel strip"_s);
    }
    constexpr int kSide = 16;
    struct Drawn {
        QString source;
        QImage image;
    };
    std::map<QString, Drawn> drawn;
    for (const auto& [name, where] : names) {
        SCOPED_TRACE(name.toStdString() + " from " + where.toStdString());
        const QImage image =
            IconMap::tinted(name, kSide, QColor(255, 0, 0)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        qsizetype opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                opaque += qAlpha(image.pixel(x, y)) > IconMap::kOpaqueAlpha ? 1 : 0;
            }
        }
        EXPECT_GT(opaque, 0) << "draws nothing";
        EXPECT_LE(double(opaque), IconMap::kLargestOpaqueShare * image.width() * image.height())
            << "a filled block, drawn from " << IconMap::source(name).toStdString();
        drawn.emplace(name, Drawn{IconMap::source(name), image});
    }
    ASSERT_GT(drawn.size(), 300u);

    const auto family = [](const QString& name) { return name.section(u'.', 0, 0); };
    std::map<QByteArray, QStringList> byImage;
    for (const auto& [name, shown] : drawn) {
        byImage[QByteArray(reinterpret_cast<const char*>(shown.image.constBits()), shown.image.sizeInBytes())]
            .append(name);
    }
    for (const auto& [bytes, alike] : byImage) {
        for (qsizetype i = 0; i < alike.size(); ++i) {
            for (qsizetype j = i + 1; j < alike.size(); ++j) {
                const Drawn& a = drawn.at(alike[i]);
                const Drawn& b = drawn.at(alike[j]);
                EXPECT_TRUE(family(alike[i]) == family(alike[j]) || a.source == b.source)
                    << alike[i].toStdString() << " (" << a.source.toStdString() << ") and "
                    << alike[j].toStdString() << " (" << b.source.toStdString() << ") draw the same image";
            }
        }
    }

    // The name with one word of a pair turned into the other; none when it
    // holds both words or neither.
    const std::pair<QString, QString> opposites[] = {
        {u"up"_s, u"down"_s},
        {u"left"_s, u"right"_s},
        {u"forward"_s, u"backward"_s},
        {u"plus"_s, u"minus"_s},
        {u"checkmark"_s, u"xmark"_s},
        {u"clockwise"_s, u"counterclockwise"_s},
        {u"thumbsup"_s, u"thumbsdown"_s},
        {u"play"_s, u"pause"_s},
    };
    int pairs = 0;
    for (const auto& [name, shown] : drawn) {
        const QStringList words = name.split(u'.');
        for (const auto& [one, other] : opposites) {
            if (words.contains(one) == words.contains(other)) {
                continue;
            }
            QStringList turned = words;
            std::ranges::replace(turned, one, other);
            const auto counterpart = drawn.find(turned.join(u'.'));
            if (counterpart == drawn.end() || !words.contains(one)) {
                continue;
            }
            ++pairs;
            EXPECT_NE(shown.image, counterpart->second.image)
                << name.toStdString() << " and " << counterpart->first.toStdString() << " look alike";
        }
    }
    EXPECT_GE(pairs, 8) << "the opposites were not found";

    // The whole set, for a person to look at.
    const int columns = 6;
    const int rows = int((drawn.size() + columns - 1) / columns);
    QImage sheet(columns * 200, rows * 22, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int index = 0;
    for (const auto& [name, shown] : drawn) {
        const QPoint at((index % columns) * 200, (index / columns) * 22);
        painter.drawImage(at + QPoint(3, 3), shown.image);
        painter.setPen(Qt::black);
        painter.drawText(QRect(at + QPoint(24, 0), QSize(176, 22)), Qt::AlignVCenter, name);
        ++index;
    }
    painter.end();
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(sheet.save(folder + u"/icon_symbols.png"_s));
}

} // namespace
} // namespace tolva
