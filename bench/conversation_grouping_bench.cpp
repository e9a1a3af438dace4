// Working out the sidebar's date sections for a long history, against the
// floor of a plain stable sort of the same dates: the regroup should cost no
// more than a few sorts.
#include "ui/sidebar/conversation_date_grouping.h"

#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace tolva {
namespace {

constexpr int kConversations = 10'000;
const Date kNow = Date::fromReferenceSeconds(787654400);

// Ten thousand conversations begun over two years, each updated some time
// after it began, in the view model's order: latest update first.
const QList<Conversation>& history() {
    static const QList<Conversation> list = [] {
        QRandomGenerator random(7);
        QList<Conversation> conversations;
        conversations.reserve(kConversations);
        for (int i = 0; i < kConversations; ++i) {
            const double ago = 2 * 365 * 86400.0 * i / kConversations;
            Conversation conversation =
                Conversation::make(QStringLiteral("Conversation %1").arg(i), kNow.addingSeconds(-ago));
            conversation.updatedAt =
                std::min(kNow, conversation.createdAt.addingSeconds(random.bounded(30 * 86400.0)));
            conversations.append(conversation);
        }
        std::stable_sort(
            conversations.begin(), conversations.end(),
            [](const Conversation& a, const Conversation& b) { return a.updatedAt > b.updatedAt; });
        return conversations;
    }();
    return list;
}

void BM_RegroupConversations(benchmark::State& state) {
    const QList<Conversation>& list = history();
    const QTimeZone zone("Europe/Berlin");
    const QLocale locale(QLocale::English);
    for (auto _ : state) {
        const ConversationDateGrouping grouping(kNow, zone, locale);
        QList<ConversationSection> sections = grouping.groupedConversations(list);
        for (ConversationSection& section : sections) {
            section.rows = ConversationDateGrouping::rowOrder(list, std::move(section.rows));
        }
        benchmark::DoNotOptimize(sections);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_RegroupConversations)->Unit(benchmark::kMicrosecond);

void BM_StableSortConversationDates(benchmark::State& state) {
    const QList<Conversation>& list = history();
    for (auto _ : state) {
        std::vector<Date> dates;
        dates.reserve(list.size());
        for (const Conversation& conversation : list) {
            dates.push_back(conversation.createdAt);
        }
        std::stable_sort(dates.begin(), dates.end(), std::greater<>());
        benchmark::DoNotOptimize(dates);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_StableSortConversationDates)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tolva
