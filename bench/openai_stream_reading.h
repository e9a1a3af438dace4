#pragma once

#include "providers/openai_stream_parser.h"
#include "providers/sse_data_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace tolva::bench {

// The provider's reading of one streamed answer alone: the bytes fed in reads of
// `readSize` through the event splitter and `parser`. Gives the number of
// events, or -1 when the stream failed.
inline qsizetype readStream(StreamParser& parser, const QByteArray& stream, qsizetype readSize) {
    qsizetype events = 0;
    SSEDataReader reader(parser, [&](StreamEvent event) {
        ++events;
        benchmark::DoNotOptimize(event);
    });
    for (qsizetype at = 0; at < stream.size(); at += readSize) {
        reader.feed(QByteArrayView(stream).sliced(at, std::min(readSize, stream.size() - at)));
    }
    reader.finish();
    return reader.error() ? -1 : events;
}

// The same through the OpenAI-compatible parser.
inline qsizetype readOpenAIStream(const QByteArray& stream, qsizetype readSize) {
    OpenAIStreamParser parser;
    return readStream(parser, stream, readSize);
}

} // namespace tolva::bench
