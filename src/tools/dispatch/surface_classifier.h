#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <QStringList>
#include <string_view>
#include <utility>

namespace tolva {

// The kind of sensitive content the user's screen shows; neutral is none.
enum class Surface {
    payment,
    auth,
    secrets,
    neutral,
};

template<> struct RawValues<Surface> {
    static constexpr std::pair<Surface, std::u16string_view> table[] = {
        {Surface::payment, u"payment"},
        {Surface::auth, u"auth"},
        {Surface::secrets, u"secrets"},
        {Surface::neutral, u"neutral"},
    };
};

// Tells sensitive screens apart by the phrases they show. Matching ignores letter
// case and finds a phrase anywhere in the text, inside longer words too.
namespace SurfaceClassifier {

// Secrets win over payment, and payment over auth.
Surface classify(const QString& screenText);

// The surface's phrases that occur in the text, in the surface's own order;
// nothing for neutral.
QStringList evidence(const QString& screenText, Surface surface);

} // namespace SurfaceClassifier

} // namespace tolva
