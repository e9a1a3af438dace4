/*
 * Keeps one table, guarded by a mutex, of what is known about each pair of endpoint and member.
 */
#include "providers/request_member_support.h"

#include <QMutexLocker>

namespace tolva {

RequestMemberSupport& RequestMemberSupport::shared() {
    static RequestMemberSupport support;
    return support;
}

QString RequestMemberSupport::key(const QString& endpoint, const QString& member) {
    // No address holds a line feed.
    return member + u'\n' + endpoint;
}

RequestMemberSupport::Support RequestMemberSupport::support(const QString& endpoint,
                                                            const QString& member) const {
    const QMutexLocker lock(&mutex_);
    // Looking up an unknown pair adds no entry.
    return known_.value(key(endpoint, member), Support::unknown);
}

void RequestMemberSupport::record(const QString& endpoint, const QString& member, Support support) {
    const QMutexLocker lock(&mutex_);
    // A later answer for the same pair replaces the earlier one.
    known_.insert(key(endpoint, member), support);
}

} // namespace tolva
