/*
 * Decides what follows when a run's answer stream fails: a wait and another try, or an error shown
 * to the user. The StreamFailure functions keep no state and judge by the error and the attempt
 * number or streamed flag they are given. Run::handleStreamFailure applies them: it stores the
 * text that did arrive, then either sleeps and asks for another turn or reports the failure to the
 * sink, the metrics and the notifier. The run's retriedPartial_ links one failed attempt to the
 * next, so that a later attempt's text can replace the message an earlier one left in the
 * conversation.
 */
#include "engine/run/stream_failure.h"

#include "engine/run/run.h"
#include "os/tolva_logger.h"
#include "tools/dispatch/cancellable_sleep.h"

namespace tolva {

namespace {

bool isTransient(URLError::Code code) {
    using Code = URLError::Code;
    // A host that cannot be found is not in this list, so a failed DNS lookup is reported at once
    // instead of being tried again.
    return code == Code::timedOut || code == Code::networkConnectionLost ||
           code == Code::notConnectedToInternet || code == Code::cannotConnectToHost;
}

// 529 is an overloaded provider, as an in-stream "overloaded_error" reports too.
bool isRetryableStatus(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504 || status == 529;
}

// For the log: a provider's own message may quote part of a key, so only its status is written.
QString loggedReason(const StreamError& error) {
    if (const ServiceError* service = error.serviceError();
        service && service->kind == ServiceError::Kind::apiError) {
        return QStringLiteral("HTTP ") + QString::number(service->statusCode);
    }
    return error.description();
}

// "7", or "1.5" for a wait that is no whole number of seconds.
QString secondsText(Clock::Duration wait) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000, 'f', 3);
}

} // namespace

bool StreamFailure::shouldRetry(const StreamError& error, int attempt) {
    // Attempts count from 1, so a failure of attempt 1, 2 or 3 may be repeated, and a failed
    // fourth ends the request.
    if (attempt > kMaxStreamRetries) {
        return false;
    }
    if (const URLError* url = error.urlError()) {
        return isTransient(url->code);
    }
    if (const ServiceError* service = error.serviceError()) {
        // The kind is checked before the status: a missing API key is a ServiceError too, and
        // waiting would not supply one.
        return service->kind == ServiceError::Kind::apiError && isRetryableStatus(service->statusCode);
    }
    return false;
}

Clock::Duration StreamFailure::retryDelay(int attempt) {
    // Attempts 1, 2 and 3 wait 1, 4 and 9 s; the cap takes hold from attempt 5, where 25 becomes
    // 20. Squaring in 64 bits keeps a large attempt number from overflowing int.
    return std::chrono::seconds(std::min(qint64(attempt) * attempt, qint64(20)));
}

Clock::Duration StreamFailure::retryDelay(const StreamError& error, int attempt) {
    // A requested wait replaces the schedule in both directions: 30 s on attempt 1 is waited in
    // full instead of 1 s, and 90 s is cut to 60 s.
    if (const ServiceError* service = error.serviceError(); service && service->retryAfter) {
        return std::min<Clock::Duration>(*service->retryAfter, kMaxRequestedRetryWait);
    }
    return retryDelay(attempt);
}

QString StreamFailure::friendlyErrorMessage(const StreamError& error) {
    if (const URLError* url = error.urlError()) {
        using Code = URLError::Code;
        switch (url->code) {
        case Code::timedOut:
            return QStringLiteral("Request timed out. Please retry or choose a faster model.");
        case Code::notConnectedToInternet:
            return QStringLiteral("No internet connection. Check your network and try again.");
        case Code::networkConnectionLost:
            return QStringLiteral("Network connection lost. Please retry.");
        case Code::cannotConnectToHost:
            return QStringLiteral("Could not connect to server. Check your connection.");
        case Code::cannotFindHost:
            return QStringLiteral("DNS lookup failed. Check your internet connection.");
        default:
            return QStringLiteral("Network error: ") + url->description();
        }
    }
    if (const ServiceError* service = error.serviceError();
        service && service->kind == ServiceError::Kind::apiError) {
        // 429 and 503 get fixed wording even when the provider sent a message. For other statuses
        // its message is shown, and a missing or empty one falls through to the error's
        // description.
        if (service->statusCode == 429) {
            return QStringLiteral("Rate limit reached. Please wait a moment and try again.");
        }
        if (service->statusCode == 503) {
            return QStringLiteral("Service temporarily unavailable. Please retry in a moment.");
        }
        if (service->message && !service->message->isEmpty()) {
            return *service->message;
        }
    }
    return error.description();
}

QString StreamFailure::streamErrorTitle(const StreamError& error, bool streamed) {
    // Every URL error is settled here, so a timeout is titled "Connection lost" too.
    if (const URLError* url = error.urlError()) {
        return streamed && url->code == URLError::Code::networkConnectionLost
                   ? QStringLiteral("Stream interrupted")
                   : QStringLiteral("Connection lost");
    }
    if (const ServiceError* service = error.serviceError();
        service && service->kind == ServiceError::Kind::missingAPIKey) {
        return QStringLiteral("API key missing");
    }
    if (const ServiceError* service = error.serviceError();
        service && service->kind == ServiceError::Kind::apiError) {
        if (service->statusCode == 429) {
            return QStringLiteral("Rate limit reached");
        }
        // 529 lands here along with 500 and 502, while a 404 falls through to "Request failed".
        if (service->statusCode >= 500) {
            return QStringLiteral("Server error");
        }
    }
    return QStringLiteral("Request failed");
}

