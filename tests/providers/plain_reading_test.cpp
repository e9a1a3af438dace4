// The stream parsers read common chunks straight from their bytes and leave the
// rest to a full QJsonDocument reading. Whatever the quick reading takes must
// come out exactly as the full reading makes it: every data line of the
// recorded streams, hand-made doubtful payloads, and thousands of damaged
// copies of both go through each format's quick reading and, where it takes
// them, are compared with the full one.
#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/native_request.h"
#include "providers/openai_stream_parser.h"
#include "providers/sse_line_splitter.h"
#include "stream_collector.h"
#include "support/fixtures.h"
#include "support/plain_reading_check.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace tolva {

namespace {

// The data payloads of every recorded stream of every format.
QList<QByteArray> recordedPayloads() {
    // Payloads come from all three formats in one list. Each test later runs the whole list
    // through its own format's reading, so chunks of the other two formats serve as foreign input
    // there.
    QList<QByteArray> payloads;
    const QString root = test::fixturePath(QStringLiteral("streams"));
    for (const QString& kind :
         {QStringLiteral("anthropic"), QStringLiteral("gemini"), QStringLiteral("openai")}) {
        const QDir folder(root + u'/' + kind);
        // Sorting by name fixes the order of the payloads. The random draws made later follow that
        // order, so an unsorted listing could give different damaged copies from one machine to
        // the next.
        for (const QString& name : folder.entryList({QStringLiteral("*.sse")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            // A file that does not open is reported but does not stop the loop. It then reads as
            // empty and adds no payloads.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            SSELineSplitter splitter;
            // Collects what follows the six bytes of "data: " and passes over other lines, such as
            // event names and blanks. The line is only a view, so toByteArray makes a copy that
            // stays valid after the file's bytes are gone.
            const auto keep = [&](QByteArrayView line) {
                if (line.startsWith("data: ")) {
                    payloads.append(line.sliced(6).toByteArray());
                }
                return true;
            };
            splitter.feed(file.readAll(), keep);
            // The same callback goes to finish, so a line handed over only at the end of the input
            // is collected like the rest.
            splitter.finish(keep);
        }
    }
    // A missing folder lists no files and raises no error of its own. Without this count the tests
    // would quietly run on the hand-made payloads alone.
    EXPECT_GT(payloads.size(), 100) << "recorded streams under " << root.toStdString();
    return payloads;
}

// Payloads of the quick form, each with something a quick reading must get
// right or leave alone: escapes, multi-byte text, keys twice, odd numbers and
// characters some decoders treat otherwise.
const QList<QByteArray> handMadePayloads{
    R"({"choices":[{"index":0,"delta":{"content":"caf\u00e9 \u001b[0m \"q\" \\ \/ \b\f\n\r\t"},"finish_reason":null}]})",
    R"({"choices":[{"delta":{"content":"\ud83d\ude80"}}]})",
    R"({"choices":[{"delta":{"content":"\ud83d"}}]})",
    R"({"choices":[{"delta":{"content":"\uFFFE"}}]})",
    "{\"choices\":[{\"delta\":{\"content\":\"\xEF\xBF\xBF nonchar\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"\xEF\xBB\xBF bom\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"\xF0\x9F\x9A\x80 \xC3\xA9\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"bad \xC3\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"overlong \xC0\xAF\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"surrogate \xED\xA0\x80\"}}]}",
    "{\"choices\":[{\"delta\":{\"content\":\"tab\tinside\"}}]}",
    "{\"choices\":[{\"delta\":{\"\xEF\xBB\xBF\x63ontent\":\"a key no lookup finds\"}}]}",
    "{\"candidates\":[{\"content\":{\"\xEF\xBB\xBFparts\":[{\"text\":\"x\"}]}}]}",
    R"({"choices":[{"delta":{"content":"a"}}],"choices":[{"delta":{"content":"b"}}]})",
    R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
    R"({"choices":[{"delta":{"cont\u0065nt":"escaped key"}}]})",
    R"({"choices":[{"delta":{"content":"x"}},7]})",
    R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":"second"}}]})",
    R"({"choices":[]})",
    R"({"choices":{}})",
    R"({"choices":[{"delta":"text"}]})",
    R"({"choices":[{"delta":{"content":7,"tool_calls":{}}}]})",
    R"({"choices":[{"delta":{"content":null}, "finish_reason":"stop"}],"usage":{"total":1.5e3}})",
    R"({"choices":[{"delta":{"content":"x"}}],"n":-0.25,"m":1e400,"o":12345678901234567890})",
    R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read_file","arguments":""}}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"index":1.0,"function":{"arguments":"{\"a\":1}"}}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"index":-0,"function":{"arguments":7}},{"index":"2","function":null}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"index":123456789012345678,"function":{"name":null}}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"index":0},3]}}]})",
    R"({"choices":[{"delta":{"content":"x"}}],"error":{"message":"late"}})",
    R"({"choices":[{"delta":{"content":"x"}}],"error":"just text"})",
    R"( {"choices" : [ {"delta" : {"content" : "spaced"} } ] } )",
    R"({"choices":[{"delta":{"content":"x"}}],"deep":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
    R"({"choices":[{"delta":{"content":"x"}}],})",
    R"({"choices":[{"delta":{"content":"x"}}]} trailing)",
    R"({"choices":[{"delta":{"content":"x"}}],"a":[1,],"b":01})",
    R"({"choices":[{"delta":{"content":"x"}}],"t":true,"f":false,"n":null,"e":{},"l":[]})",
    "\xEF\xBB\xBF{\"choices\":[{\"delta\":{\"content\":\"after a byte order mark\"}}]}",
    R"(["not", "an", "object"])",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello \u00e9"}})",
    R"({"delta":{"partial_json":"{\"path\":","type":"input_json_delta"},"index":1,"type":"content_block_delta"})",
    R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
    R"({"type":"content_block_delta","index":9,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hmm"}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})",
    R"({"type":"content_block_delta","index":0})",
    R"({"type":"content_block_delta","type":"ping","delta":{"type":"text_delta","text":"twice"}})",
    R"({"type":"content_block_d\u0065lta","index":0,"delta":{"type":"text_delta","text":"escaped kind"}})",
    R"({"type":"content_block_start","index":4,"content_block":{"type":"tool_use","id":"toolu_1","name":"ls","input":{}}})",
    R"({"type":"content_block_stop","index":0})",
    R"({"type": "ping"})",
    R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})",
    R"({"type":"message_stop"})",
    R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
    R"({"candidates":[{"content":{"parts":[{"text":"Hi "},{"text":"there"}],"role":"model"},"index":0}],"usageMetadata":{"promptTokenCount":3}})",
    R"({"candidates":[{"content":{"parts":[{"text":"thinking","thought":true}]}}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"","thought":true},{"text":"answer","thoughtSignature":"c2ln"}]},"finishReason":"STOP"}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"x","thought":1}]}}]})",
    R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"image/png"}}]},"finishReason":"MAX_TOKENS"}]})",
    R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"ls","args":{}}}]}}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"x"}, "y"]}}]})",
    R"({"candidates":[{"content":{"parts":{}}}]})",
    R"({"candidates":[{"content":"flat"}]})",
    R"({"candidates":[{"finishReason":null}]})",
    R"({"candidates":[{"finishReason":"SAFETY"},{"content":{}}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}],"promptFeedback":{"blockReason":"SAFETY"}})",
    R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}],"error":{"code":503}})",
    R"({"choices":[{"delta":{"content":"x"}}],"usage":null})",
    R"({"choices":[{"delta":{"content":"x"}}],"usage":7})",
    R"({"choices":[{"delta":{"content":"x"}}],"usage":{"prompt_tokens":3,"completion_tokens":1}})",
    R"({"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":1}})",
    R"({"choices":[{"delta":{"content":"","reasoning":"plan"}}]})",
    R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"plan"}}]})",
    R"({"choices":[{"delta":{"reasoning_content":"a","reasoning":"b"}}]})",
    R"({"choices":[{"delta":{"reasoning":7,"reasoning":"twice"}}]})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":""}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","text":"wrong key"}})",
    R"({"type":"message_start","message":{"usage":{"input_tokens":25,"output_tokens":1}}})",
    R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":42}})",
    R"({"candidates":[{"content":{"parts":[{"text":"","thoughtSignature":"c2ln"}]}}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"a","thoughtSignature":7}]}}]})",
    R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":1,"thoughtsTokenCount":9}})",
    R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":{"promptTokenCount":2095,"candidatesTokenCount":3}})",
    R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":{"candidatesTokenCount":-1,"thoughtsTokenCount":2.5}})",
    R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":{"promptTokenCount":"3"},"usageMetadata":{}})",
    R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usageMetadata":[1]})",
    R"({"candidates":[{"content":{"parts":[{"functionCall":{"args":{"a":1}}}]}}]})",
};

