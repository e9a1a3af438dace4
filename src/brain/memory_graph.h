#pragma once

#include <QCoroTask>
#include <QString>

namespace tolva {

// The graph of remembered facts of one project folder and how they relate.
// GUI thread only; it is handed out before open() has finished.
class MemoryGraph {
public:
    explicit MemoryGraph(QString projectDirectory);
    MemoryGraph(const MemoryGraph&) = delete;
    MemoryGraph& operator=(const MemoryGraph&) = delete;

    const QString& projectDirectory() const { return projectDirectory_; }
    bool isOpen() const { return isOpen_; }

    // Makes the graph ready for use; calling it again does nothing.
    QCoro::Task<> open();

private:
    QString projectDirectory_;
    bool isOpen_ = false;
};

} // namespace tolva