QString StreamFailure::retryNote(const StreamError& error, int attempt) {
    // The reason is filled in last, so a percent sign inside it is not taken for a place marker.
    // The note counts retries, so after the first try fails it reads "1 of 3".
    return QStringLiteral("Retrying (%1 of %2) after %3\u2026")
        .arg(attempt)
        .arg(kMaxStreamRetries)
        .arg(loggedReason(error));
}

// ---- the run's part ----

void Run::dropRetriedPartial() {
    // The value is taken out before the checks, so the partial is forgotten even when one of them
    // returns early, and a second call does nothing.
    const std::optional<RetriedPartial> partial = std::exchange(retriedPartial_, std::nullopt);
    if (!partial || !ticket_.conversationId || isSuperseded() || runConversationGone()) {
        return;
    }
    host_.changeConversation(*ticket_.conversationId, [&partial](Conversation& conversation) {
        return conversation.messages.removeIf(
                   [&partial](const Message& m) { return m.id == partial->messageId; }) > 0;
    });
}

Message Run::partialMessage(const QString& partialAnswer) const {
    return Message::make(Message::Role::assistant,
                         partialAnswer + QStringLiteral("\n\n") + StreamFailure::kPartialResponseNote,
                         std::nullopt, std::nullopt, services_.clock.now());
}

void Run::keepInterruptedAnswer() {
    // Without text in the live turn, a partial from an earlier attempt stays in the conversation,
    // as nothing newer replaces it.
    if (!liveTurn_ || liveTurn_->text.isEmpty()) {
        return;
    }
    dropRetriedPartial();
    appendToRunConversation(partialMessage(liveTurn_->text));
}

// The arguments are taken by value because the coroutine still needs them after its first
// suspension, when a caller's references might be gone.
QCoro::Task<Run::TurnEnd> Run::handleStreamFailure(QString partialAnswer, StreamError error, int attempt) {
    using namespace StreamFailure;
    const bool retrying = shouldRetry(error, attempt);
    if (!partialAnswer.isEmpty()) {
        // This attempt got further than the one it repeated, if any.
        dropRetriedPartial();
        const Message partial = partialMessage(partialAnswer);
        // Kept while the retry waits, so a stop during the wait leaves it, and
        // while the retry gets nothing.
        if (appendToRunConversation(partial) && retrying) {
            // Remembered only when the message really entered the conversation and a retry
            // follows. The text is stored without the note, since the failure notice may need it
            // if the later attempts bring nothing.
            retriedPartial_ = RetriedPartial{partial.id, partialAnswer};
        }
    }
    // What the conversation keeps of the turn: this attempt's text, else an
    // earlier attempt's.
    const QString keptPartial = !partialAnswer.isEmpty() ? partialAnswer
                                : retriedPartial_        ? retriedPartial_->text
                                                         : QString();

    if (retrying) {
        const Clock::Duration delay = retryDelay(error, attempt);
        qCInfo(TolvaLogger::ai, "Stream failed (%s); try %d of the request follows in %s s",
               qUtf8Printable(loggedReason(error)), attempt + 1, qUtf8Printable(secondsText(delay)));
        sink_.setRetryNote(retryNote(error, attempt));
        // The run can be stopped, replaced or ended during this wait, so its state is asked again
        // afterwards and nothing read before is relied on.
        co_await sleepUnlessCancelled(services_.clock, delay, ticket_.cancellation);
        // This check comes before the sink is touched again; the superseded case below still
        // clears the note first.
        if (isGone()) {
            co_return TurnEnd::quiet;
        }
        sink_.setRetryNote(std::nullopt);
        if (isSuperseded()) {
            co_return TurnEnd::quiet;
        }
        // The retry is made as a further turn, so it needs one left under the bound.
        if (turnNumber() == turnBound_ || isRunStopped()) {
            co_return TurnEnd::cleanUp;
        }
        co_return TurnEnd::nextTurn;
    }

    const QString message = friendlyErrorMessage(error);
    qCWarning(TolvaLogger::ai, "Stream failed: %s", qUtf8Printable(loggedReason(error)));
    sink_.setCurrentAgentStep(std::nullopt);
    sink_.setCurrentAgentStepMax(std::nullopt);
    sink_.setErrorMessage(message);
    sink_.setStreamingContent(QString());
    sink_.setThinkingContent(QString());
    sink_.setIsThinking(false);
    services_.helpers.streamMetrics.endStream(message);
    // The notice may carry an earlier attempt's text, but the title goes by this attempt alone: a
    // lost connection before any new text reads "Connection lost", not "Stream interrupted".
    sink_.showStreamFailure(StreamFailureNotice{
        keptPartial.isEmpty() ? std::nullopt : std::optional(keptPartial),
        streamErrorTitle(error, !partialAnswer.isEmpty()),
        message,
    });
    if (const Conversation* conversation = runConversation(); conversation && !runConversationGone()) {
        services_.notifier.notifyTaskFailed(conversation->id, conversation->title, message);
    }
    co_return TurnEnd::quiet;
}

} // namespace tolva
