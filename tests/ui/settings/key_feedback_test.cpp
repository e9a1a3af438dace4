// The status lines of the Providers tab: the key check's line, the local
// server's line against a fake local server, and the model rows.
#include "settings_fixture.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/local_server_section.h"
#include "ui/settings/providers_tab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using Result = KeyValidationResult;
using State = KeyValidationState;

// Checks the texts, symbols and rows that report on keys, models and the local server. The first
// tests call the text helpers and build the widgets directly, with no server involved. The local
// server tests run the whole path: a scripted handler answers the requests, the probe's outcome
// lands in the window's key validation state, and the section's line, its indicator and the model
// rows are compared with it. Since a probe finishes later, these tests pump events until that
// state holds a result before they look at the widgets.
TEST(KeyValidationFeedback, EachStateHasItsLine) {
    struct Case {
        State state;
        QString text;
        QString symbol;
    };
    const QList<Case> cases{
        {State::idle(), QString(), QString()},
        {State::validating(), QStringLiteral("Checking key with OpenRouter\u2026"), QString()},
        {State::finished(Result::valid()), QStringLiteral("Key verified with OpenRouter."),
         QStringLiteral("checkmark.circle.fill")},
        {State::finished(Result::invalid()),
         QStringLiteral("OpenRouter rejected this key. It was saved \u2014 double-check it and save again."),
         QStringLiteral("xmark.circle.fill")},
    };
    ThemeManager theme;
    // Declared after theme so that it is destroyed first: it owns the lines created below, and
    // they were given a reference to theme.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto* line = new KeyValidationFeedbackView(c.state, QStringLiteral("OpenRouter"), theme, &host);
        column->addWidget(line);
        EXPECT_EQ(line->text(), c.text);
        EXPECT_EQ(KeyValidationFeedbackView::symbol(c.state), c.symbol);
    }
    // Child widgets never count as visible until their parent is shown, so without this the idle
    // check would pass for any line. findChildren keeps the order of creation, which makes the
    // idle line the first.
    host.show();
    // Idle takes no space at all.
    EXPECT_FALSE(host.findChildren<KeyValidationFeedbackView*>().first()->isVisible());

    // Every reason the provider layer gives, with the full stop the line adds.
    for (const QString& reason :
         {QStringLiteral("The base URL for OpenRouter is not a valid URL"),
          QStringLiteral("OpenRouter answered HTTP 500"),
          QStringLiteral("Unexpected response from OpenRouter"), QStringLiteral("The request timed out"),
          QStringLiteral("No connection to the provider"),
          QStringLiteral("A secure connection to the server could not be made (openrouter.ai).")}) {
        // These reasons go through the static text and symbol functions, so no widget is needed.
        // The reason is placed between a fixed opening and one added full stop.
        const State state = State::finished(Result::indeterminate(reason));
        EXPECT_EQ(KeyValidationFeedbackView::text(state, QStringLiteral("OpenRouter")),
                  QStringLiteral("Key saved, but it couldn't be verified: ") + reason + u'.');
        EXPECT_EQ(KeyValidationFeedbackView::symbol(state), QStringLiteral("exclamationmark.triangle.fill"));
    }
    // A reason is plain text, and a long one wraps.
    KeyValidationFeedbackView markup(State::finished(Result::indeterminate(QStringLiteral("<b>bold</b>"))),
                                     QStringLiteral("OpenAI"), theme);
    const QLabel* text = markup.findChild<QLabel*>();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->wordWrap());
}

TEST(ModelRows, ContextSizeAndPrice) {
    // Thousands are cut off, not rounded: 128000 gives 128K, 999 gives 0K and 999999 stays at
    // 999K, so the M label first appears at exactly 1000000.
    for (const auto& [window, shown] : {std::pair<qint64, const char*>{128000, "128K ctx"},
                                        {200000, "200K ctx"},
                                        {999, "0K ctx"},
                                        {999999, "999K ctx"},
                                        {1000000, "1M ctx"},
                                        {2000000, "1M ctx"}}) {
        EXPECT_EQ(LocalServerTexts::contextSize(window), QString::fromLatin1(shown)) << window;
    }
    // The first figure is the one shown, padded to four decimals: 0.003 becomes $0.0030. A model
    // without pricing gets a dash, which the row below shows as well because its pricing is never
    // set.
    EXPECT_EQ(LocalServerTexts::inputPrice(ModelPricing{0.003, 0.015, QStringLiteral("USD")}),
              QStringLiteral("$0.0030/1K"));
    EXPECT_EQ(LocalServerTexts::inputPrice(std::nullopt), QStringLiteral("\u2014"));

    ThemeManager theme;
    EnhancedAIModel model;
    model.id = QStringLiteral("m");
    model.displayName = QStringLiteral("<i>Model</i>");
    model.description = QStringLiteral("Fast");
    model.contextWindow = 128000;
    EnhancedModelRow row(model, theme);
    EXPECT_EQ(row.detailText(), QStringLiteral("Fast \u00B7 128K ctx"));
    EXPECT_EQ(row.priceText(), QStringLiteral("\u2014"));
    // The display name carries markup on purpose. A QLabel left to detect the format itself would
    // render it as italics, so each label of the row has to be set to plain text.
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// A local server listing `count` models.
ScriptedResponse localServer(const RecordedRequest& request, int count) {
    if (request.path == u"/api/tags") {
        QJsonArray models;
        for (int i = 0; i < count; ++i) {
            models.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("model-%1:7b").arg(i)}});
        }
        return ScriptedResponse::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson());
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(
            200, R"({"model_info":{"llama.context_length":128000},"capabilities":["completion"]})");
    }
    return ScriptedResponse::json(404, "{}");
}

