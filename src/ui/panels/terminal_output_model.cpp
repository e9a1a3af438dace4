/*
 * Presents the output of one terminal session to a list view without keeping a copy of the lines.
 * The service owns the text; the model holds the session's id and rows_, the number of lines the
 * view has been told of. The service's signals arrive after its list has changed, so each handler
 * moves rows_ to the new state inside the matching begin and end calls.
 */
#include "ui/panels/terminal_output_model.h"

namespace tolva {

TerminalOutputModel::TerminalOutputModel(const TerminalService& service, QObject* parent)
    : QAbstractListModel(parent), service_(service) {
    connect(&service, &TerminalService::outputAppended, this, &TerminalOutputModel::appended);
    connect(&service, &TerminalService::outputCleared, this, &TerminalOutputModel::cleared);
    // A closed session's lines are gone at once.
    connect(&service, &TerminalService::sessionsChanged, this, [this] {
        // A session that the service no longer finds is replaced by the null id, which resets the
        // view to no rows.
        if (!session_.isNull() && !service_.session(session_)) {
            setSession({});
        }
    });
}

void TerminalOutputModel::setSession(const QUuid& session) {
    // Choosing the shown session again does no reset, so the view keeps its selection and scroll
    // position.
    if (session == session_) {
        return;
    }
    beginResetModel();
    session_ = session;
    const TerminalSession* shown = service_.session(session);
    rows_ = shown ? static_cast<int>(shown->outputLines.size()) : 0;
    endResetModel();
    Q_EMIT rowCountChanged();
}

// Checks both counts because the service's list can already be shorter or longer than what the
// view knows. The pointer leads into that list, so use it at once and don't keep it past a change
// of the output.
const TerminalLine* TerminalOutputModel::line(int row) const {
    const TerminalSession* shown = service_.session(session_);
    if (!shown || row < 0 || row >= rows_ || row >= shown->outputLines.size()) {
        return nullptr;
    }
    return &shown->outputLines[row];
}

// A flat list: only the invisible root has rows.
int TerminalOutputModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant TerminalOutputModel::data(const QModelIndex& index, int role) const {
    const TerminalLine* shown = line(index.row());
    if (!shown) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return shown->text;
    case kindRole:
        return static_cast<int>(shown->kind);
    case cwdRole:
        return shown->cwd ? QVariant(*shown->cwd) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TerminalOutputModel::flags(const QModelIndex& index) const {
    const TerminalLine* shown = line(index.row());
    if (!shown || shown->kind == TerminalLine::Kind::status) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// With 100 rows shown, removed 5 and added 20, rows 0 to 4 go, rows_ falls to 95, and the list's
// 115 lines make rows 95 to 114 new. If more was removed than the view knew, the removal stops at
// rows_. The insertion relies on the list's real size, not on added.
void TerminalOutputModel::appended(const QUuid& session, qsizetype removed, qsizetype added) {
    if (session != session_) {
        return;
    }
    // The service has already dropped `removed` lines from the front and added
    // `added` at the end: the rows left of the old ones are its first lines.
    const int gone = static_cast<int>(std::min<qsizetype>(removed, rows_));
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        rows_ -= gone;
        endRemoveRows();
    }
    const TerminalSession* shown = service_.session(session_);
    const int total = shown ? static_cast<int>(shown->outputLines.size()) : 0;
    if (total > rows_) {
        beginInsertRows({}, rows_, total - 1);
        rows_ = total;
        endInsertRows();
    }
    // Dropping 5 lines and adding 5 leaves the count as it was, but the rows have moved, so the
    // signal is sent all the same.
    if (gone > 0 || added > 0) {
        Q_EMIT rowCountChanged();
    }
}

void TerminalOutputModel::cleared(const QUuid& session) {
    if (session != session_) {
        return;
    }
    beginResetModel();
    rows_ = 0;
    endResetModel();
    Q_EMIT rowCountChanged();
}

} // namespace tolva

#include "moc_terminal_output_model.cpp"
