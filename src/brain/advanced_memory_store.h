#pragma once

#include <QCoroTask>
#include <QString>

namespace tolva {

// The tiered memory of one project folder (session, project and global
// entries), searched by vector similarity, keywords and recency. GUI thread only;
// it is handed out before open() has finished.
class AdvancedMemoryStore {
public:
    struct Config {
        int maxSessionEntries = 100;
        int maxProjectEntries = 1000;
        int maxGlobalEntries = 500;
        // Entries beyond which the store consolidates.
        int consolidationThreshold = 800;
        double vectorWeight = 0.6;
        double keywordWeight = 0.25;
        double recencyWeight = 0.15;
        int defaultTopK = 5;
        double minRelevanceScore = 0.1;

        bool operator==(const Config&) const = default;
    };

    AdvancedMemoryStore(QString projectDirectory, Config config);
    AdvancedMemoryStore(const AdvancedMemoryStore&) = delete;
    AdvancedMemoryStore& operator=(const AdvancedMemoryStore&) = delete;

    const QString& projectDirectory() const { return projectDirectory_; }
    const Config& config() const { return config_; }
    bool isOpen() const { return isOpen_; }

    // Makes the store ready for use; calling it again does nothing.
    QCoro::Task<> open();

private:
    QString projectDirectory_;
    Config config_;
    bool isOpen_ = false;
};

} // namespace tolva
