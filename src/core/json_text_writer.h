#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QStringView>
#include <QUtf8StringView>
#include <algorithm>
#include <optional>

namespace tolva {

// Writes compact JSON text (UTF-8, no white space) straight from the caller's
// values, with object keys in the order they are written; building a QJsonObject
// first would sort them and costs more than the text itself for large records.
//
//   JsonTextWriter json;
//   json.beginObject();
//   json.key("model");
//   json.string(model);
//   json.key("stream");
//   json.boolean(true);
//   json.endObject();
//   if (auto text = json.take()) send(*text);
//
// The caller keeps the structure well formed (a key before each member value,
// every container closed); commas come by themselves. Strings escape '"', '\'
// and the control characters (the short forms where JSON has one, else \u00XX)
// and nothing else. A surrogate that is not part of a pair cannot be written as
// UTF-8; it goes as a \uXXXX escape, as QJsonDocument writes it, so Qt reads the
// same string back.
//
// Numbers: a whole number of magnitude below 2^53 is written as an integer, any
// other finite number in the shortest form that reads back to the same double
// (plain digits unless an exponent is shorter).
// A number JSON cannot hold (NaN, infinity) makes the whole text unusable: it is
// written as null and take() gives no value.
//
// The readable form (JsonTextStyle::readable) is the one people are shown: every
// element and member on a line of its own, indented two blanks per level, " : "
// between a key and its value, an empty container as its brackets around an
// empty line, and "/" written as "\/". readableText() writes a whole value so,
// with the keys of every object in readable order.
enum class JsonTextStyle { compact, readable };

// The order of object keys in the readable form: runs of digits by their value,
// other characters without regard to case, and where that finds two keys equal,
// by their exact text: "1" < "2" < "10", "a" < "B" < "b".
bool jsonKeyReadableLess(QStringView left, QStringView right);

class JsonTextWriter {
public:
    JsonTextWriter() = default;
    explicit JsonTextWriter(JsonTextStyle style) : readable_(style == JsonTextStyle::readable) {}
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    // Room for this many bytes of text, when the size is roughly known.
    void reserve(qsizetype bytes) {
        if (out_.size() < bytes) {
            out_.resize(bytes);
        }
    }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The name of the next object member.
    void key(QStringView name);
    // A name already in UTF-8, as a literal: json.key("id").
    void key(QUtf8StringView name);

    void string(QStringView text);
    void string(QUtf8StringView text);
    void boolean(bool value);
    void integer(qint64 number);
    void number(double number);
    void null();
    // A value that is JSON text already (a stored record kept as it was read),
    // written as it stands; the caller vouches for it.
    void raw(QByteArrayView json) {
        separate();
        put(json.data(), json.size());
    }
    // Any JSON value, objects with their members in QJsonObject's (sorted) order.
    void value(const QJsonValue& value);
    // The same with every object's members in jsonKeyReadableLess order.
    void valueInReadableOrder(const QJsonValue& value);

    // `value` in the readable form with its keys in readable order; no value after
    // a number JSON cannot hold.
    static std::optional<QByteArray> readableText(const QJsonValue& value);

    // A number JSON cannot hold has been written.
    bool failed() const { return failed_; }
    // The text so far, for as long as the writer is not written to again.
    QByteArrayView text() const { return QByteArrayView(out_.constData(), used_); }
    // Forgets the text so far, once the caller has used it, and keeps the place in
    // the structure and the memory: a long text can go out in pieces through one
    // buffer. A number JSON cannot hold still makes take() give no value.
    void discardText() { used_ = 0; }
    // The text, or no value after a number JSON cannot hold. The writer is empty
    // afterwards.
    std::optional<QByteArray> take();

private:
    void open(char bracket);
    void close(char bracket);
    // The comma before a member or an element; none right after a key or an
    // opening bracket. The readable form starts every element and member on a new
    // line, indented to its depth.
    void separate() {
        if (needsComma_) {
            put(',');
        }
        if (readable_) {
            if (!afterKey_ && depth_ > 0) {
                newLine(depth_);
            }
            afterKey_ = false;
        }
        needsComma_ = true;
    }
    void newLine(int depth);
    void writeValue(const QJsonValue& value, bool readableOrder);
    // Writes "\/" for each "/" of the string written from `begin` on.
    void escapeSlashes(qsizetype begin);
    // Where the next `bytes` bytes of text go; commit() says how far they went.
    // The text is written through a pointer: one size check per string, not one
    // per byte.
    char* room(qsizetype bytes) {
        if (out_.size() - used_ < bytes) {
            out_.resize(std::max({used_ + bytes, 2 * out_.size(), qsizetype(4096)}));
        }
        return out_.data() + used_;
    }
    void commit(const char* end) { used_ = end - out_.constData(); }
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char* bytes, qsizetype size);
    void quoted(QStringView text);
    void quoted(QUtf8StringView text);

    // The text is out_'s first used_ bytes; the rest is room already made.
    QByteArray out_;
    qsizetype used_ = 0;
    bool needsComma_ = false;
    bool failed_ = false;
    int depth_ = 0;
    bool readable_ = false;
    // Readable form: a key has just been written, so its value goes on its line.
    bool afterKey_ = false;
};

} // namespace tolva
