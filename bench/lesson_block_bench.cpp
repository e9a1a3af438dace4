// A prompt's lesson block over a large lesson list: the ranking against the
// user's message plus recording the injected lessons' hits, as the GUI thread
// spends it, paired in each iteration with the ranking alone (the hits are
// encoded and written on the store's worker, so recording them should cost the
// GUI thread next to nothing); beside the floor of writing the same lessons
// file as one buffer with QSaveFile.
#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "brain/lesson_store.h"
#include "engine/system_prompt_learning.h"
#include "first_call.h"
#include "os/date.h"
#include "paired_timing.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace tolva {
namespace {

constexpr qint64 kInjected = 8;

// `count` lessons in a few categories, each with keywords drawn from a small
// vocabulary so that the ranking has real ties and misses to sort.
QList<Lesson> sampleLessons(qsizetype count, Date now) {
    static const QStringList words{
        QStringLiteral("build"), QStringLiteral("test"), QStringLiteral("git"),   QStringLiteral("cmake"),
        QStringLiteral("read"),  QStringLiteral("edit"), QStringLiteral("shell"), QStringLiteral("merge"),
        QStringLiteral("style"), QStringLiteral("docs"), QStringLiteral("lint"),  QStringLiteral("deploy")};
    QList<Lesson> lessons;
    lessons.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        Lesson lesson;
        lesson.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        lesson.text =
            QStringLiteral("Lesson %1: before you %2 anything, check the %3 output and keep it short.")
                .arg(i)
                .arg(words[i % words.size()])
                .arg(words[(i * 7 + 3) % words.size()]);
        lesson.category = Lesson::Category(i % 5);
        lesson.triggerKeywords = {words[i % words.size()], words[(i * 7 + 3) % words.size()]};
        lesson.scope = Lesson::Scope::global;
        lesson.hitCount = i % 13;
        lesson.winCount = i % 7 < lesson.hitCount ? i % 7 : lesson.hitCount;
        lesson.createdAt = now.addingSeconds(-double(i % 90) * 86400);
        lessons.append(std::move(lesson));
    }
    return lessons;
}

// A lessons file of `count` lessons in a temporary HOME-like folder, and the
// stores a prompt reads it through.
struct LessonBlockSetup {
    explicit LessonBlockSetup(qsizetype count) {
        QFile file(lessonsPath);
        file.open(QIODevice::WriteOnly);
        file.write(encodeLessonsJson(sampleLessons(count, now)));
        file.close();
        lessons = std::make_unique<LessonStore>(lessonsPath, config, [this] { return now; });
        prompt = std::make_unique<LearningFiles>(*lessons, config);
    }

    QTemporaryDir folder;
    QString lessonsPath = folder.filePath(QStringLiteral("lessons.json"));
    Date now = Date::now();
    BrainConfigStore config{folder.filePath(QStringLiteral("brain.json"))};
    std::unique_ptr<LessonStore> lessons;
    std::unique_ptr<LearningFiles> prompt;
};

QStringList chosenIds(const LessonBlockSetup& setup, const QString& query) {
    QStringList ids;
    for (const PromptLesson& lesson : setup.prompt->relevantLessons(query, kInjected, setup.now)) {
        ids.append(lesson.id);
    }
    return ids;
}

void BM_LessonBlockRankingAndInjectionSave(benchmark::State& state) {
    LessonBlockSetup setup(state.range(0));
    const QString query = QStringLiteral("The cmake build fails after my last edit; can you fix the test?");
    bench::reportFirstCall(state, "lesson_block_" + std::to_string(state.range(0)), benchmark::kMillisecond,
                           [&] { setup.prompt->recordInjection(chosenIds(setup, query), setup.now); });
    bench::PairedTiming pair(state, "ranking_alone", benchmark::kMillisecond);
    for (auto _ : state) {
        pair.ours([&] { setup.prompt->recordInjection(chosenIds(setup, query), setup.now); });
        pair.floor([&] { benchmark::DoNotOptimize(chosenIds(setup, query)); });
    }
    setup.lessons->waitForSaves();
    state.counters["lessons"] = double(setup.lessons->lessons().size());
}
BENCHMARK(BM_LessonBlockRankingAndInjectionSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_LessonsFileAsOneBufferWithQSaveFile(benchmark::State& state) {
    LessonBlockSetup setup(state.range(0));
    const QByteArray bytes = encodeLessonsJson(setup.lessons->lessons());
    for (auto _ : state) {
        QSaveFile file(setup.lessonsPath);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        benchmark::DoNotOptimize(file.commit());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LessonsFileAsOneBufferWithQSaveFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same floor with the lessons encoded as each write does: what any save of
// this file must at least spend.
void BM_LessonsEncodedAndWrittenAsOneBuffer(benchmark::State& state) {
    LessonBlockSetup setup(state.range(0));
    const QList<Lesson> lessons = setup.lessons->lessons();
    for (auto _ : state) {
        QSaveFile file(setup.lessonsPath);
        file.open(QIODevice::WriteOnly);
        file.write(encodeLessonsJson(lessons));
        benchmark::DoNotOptimize(file.commit());
    }
}
BENCHMARK(BM_LessonsEncodedAndWrittenAsOneBuffer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolva
