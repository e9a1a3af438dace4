#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace tolva {

class ThemeManager;
class ComposerGlyphButton;

// One attachment chip: a square with a thumbnail (images) or a symbol, the
// file's name and size, and a remove button. It only shows the file and
// reports the remove click; the list belongs to the composer.
class FileAttachmentView final : public QWidget {
    Q_OBJECT

public:
    enum class FileType { image, video, audio, code, document, archive, other };

    inline static const QString kRemoveHelp = QStringLiteral("Remove attachment");
    inline static const QString kUnknownSize = QStringLiteral("Unknown");

    FileAttachmentView(QUrl fileURL, std::function<void()> onRemove, const ThemeManager& themeManager,
                       QWidget* parent = nullptr);

    const QUrl& fileURL() const { return fileURL_; }

    // The category and symbol name by the lower-cased extension.
    static FileType fileType(const QUrl& url);
    static QString fileIcon(const QUrl& url);
    // The size on disk in decimal units; "Unknown" when it cannot be read.
    static QString fileSize(const QUrl& url);

    QLabel& nameLabel() const { return *name_; }
    QLabel& sizeLabel() const { return *size_; }
    ComposerGlyphButton& removeButton() const { return *remove_; }
    // Whether the square shows a loaded thumbnail rather than a symbol.
    bool showsThumbnail() const { return showsThumbnail_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeIconSquare();
    void elideName();

    QUrl fileURL_;
    std::function<void()> onRemove_;
    const ThemeManager& themeManager_;
    QLabel* name_ = nullptr;
    QLabel* size_ = nullptr;
    ComposerGlyphButton* remove_ = nullptr;
    bool showsThumbnail_ = false;
};

} // namespace tolva