// Copies of `payload` with one byte replaced, one inserted or the end cut off,
// at places and with bytes drawn from `random`.
QList<QByteArray> damagedCopies(const QByteArray& payload, std::mt19937& random, int count) {
    // Bytes likely to upset a JSON reader: its punctuation, pieces of numbers, first letters of
    // the literals, bytes from 0x80 up that break UTF-8 when they stand alone, and a control
    // character. The array is built from a C string, so a zero byte added here would cut it short.
    static const QByteArray bytes("\"\\{}[],:0-.e tfnu\x80\xC3\xFF\xEF\x01");
    QList<QByteArray> copies;
    // An empty payload has no place to damage, and the distribution below would get the range 0 to
    // -1, which the standard library does not allow.
    if (payload.isEmpty()) {
        return copies;
    }
    // Both ends of a uniform_int_distribution are included, hence the size less one.
    std::uniform_int_distribution<qsizetype> place(0, payload.size() - 1);
    std::uniform_int_distribution<qsizetype> pick(0, bytes.size() - 1);
    for (int i = 0; i < count; ++i) {
        QByteArray copy = payload;
        const qsizetype at = place(random);
        // The three kinds of damage take turns, so a count of 60 gives 20 of each.
        switch (i % 3) {
        case 0:
            // The drawn byte may equal the one already there, so a copy can come out undamaged.
            // That does no harm, as it is simply compared once more.
            copy[at] = bytes[pick(random)];
            break;
        case 1:
            copy.insert(at, bytes[pick(random)]);
            break;
        default:
            // Keeps the first `at` bytes. As `at` is at most the size less one, at least the last
            // byte goes; with `at` 0 the copy is empty, so the readings meet an empty payload too.
            copy.truncate(at);
            break;
        }
        copies.append(copy);
    }
    return copies;
}

