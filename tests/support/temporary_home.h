#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace tolva::test {

// Points HOME and the XDG base folders at a fresh temporary folder for the life of
// the object and puts the old values back afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return directory_.path(); }
    // `relative` under the temporary home.
    QString file(const QString& relative) const { return path() + u'/' + relative; }
    // Makes a folder under the temporary home (a project the stores follow, which
    // they never make themselves) and gives its path.
    QString folder(const QString& relative) const;
    // Writes a file under the temporary home, creating its folders.
    QString write(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir directory_;
    QHash<QByteArray, std::optional<QByteArray>> saved_;
};

} // namespace tolva::test
