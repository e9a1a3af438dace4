#include "engine/run/streamed_text_scan.h"

#include <QStringView>
#include <algorithm>
#include <array>

namespace tolva {

namespace {

// The openings XMLToolCallParser::containsXMLToolCalls looks for.
const std::array<QLatin1StringView, 3> kToolMarkup = {
    QLatin1StringView("<execute>"), QLatin1StringView("<tool_call>"), QLatin1StringView("<function_call")};

qsizetype longestToolMarkup() {
    qsizetype longest = 0;
    for (const QLatin1StringView marker : kToolMarkup) {
        longest = std::max(longest, marker.size());
    }
    return longest;
}

bool holdsToolMarkup(QStringView text) {
    return std::ranges::any_of(kToolMarkup,
                               [text](QLatin1StringView marker) { return text.contains(marker); });
}

} // namespace

void StreamedTextScan::extend(const QString& text) {
    using ThinkingBlocks::kClose;
    using ThinkingBlocks::kOpen;
    if (text.size() < scanned_) {
        // Not the text scanned so far: it is scanned from its start.
        *this = StreamedTextScan();
    }
    for (;;) {
        const QString& marker = inside_ ? kClose : kOpen;
        QString& settled = inside_ ? settledThinking_ : settledVisible_;
        const qsizetype found = text.indexOf(marker, scanned_);
        if (found < 0) {
            const qsizetype end = text.size() - unfinishedMarker(text, scanned_, marker);
            settled += QStringView(text).sliced(scanned_, end - scanned_);
            scanned_ = end;
            break;
        }
        settled += QStringView(text).sliced(scanned_, found - scanned_);
        scanned_ = found + marker.size();
        opened_ = opened_ || !inside_;
        inside_ = !inside_;
    }
    const QStringView unsettled = QStringView(text).sliced(scanned_);
    if (!opened_) {
        // No block so far: the visible text is the text itself, shared.
        split_ = {text, std::nullopt};
    } else {
        split_ = {settledVisible_, settledThinking_};
        (inside_ ? *split_.thinking : split_.visible) += unsettled;
    }
    searchToolMarkup();
}

qsizetype StreamedTextScan::unfinishedMarker(const QString& text, qsizetype from, const QString& marker) {
    const QStringView rest = QStringView(text).sliced(from);
    for (qsizetype length = std::min(rest.size(), marker.size() - 1); length > 0; --length) {
        if (rest.last(length) == QStringView(marker).first(length)) {
            return length;
        }
    }
    return 0;
}

// The decided visible text only grows, so it is searched from where the last
// search ended, less the length of a marker that could reach across; the
// undecided end of the visible text is searched with the same overlap.
void StreamedTextScan::searchToolMarkup() {
    static const qsizetype overlap = longestToolMarkup() - 1;
    const QString& visible = split_.visible;
    const qsizetype settled = settledVisible_.size();
    if (!settledToolMarkup_ && settled > toolSearched_) {
        const qsizetype from = std::max<qsizetype>(0, toolSearched_ - overlap);
        settledToolMarkup_ = holdsToolMarkup(QStringView(visible).sliced(from, settled - from));
        toolSearched_ = settled;
    }
    const qsizetype tailFrom = std::max<qsizetype>(0, settled - overlap);
    toolMarkup_ = settledToolMarkup_ || holdsToolMarkup(QStringView(visible).sliced(tailFrom));
}

} // namespace tolva