// Writes a payload's JSON back out with variations drawn from `random`, each
// one the quick reading must either read right or leave alone: members
// dropped, doubled or added, values swapped for others of any kind, numbers and
// strings spelled otherwise (escapes, odd characters, exponents), blanks.
class VariedWriter {
public:
    // Keeps a reference to the caller's generator, which must outlive the writer. Draws made here
    // and in damagedCopies advance the same sequence, so a draw added in either place changes the
    // payloads that follow.
    explicit VariedWriter(std::mt19937& random) : random_(random) {}

    QByteArray write(const QJsonValue& value) {
        // The buffer is a member that the write methods append to, so it has to be emptied before
        // each payload. Calling this again with the same value gives a new variation, since the
        // generator has moved on.
        out_.clear();
        writeValue(value, 0);
        return out_;
    }

private:
    // Draws from 0 to 99, so chance(8) holds for 0 to 7, which is 8 draws in 100.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

    // The list must not be empty, or the size less one would wrap round to a huge index. The
    // returned pointer outlives the list because the choices are string literals.
    const char* pick(std::initializer_list<const char*> choices) {
        std::uniform_int_distribution<size_t> index(0, choices.size() - 1);
        return choices.begin()[index(random_)];
    }

    void blank() {
        if (chance(8)) {
            out_ += pick({" ", "\t", "  ", "\n"});
        }
    }

