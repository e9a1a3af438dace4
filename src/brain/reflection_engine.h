#pragma once

#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "brain/lesson_store.h"
#include "brain/reflection_ops.h"
#include "brain/run_outcome.h"
#include "brain/skill_proposal.h"
#include "core/conversation.h"
#include "providers/ai_model_registry.h"
#include "providers/enhanced_ai_model.h"
#include "providers/event_stream.h"
#include "providers/task_type.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tolva {

// What one reflection changed in the lessons and skill proposals.
struct ReflectionResult {
    int lessonsAdded = 0;
    int lessonsReinforced = 0;
    int lessonsWeakened = 0;
    int lessonsRevised = 0;
    // The drafts the proposal queue accepted.
    QList<SkillProposalDraft> skillProposals;

    bool operator==(const ReflectionResult&) const = default;

    // "Learning: saved 2 lessons, reinforced 1. Review in the Learning panel.";
    // none when nothing changed.
    std::optional<QString> noticeText() const;
};

// The after-action review of a finished run: a model reads the run and the known
// lessons and answers with operations on the lessons and skill proposals, which
// are applied here. GUI thread only.
class ReflectionEngine final : public QObject {
    Q_OBJECT
public:
    // The trigger of a reflection that comes by cadence alone, and of one that a
    // run's trouble called for.
    inline static const QString kCadenceTrigger = QStringLiteral("cadence");
    inline static const QString kSignalTrigger = QStringLiteral("signal");
    inline static const QString kManualTrigger = QStringLiteral("manual");
    static constexpr qsizetype kDigestLimit = 30;
    static constexpr qsizetype kTranscriptCharacters = 12000;

    // How the pass reaches a model; by default the model router's chain and the
    // provider layer's stream beside the chat, over one registry.
    struct ModelAccess {
        std::function<QList<EnhancedAIModel>(TaskType, const EnhancedAIModel&)> fallbackChain;
        std::function<EventStream(const QList<Message>&, const EnhancedAIModel&)> stream;
        // `registry` must outlive the engine.
        static ModelAccess over(const AIModelRegistry& registry);
        // Over the shared registry.
        static ModelAccess standard();
    };

    // The stores must outlive the engine.
    ReflectionEngine(LessonStore& lessons, SkillProposalStore& proposals, BrainConfigStore& config,
                     ModelAccess models = ModelAccess::standard(), QObject* parent = nullptr);

    bool isReflecting() const { return isReflecting_; }
    const std::optional<Date>& lastReflectionAt() const { return lastReflectionAt_; }
    const std::optional<ReflectionResult>& lastResult() const { return lastResult_; }

    // At once for a run that failed, broke a build, made the loop detector pivot,
    // drew critical review findings or was corrected by the user; otherwise once
    // `runsSinceReflection` reaches the cadence (below 2 counts as 1).
    static bool shouldReflect(const RunOutcome& outcome, qint64 runsSinceReflection, qint64 cadence);
    // kSignalTrigger when the run shows any such trouble, else kCadenceTrigger.
    static QString trigger(const RunOutcome& outcome);

    // One pass; none when learning is off, a pass is already running or the
    // model could not be asked.
    QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome outcome, QString transcriptTail,
                                                         QList<Lesson> injectedLessons,
                                                         QStringList rejectedProposalNames,
                                                         EnhancedAIModel primaryModel, QString trigger);

    // The 18 lines of the pass's system message.
    static const QString& systemPrompt();
    static QString buildReflectionInput(const RunOutcome& outcome, const QString& transcriptTail,
                                        const QList<Lesson>& injectedLessons, const QString& lessonDigest,
                                        const QStringList& rejectedProposalNames, const QString& trigger);
    // The usable operations of a reply, in order.
    static QList<ReflectionOp> parseOps(const QString& reply) { return ReflectionOps::parseOps(reply); }

Q_SIGNALS:
    void isReflectingChanged();

private:
    ReflectionResult apply(const QList<ReflectionOp>& ops, const QStringList& provenance);
    void setReflecting(bool reflecting);

    LessonStore& lessons_;
    SkillProposalStore& proposals_;
    BrainConfigStore& config_;
    ModelAccess models_;
    bool isReflecting_ = false;
    std::optional<Date> lastReflectionAt_;
    std::optional<ReflectionResult> lastResult_;
};

} // namespace tolva
