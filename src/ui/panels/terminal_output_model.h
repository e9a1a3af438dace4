#pragma once

#include "devservices/terminal_service.h"

#include <QAbstractListModel>
#include <QUuid>

namespace tolva {

// The scroll-back of one terminal session as list rows, kept in step with the
// service by the counts of its appends, so the view keeps its selection and
// builds only the rows it shows.
class TerminalOutputModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1, cwdRole };

    explicit TerminalOutputModel(const TerminalService& service, QObject* parent = nullptr);

    // The session shown; a null id shows nothing.
    void setSession(const QUuid& session);
    const QUuid& sessionId() const { return session_; }
    // The line of `row`; null outside the rows shown.
    const TerminalLine* line(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Status lines are not selectable.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // Rows came or went (a clear or another session included).
    void rowCountChanged();

private:
    void appended(const QUuid& session, qsizetype removed, qsizetype added);
    void cleared(const QUuid& session);

    const TerminalService& service_;
    QUuid session_;
    // The rows the view knows of: the first rows_ lines of the session's list,
    // which always holds at least as many.
    int rows_ = 0;
};

} // namespace tolva