    void writeValue(const QJsonValue& value, int depth) {
        blank();
        // This applies at each level, the outermost included, so now and then the whole payload
        // becomes a number, a string or an array instead of an object.
        if (chance(4)) {
            writeOther(depth);
        } else if (value.isObject()) {
            writeObject(value.toObject(), depth);
        } else if (value.isArray()) {
            out_ += '[';
            const QJsonArray elements = value.toArray();
            for (qsizetype i = 0; i < elements.size(); ++i) {
                out_ += i == 0 ? "" : ",";
                writeValue(elements[i], depth + 1);
            }
            // Adds an element after the real ones. The comma is left out for an empty array, so []
            // becomes [x] and not [,x].
            if (chance(3)) {
                out_ += elements.isEmpty() ? "" : ",";
                writeOther(depth + 1);
            }
            out_ += ']';
        } else if (value.isString()) {
            writeString(value.toString());
        } else if (value.isDouble()) {
            writeNumber(value.toDouble());
        } else {
            out_ += value.isBool() ? (value.toBool() ? "true" : "false") : "null";
        }
        blank();
    }

    void writeObject(const QJsonObject& object, int depth) {
        out_ += '{';
        bool first = true;
        // Writes one member, with an undefined value standing for "make one up". Values held by a
        // QJsonObject are never undefined, so the signal cannot be mistaken for real data. The
        // comma depends on what has been written so far and not on the position in the object, so
        // dropping the first member leaves no leading comma.
        const auto member = [&](const QString& key, const QJsonValue& value) {
            out_ += first ? "" : ",";
            first = false;
            blank();
            writeString(key);
            blank();
            out_ += ':';
            if (value.isUndefined()) {
                writeOther(depth + 1);
            } else {
                writeValue(value, depth + 1);
            }
        };
        // QJsonObject keeps its keys sorted, so members come out in that order whatever the
        // payload had: an event that began with "type" now has "delta" and "index" before it. Keys
        // that stood twice in the payload were already merged by the parser; the doubling below
        // brings such cases back.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (chance(4)) {
                continue;
            }
            member(it.key(), it.value());
            // Half of the doubled members repeat the value, which is varied afresh on its way out,
            // and half get a made-up one. The second kind shows whether both readings settle on
            // the same one of two differing members.
            if (chance(3)) {
                member(it.key(), chance(50) ? it.value() : QJsonValue(QJsonValue::Undefined));
            }
        }
        // Adds a key that the formats use, with a made-up value, after the other members. The
        // object may already have that key, which is then doubled, or the key may belong to
        // another format or level.
        if (chance(5)) {
            member(QString::fromUtf8(pick({"choices",      "delta",        "content",        "tool_calls",
                                           "index",        "id",           "type",           "function",
                                           "name",         "arguments",    "finish_reason",  "error",
                                           "candidates",   "parts",        "text",           "thought",
                                           "functionCall", "finishReason", "promptFeedback", "partial_json",
                                           "usage"})),
                   QJsonValue(QJsonValue::Undefined));
        }
        out_ += '}';
    }

    void writeString(const QString& text) {
        out_ += '"';
        // Works on UTF-8 bytes and not on characters. Bytes from 0x80 up are copied as they are,
        // so multi-byte characters stay whole. Keys pass through here too and get the same escapes
        // and odd endings.
        for (const char c : text.toUtf8()) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                // The casts to uchar matter where char is signed: 0xC3 would be negative there,
                // count as less than 0x20 and be escaped as if it were a control character.
                out_ += c;
            } else if (uchar(c) < 0x20 || (uchar(c) < 0x80 && chance(2))) {
                out_ += QByteArray("\\u00") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            } else {
                out_ += c;
            }
        }
        if (chance(5)) {
            out_ += pick({"\\u00e9", "\\ud83d\\ude80", "\\udc00", "\\uFFFE", "\xEF\xBF\xBF", "\xEF\xBB\xBF",
                          "\xC3\xA9", "\xF0\x9F\x9A\x80", "\xC3", "\xED\xA0\x80", "\t", "\\x", "\\/",
                          "\\u001b", "\\\""});
        }
        out_ += '"';
    }

    void writeNumber(double number) {
        // Whole numbers are mostly written without point or exponent, so 3 stays "3". The bound of
        // 1e15 keeps the cast to qint64 in range.
        if (number == std::trunc(number) && std::abs(number) < 1e15 && !chance(10)) {
            out_ += QByteArray::number(qint64(number));
        } else if (chance(50)) {
            // Seventeen significant digits are enough to read back the same double: 0.1 is written
            // as 0.10000000000000001.
            out_ += QByteArray::number(number, 'g', 17);
        } else {
            // These take the place of the number whatever its value was. Several, such as "01",
            // "1." and "-", are not valid JSON numbers, so a quick reading that takes them would
            // differ from the full one.
            out_ += pick({"1.0", "1e0", "-0", "01", "2E+1", "1E-400", "9007199254740993", "1.", "-"});
        }
    }

    // A value of any kind in place of the one that was there.
    void writeOther(int depth) {
        // Cases 4 and 5 call back into the writer with a greater depth. Beyond depth 3 they can no
        // longer be drawn, which is what ends the recursion.
        switch (std::uniform_int_distribution<int>(0, depth > 3 ? 3 : 5)(random_)) {
        case 0:
            writeString(QString::fromUtf8(pick({"", "x", "stop", "text_delta", "input_json_delta", "STOP"})));
            break;
        case 1:
            out_ += pick({"0", "1", "-1", "1.5", "3", "1e2", "123456789012345678"});
            break;
        case 2:
            // "nul" is no JSON literal. It catches a reading that goes by the first letters alone.
            out_ += pick({"true", "false", "null", "nul"});
            break;
        case 3:
            // The nested arrays are a fixed text, so they reach far deeper than the depth limit
            // above would let the recursion go.
            out_ += pick({"{}", "[]",
                          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[0]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
                          "]]]]]]]]]]]]]]]]]]]"});
            break;
        case 4:
            // Goes through writeObject, so the inner member can itself be dropped, doubled or
            // altered.
            writeObject(QJsonObject{{QStringLiteral("text"), QStringLiteral("inner")}}, depth + 1);
            break;
        default:
            out_ += '[';
            writeOther(depth + 1);
            out_ += ']';
            break;
        }
    }

    std::mt19937& random_;
    QByteArray out_;
};

