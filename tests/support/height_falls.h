#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <map>
#include <optional>

namespace tolva::test {

// The size each followed object was last seen at, kept under a guarded
// pointer: an object made at the address of one deleted before is followed
// as one of its own, not taken for a fall of the old one.
class HeightFalls {
public:
    // `object` measures `size` now. Returns the height it had when it is
    // shorter now at the same width.
    std::optional<int> follow(QObject* object, QSize size) {
        auto [seen, fresh] = seen_.try_emplace(object);
        const bool same = !fresh && seen->second.object == object;
        const QSize before = std::exchange(seen->second, Seen{object, size}).size;
        if (!same) {
            ++followed_;
            return std::nullopt;
        }
        if (before.isValid() && before.width() == size.width() && size.height() < before.height()) {
            return before.height();
        }
        return std::nullopt;
    }

    // How many objects were followed, each made anew counted once.
    int followed() const { return followed_; }

private:
    struct Seen {
        QPointer<QObject> object;
        QSize size;
    };
    std::map<QObject*, Seen> seen_;
    int followed_ = 0;
};

} // namespace tolva::test
