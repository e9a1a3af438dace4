#pragma once

#include "brain/text_embedder.h"

#include <QList>
#include <QString>
#include <utility>

namespace tolva::test {

// Embeds only texts it was told about: a text holding a known piece gets that
// piece's vector (the first that matches). Filled before use; read from any thread.
class TableEmbedder final : public TextEmbedder {
public:
    std::optional<QList<float>> embed(const QString& text) const override {
        for (const auto& [known, vector] : table) {
            if (text.contains(known)) {
                return vector;
            }
        }
        return std::nullopt;
    }
    QList<std::pair<QString, QList<float>>> table;
};

} // namespace tolva::test