QList<QByteArray> allPayloads() {
    QList<QByteArray> originals = recordedPayloads() + handMadePayloads;
    QList<QByteArray> all = originals;
    // The fixed seed gives the same payloads on each run with the same standard library, so a
    // failure can be repeated. Another library may turn the same seed into other payloads, because
    // the distributions are left to the implementation.
    std::mt19937 random(19);
    VariedWriter writer(random);
    // Loops over the originals and not over `all`, which grows inside the loop. A payload that is
    // a JSON object gives up to 121 entries: itself, 60 damaged copies and 60 variations.
    for (const QByteArray& payload : originals) {
        all += damagedCopies(payload, random, 60);
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        // A payload that does not parse gives a null document, for which isObject is false, so no
        // variations are written. The same holds for an array such as ["not", "an", "object"];
        // both still have their damaged copies.
        for (int i = 0; document.isObject() && i < 60; ++i) {
            all += writer.write(document.object());
        }
    }
    return all;
}

const QList<QByteArray>& payloads() {
    // Built on first use and then shared by the tests of the same run. The expectations in
    // recordedPayloads therefore report under whichever test asks first.
    static const QList<QByteArray> all = allPayloads();
    return all;
}

// How many of the payloads the quick reading took; the comparisons mean
// little if it took next to none.
struct Taken {
    int quick = 0;
    int total = 0;
};

