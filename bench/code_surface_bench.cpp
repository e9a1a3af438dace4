// The code surfaces of an answer with long code, on screen (offscreen platform),
// timed as the GUI thread's own CPU.
//
// StreamingCodeBlock/N: one update of an open fence of N lines growing by a line
// (splitting, tokenising, layout and paint); 5,000 lines should stay within 1.5
// times 50 lines, since only the old last line and the new one are split and
// tokenised and at most eight rows are laid out. PlainTextAppend/N is a
// read-only QPlainTextEdit fed the same lines, for scale.
//
// Long finished code blocks and diff cards scrolled a page at a time, from the
// top to the end and round again, timed per page (the scroll and the paint it
// brings). CodeCardScroll/N: a code block of N lines. DiffCardScroll/N: an open diff card
// of N old lines against a version with every tenth line changed (about
// 1.1 × N rows). PlainTextScroll/N: a read-only QPlainTextEdit of N lines in
// the code font, the same viewport, for scale. Goal: 5,000 lines within 2 times
// the plain text edit of as many rows. The widgets counter is the card's child
// widgets, which should not grow with its lines.
#include "gui_bench_support.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/inline_diff_card.h"
#include "ui/chat/streaming_code_block_view.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <utility>

namespace {

using namespace tolva;

constexpr int kWidth = 700;

QString codeLine(qsizetype index, bool changed = false) {
    return QStringLiteral("    let value%1 = compute(%1%2) // step")
        .arg(index)
        .arg(changed ? QStringLiteral(", 2") : QString());
}

// `lines` lines joined by line feeds; with `changeEvery`, every such line is
// changed.
QString codeText(qsizetype lines, int changeEvery = 0) {
    QStringList result;
    for (qsizetype i = 0; i < lines; ++i) {
        result.append(codeLine(i, changeEvery > 0 && i % changeEvery == changeEvery - 1));
    }
    return result.join(u'\n');
}

struct Surface {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock;
};

// One update: the view takes the text and lays out and paints what changed.
// The texts are the stream's: it makes the next one and lets the previous one
// go outside the time, as the markdown view, which owns the parsed blocks,
// does in the chat.
void StreamingCodeBlock(benchmark::State& state) {
    Surface surface;
    const qsizetype lines = state.range(0);
    QString code = codeText(lines) + u'\n';
    StreamingCodeBlockView view(
        surface.theme, QStringLiteral("swift"), code,
        StreamingCodeBlockView::Options{.clock = &surface.clock, .defaults = &surface.defaults});
    view.resize(kWidth, view.sizeHint().height());
    view.show();
    QCoreApplication::processEvents();
    qsizetype next = lines;
    for (auto _ : state) {
        const QString previous = std::exchange(code, code + codeLine(next++) + u'\n');
        state.SetIterationTime(bench::threadCpuSeconds([&] {
            view.setCode(code);
            QCoreApplication::processEvents();
        }));
    }
    state.counters["lines"] = view.lineCount();
}
BENCHMARK(StreamingCodeBlock)->Arg(50)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PlainTextAppend(benchmark::State& state) {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(kWidth, static_cast<int>(CodeSurface::kMaximumCodeHeight));
    edit.setPlainText(codeText(state.range(0)));
    edit.show();
    QCoreApplication::processEvents();
    qsizetype next = state.range(0);
    for (auto _ : state) {
        const QString line = codeLine(next++);
        state.SetIterationTime(bench::threadCpuSeconds([&] {
            edit.appendPlainText(line);
            QCoreApplication::processEvents();
        }));
    }
}
BENCHMARK(PlainTextAppend)->Arg(50)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Pages through `area` for the benchmark's iterations; `shown` is the widget on
// screen that holds it.
void scrollPages(benchmark::State& state, QWidget& shown, QAbstractScrollArea& area) {
    shown.show();
    QCoreApplication::processEvents();
    QScrollBar& bar = *area.verticalScrollBar();
    if (bar.maximum() <= 0) {
        state.SkipWithError("nothing to scroll");
        return;
    }
    for (auto _ : state) {
        if (bar.value() >= bar.maximum()) {
            bar.setValue(0);
            QCoreApplication::processEvents();
        }
        state.SetIterationTime(bench::threadCpuSeconds([&] {
            bar.setValue(bar.value() + bar.pageStep());
            QCoreApplication::processEvents();
        }));
    }
    state.counters["page_px"] = bar.pageStep();
    state.counters["widgets"] = static_cast<double>(shown.findChildren<QWidget*>().size());
}

void CodeCardScroll(benchmark::State& state) {
    Surface surface;
    CodeBlockServices services = CodeBlockServices::standard();
    services.defaults = &surface.defaults;
    CodeBlockView view(
        surface.theme,
        CodeBlockView::Source{.language = QStringLiteral("swift"), .code = codeText(state.range(0))},
        services);
    view.resize(kWidth, view.sizeHint().height());
    auto* area = view.findChild<QTextEdit*>();
    scrollPages(state, view, *area);
}
BENCHMARK(CodeCardScroll)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void DiffCardScroll(benchmark::State& state) {
    Surface surface;
    InlineDiffCard card(surface.theme, QStringLiteral("Sources/App/Model.swift"), codeText(state.range(0)),
                        codeText(state.range(0), 10), true);
    card.resize(kWidth, card.sizeHint().height());
    state.counters["rows"] = static_cast<double>(card.rows().size());
    scrollPages(state, card, card.list());
}
BENCHMARK(DiffCardScroll)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PlainTextScroll(benchmark::State& state) {
    Surface surface;
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setFont(Typography::resolveCodeFont(CodeSurface::codeFontSize(surface.theme.contentSize()),
                                             surface.defaults));
    edit.setPlainText(codeText(state.range(0)));
    edit.resize(kWidth, static_cast<int>(CodeSurface::kMaximumCodeHeight));
    scrollPages(state, edit, edit);
}
BENCHMARK(PlainTextScroll)->Arg(5000)->Arg(5500)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
