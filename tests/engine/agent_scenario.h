#pragma once

// A chat view model whose provider is a loopback server speaking the streamed
// chat-completions format, and whose tools are functions of the test. Tests
// script the model's answers turn by turn, send, and look at what was stored
// and what was sent.

#include "chat_view_model_harness.h"
#include "core/raw_enum.h"
#include "sse_script.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "tools/dispatch/cancellable_sleep.h"
#include "tools/dispatch/tool_routing_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tolva::test {

// The reading tool's name, the call most scenarios script.
inline const QString kRead = QStringLiteral("read_file");

// "user", "assistant[read_file,list_directory]", "tool", "system" ... one per message.
inline QStringList shapeOf(const QList<Message>& messages) {
    QStringList shape;
    for (const Message& message : messages) {
        QString entry = rawValue(message.role);
        if (message.toolCalls) {
            QStringList names;
            for (const ToolCall& call : *message.toolCalls) {
                names.append(call.name);
            }
            entry += u'[' + names.join(u',') + u']';
        }
        shape.append(entry);
    }
    return shape;
}

// Every assistant tool call is answered by a tool message with its id among the
// tool and system messages right after it, and every tool message answers one.
inline void expectEveryCallAnswered(const QList<Message>& messages) {
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Message& message = messages[i];
        if (message.role == Message::Role::tool) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "tool message " << i << " answers no call right before it";
            continue;
        }
        if (!message.toolCalls) {
            continue;
        }
        QSet<QString> answered;
        qsizetype next = i + 1;
        for (; next < messages.size() &&
               (messages[next].role == Message::Role::tool || messages[next].role == Message::Role::system);
             ++next) {
            if (messages[next].toolCallId) {
                answered.insert(*messages[next].toolCallId);
            }
        }
        for (const ToolCall& call : *message.toolCalls) {
            EXPECT_FALSE(call.id.isEmpty()) << "message " << i;
            EXPECT_TRUE(answered.contains(call.id))
                << "call " << call.id.toStdString() << " of message " << i;
        }
        i = next - 1;
    }
}

// The same rule on the messages of a request body.
inline void expectEveryCallAnswered(const QJsonArray& requestMessages) {
    QList<Message> messages;
    for (const QJsonValue& value : requestMessages) {
        const QJsonObject object = value.toObject();
        const auto role = fromRaw<Message::Role>(object.value(QStringLiteral("role")).toString());
        ASSERT_TRUE(role.has_value()) << QJsonDocument(object).toJson().toStdString();
        Message message = Message::make(*role, object.value(QStringLiteral("content")).toString());
        if (object.contains(QStringLiteral("tool_call_id"))) {
            message.toolCallId = object.value(QStringLiteral("tool_call_id")).toString();
        }
        if (object.contains(QStringLiteral("tool_calls"))) {
            QList<ToolCall> calls;
            for (const QJsonValue& call : object.value(QStringLiteral("tool_calls")).toArray()) {
                calls.append(ToolCall{call[QStringLiteral("id")].toString(),
                                      call[QStringLiteral("function")][QStringLiteral("name")].toString(),
                                      QString()});
            }
            message.toolCalls = calls;
        }
        messages.append(std::move(message));
    }
    expectEveryCallAnswered(messages);
}

// Runs the event loop until `done` holds; false after `timeoutMs` (scaled). The
// limit is generous: a passing wait returns at once, and a loaded machine needs
// the slack.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    const int limit = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class AgentScenario : public ::testing::Test {
protected:
    static inline const QString kChatPath = QStringLiteral("/v1/chat/completions");
    // What the runs offer unless a test says otherwise.
    static inline const QStringList kOfferedTools{QStringLiteral("read_file"), QStringLiteral("write_file"),
                                                  QStringLiteral("list_directory")};

    void SetUp() override {
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
        h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
        AIModelRegistry& registry = h.prepareRegistry();
        registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        // The local models are looked for at start-up; the loopback answers nothing.
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
    }

    void TearDown() override {
        // A run still going fails the test, and must not outlive what it uses.
        if (h.viewModel) {
            EXPECT_TRUE(h.viewModel->isRunTaskFinished()) << "a run was still going at the end of the test";
        }
    }

    ChatViewModel& start() {
        ChatViewModel& vm = h.start();
        vm.setToolDispatchServices({.routes = routes});
        vm.setAppliedPresetToolAllowlist(kOfferedTools);
        return vm;
    }
    ChatViewModel& vm() { return *h.viewModel; }

    void script(const SseScript& answer) { server.enqueue("POST", kChatPath, answer.response()); }
    void script(ScriptedResponse response) { server.enqueue("POST", kChatPath, std::move(response)); }

    // A tool that logs its call and answers `result`.
    void serve(const QString& name, const QString& result) {
        serve(name, [this, name, result](QJsonObject arguments, ToolContext context) -> QCoro::Task<QString> {
            record(name, arguments, context);
            co_return result;
        });
    }
    void serve(const QString& name, FunctionToolExecutor::Function function) {
        routes.add(name, std::make_shared<FunctionToolExecutor>(std::move(function)));
    }
    // A tool that answers `result` once `hold` of virtual time has passed, or
    // "Error: stopped" when its run is stopped first.
    void serveHeld(const QString& name, Clock::Duration hold, const QString& result) {
        serve(name,
              [this, name, hold, result](QJsonObject arguments, ToolContext context) -> QCoro::Task<QString> {
                  record(name, arguments, context);
                  co_await sleepUnlessCancelled(h.clock, hold, context.cancellation);
                  co_return context.cancellation.isCancelled() ? QStringLiteral("Error: stopped") : result;
              });
    }

    void send(const QString& text) {
        vm().setUserInput(text);
        vm().sendMessage();
    }

    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        return test::pumpUntil(done, timeoutMs);
    }
    // Every run has returned, a stopped one still finishing included.
    bool finishRuns(int timeoutMs = 30000) {
        return pumpUntil([this] { return vm().isRunTaskFinished(); }, timeoutMs);
    }

    QList<RecordedRequest> chatRequests() const {
        QList<RecordedRequest> chat;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == kChatPath) {
                chat.append(request);
            }
        }
        return chat;
    }
    QJsonObject requestBody(qsizetype index) const {
        return QJsonDocument::fromJson(chatRequests().value(index).body).object();
    }
    QJsonArray requestMessages(qsizetype index) const {
        return requestBody(index).value(QStringLiteral("messages")).toArray();
    }
    static QStringList toolNames(const QJsonObject& body) {
        QStringList names;
        for (const QJsonValue& tool : body.value(QStringLiteral("tools")).toArray()) {
            names.append(tool[QStringLiteral("function")][QStringLiteral("name")].toString());
        }
        return names;
    }

    QList<Message> messages() const {
        return h.viewModel->currentConversation() ? h.viewModel->currentConversation()->messages
                                                  : QList<Message>();
    }

    struct ToolUse {
        QString name;
        QJsonObject arguments;
        ToolContext context;
    };

    // Declared first: the view model, destroyed first, holds on to them.
    LoopbackHttpServer server;
    ToolRoutingTable routes;
    QList<ToolUse> toolUses;
    ViewModelHarness h;

private:
    void record(const QString& name, const QJsonObject& arguments, const ToolContext& context) {
        toolUses.append({name, arguments, context});
    }
};

} // namespace tolva::test