// Runs `check` over every payload, each failure named with its payload.
template<typename Check> void checkEach(Taken& taken, Check&& check) {
    for (const QByteArray& payload : payloads()) {
        ++taken.total;
        // The check reports two separate things: whether the quick reading took the payload, and a
        // text that is empty when nothing is wrong. The text is looked at for payloads that were
        // not taken as well.
        const test::QuickReadingCheck result = check(payload);
        taken.quick += result.taken ? 1 : 0;
        // An EXPECT does not end the test, so one run lists all the payloads that fail.
        EXPECT_TRUE(result.fault.empty()) << result.fault << "\n  in " << payload.toStdString();
    }
}

TEST(PlainReading, ChatCompletionChunksReadQuicklyAreThoseTheFullReadingMakes) {
    // One buffer serves all payloads, so anything a reading leaves in it is still there for the
    // next one, and a result that depended on a fresh buffer could show up as a difference.
    QByteArray scratch;
    Taken taken;
    checkEach(taken, [&](const QByteArray& payload) { return test::checkChatChunk(payload, scratch); });
    // The floor is a plain count and not a share of the total, because the list also holds the
    // payloads of the other two formats, which this reading may well leave alone.
    EXPECT_GT(taken.quick, 1000) << "of " << taken.total;
}

TEST(PlainReading, AnthropicEventsReadQuicklyAreThoseTheFullReadingMakes) {
    // The state is const and shared, so each event is checked against the same starting point and
    // nothing carries over from the payload before it.
    const AnthropicMessages::StreamState state = test::anthropicStateWithTools();
    QByteArray scratch;
    Taken taken;
    checkEach(taken,
              [&](const QByteArray& payload) { return test::checkAnthropicEvent(payload, state, scratch); });
    EXPECT_GT(taken.quick, 1000) << "of " << taken.total;
}

TEST(PlainReading, GeminiChunksReadQuicklyAreThoseTheFullReadingMakes) {
    QByteArray scratch;
    Taken taken;
    // The whole list runs once for each start state, and `taken` adds up over all of them. The
    // floor below is therefore for the runs together, not for each state.
    for (const GeminiContent::StreamState& before : test::geminiStartStates()) {
        checkEach(taken, [&](const QByteArray& payload) {
            return test::checkGeminiChunk(payload, before, scratch);
        });
    }
    EXPECT_GT(taken.quick, 1000) << "of " << taken.total;
}

// The ordinary chunks of each format, as the services send them, must take the
// quick reading: it is what keeps a long answer cheap.
TEST(PlainReading, OrdinaryChunksTakeTheQuickReading) {
    QByteArray scratch;
    EXPECT_TRUE(OpenAIStreamParser::parsePlain(
        R"({"id":"c1","object":"chat.completion.chunk","created":1737465600,"choices":[{"index":0,"delta":{"content":"caf\u00e9 \"x\""},"logprobs":null,"finish_reason":null}]})",
        scratch));
    // A piece of tool call arguments is itself cut-off JSON inside a string, here {"path": with no
    // value. It must be taken as plain text and not be expected to parse.
    EXPECT_TRUE(OpenAIStreamParser::parsePlain(
        R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]},"finish_reason":null}]})",
        scratch));
    // A fresh state is enough, as neither a text delta nor a ping refers to a tool block begun
    // earlier.
    const AnthropicMessages::StreamState anthropic;
    EXPECT_TRUE(AnthropicMessages::plainEvent(
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})", anthropic,
        scratch));
    EXPECT_TRUE(AnthropicMessages::plainEvent(R"({"type": "ping"})", anthropic, scratch));
    GeminiContent::StreamState gemini;
    // Has blanks after the colons and multi-byte characters as raw UTF-8 instead of escapes,
    // together with usage and model members beside the text.
    EXPECT_TRUE(GeminiContent::plainChunk(
        "{\"candidates\": [{\"content\": {\"parts\": [{\"text\": \" caf\xC3\xA9 "
        "\xF0\x9F\x9A\x80\"}],\"role\": "
        "\"model\"},\"index\": 0}],\"usageMetadata\": {\"promptTokenCount\": 2095},\"modelVersion\": "
        "\"gemini-3-pro\"}",
        gemini, scratch));
}

} // namespace
} // namespace tolva
