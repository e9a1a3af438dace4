#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QMutex>
#include <optional>

namespace tolva {

// The JSON text of a tool list, kept for the last list written: a run offers
// the same list with every request, and writing its schemas out again each
// time was most of the cost of a request's body. A list that shares its data
// with the kept one is known at once; another is compared, and written anew
// when it differs. Safe from any thread.
class ToolListText {
public:
    static ToolListText& shared();

    // The compact text of `tools`, as JsonTextWriter::value writes it; no value
    // when it holds a number JSON cannot.
    std::optional<QByteArray> of(const QJsonArray& tools);

private:
    QMutex mutex_;
    QJsonArray tools_;
    std::optional<QByteArray> text_;
};

} // namespace tolva