class LocalServerStatusTest : public ::testing::Test, protected test::SettingsFixture {};

TEST_F(LocalServerStatusTest, TheLineCountsTheModelsTheServerListsAndTheListShowsThem) {
    // The handler holds its own shared_ptr copy, so the count lives as long as the handler does,
    // even past the end of the test body. Being atomic, it can be changed here while another
    // thread reads it.
    auto count = std::make_shared<std::atomic<int>>(1);
    server.setHandler([count](const RecordedRequest& request) { return localServer(request, *count); });
    // The configured address ends in /v1, but the handler answers only under /api, so the probe
    // has to leave that suffix out or it would meet the 404.
    registry().updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                           server.url(QStringLiteral("/v1")).toString());
    open();
    // The provider is chosen before its tab is selected, so the tab comes up with the local server
    // section and no key field.
    window->state().setSelectedProvider(AIProvider::ollama);
    window->selectTab(SettingsTab::providers);
    auto& providers = tab<ProvidersTab>();
    ASSERT_NE(providers.localServer(), nullptr);
    EXPECT_EQ(providers.keyField(), nullptr);
    // The probe starts the moment the section shows.
    EXPECT_EQ(providers.localServer()->statusLabel().text(), QStringLiteral("Checking for Ollama\u2026"));
    EXPECT_EQ(providers.localServer()->indicator(), LocalServerSection::Indicator::spinner);

    const auto settled = [&] {
        return window->state().keyValidation(AIProvider::ollama).kind == State::Kind::result;
    };
    // One model checks the singular, three the plural, and zero checks that a running server with
    // an empty list still counts as running and clears the rows left from the pass before.
    for (const auto& [listed, line] : {std::pair{1, "Ollama running \u2014 1 model installed"},
                                       {3, "Ollama running \u2014 3 models installed"},
                                       {0, "Ollama running \u2014 0 models installed"}}) {
        SCOPED_TRACE(listed);
        *count = listed;
        providers.localServer()->refreshButton().click();
        // The click must leave the old result behind at once. Otherwise the wait below would be
        // met by the previous pass's result and the checks would read stale text.
        EXPECT_EQ(window->state().keyValidation(AIProvider::ollama), State::validating());
        ASSERT_TRUE(pumpUntil(settled));
        EXPECT_EQ(providers.localServer()->statusLabel().text(), QString::fromUtf8(line));
        EXPECT_EQ(providers.localServer()->indicator(), LocalServerSection::Indicator::running);
        EXPECT_EQ(providers.modelRows().size(), listed);
        EXPECT_EQ(providers.configuredMark(), QStringLiteral("checkmark.circle.fill"));
    }
}

TEST_F(LocalServerStatusTest, AStoppedServerGivesTheOrangeLineAndKeepsTheLastModels) {
    auto up = std::make_shared<std::atomic<bool>>(true);
    server.setHandler([up](const RecordedRequest& request) {
        // A stopped server is played by a 503 on every path. The connection itself still works, so
        // the unreachable line has to cover an error answer too.
        return *up ? localServer(request, 2) : ScriptedResponse::json(503, "{}");
    });
    registry().updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                           server.url(QStringLiteral("/v1")).toString());
    window.reset();
    open();
    window->state().setSelectedProvider(AIProvider::ollama);
    window->selectTab(SettingsTab::providers);
    auto& providers = tab<ProvidersTab>();
    const auto settled = [&] {
        return window->state().keyValidation(AIProvider::ollama).kind == State::Kind::result;
    };
    ASSERT_TRUE(pumpUntil(settled));
    // Two rows must be there before the server goes down, or the last check could not tell kept
    // rows from rows that never came.
    ASSERT_EQ(providers.modelRows().size(), 2);

    *up = false;
    providers.localServer()->refreshButton().click();
    ASSERT_TRUE(pumpUntil(settled));
    const QLabel& line = providers.localServer()->statusLabel();
    EXPECT_EQ(line.text(), LocalServerTexts::kNotReachable);
    // The one line read as Markdown: the command shows as code.
    EXPECT_EQ(line.textFormat(), Qt::MarkdownText);
    EXPECT_EQ(providers.localServer()->indicator(), LocalServerSection::Indicator::unreachable);
    // A failed probe says nothing about the models, so the rows stay, unlike after a successful
    // answer with an empty list, which removes them.
    EXPECT_EQ(providers.modelRows().size(), 2);
}

} // namespace
} // namespace tolva
