#pragma once

#include "brain/adversarial_review_engine.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// What a reviewer's reply says. Models wrap their JSON in fences and prose, so
// the array is looked for: the whole reply, else the span from its first "[" to
// its last "]". Anything unusable gives no findings rather than a failure.
namespace AdversarialReviewReply {

// The findings of the reply, in its order.
QList<ReviewFinding> parseFindings(const QString& reply);
// None without a string "title" and "description". An unknown or missing
// severity is a warning, an unknown or missing category a bug.
std::optional<ReviewFinding> parseSingleFinding(const QJsonObject& object);

} // namespace AdversarialReviewReply

} // namespace tolva
