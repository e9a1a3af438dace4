#pragma once

#include "os/clock.h"
#include "tools/tool_executor.h"

#include <chrono>

namespace tolva {

// speech_transcribe: an audio file to text with the US English dictation
// recognizer. sox turns the file into 16 kHz mono samples first; a transcription
// that has not ended after the time limit answers "Error: Transcription failed:
// timed out". Lives beside the recognizer, as the tool executors cannot reach it.
class SpeechTranscribeExecutor final : public ToolExecutor {
public:
    static constexpr std::chrono::seconds kTimeLimit{120};

    explicit SpeechTranscribeExecutor(Clock& clock = Clock::system(),
                                      std::chrono::milliseconds timeLimit = kTimeLimit)
        : clock_(clock), timeLimit_(timeLimit) {}

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    Clock& clock_;
    std::chrono::milliseconds timeLimit_;
};

} // namespace tolva
