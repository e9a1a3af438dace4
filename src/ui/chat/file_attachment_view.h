#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QThreadPool;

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

    static constexpr int kThumbnailSide = 32;

    // Thumbnails are decoded on `decodePool` (the application's pool when none).
    FileAttachmentView(QUrl fileURL, std::function<void()> onRemove, const ThemeManager& themeManager,
                       QWidget* parent = nullptr, QThreadPool* decodePool = nullptr);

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
    // An image's thumbnail is loading: the square shows a small spinner (or
    // the thumbnail a load before this one gave).
    bool isLoading() const { return isLoading_; }
    // An image with no thumbnail once loaded: the square shows "photo".
    bool showsPlaceholder() const {
        return !isLoading_ && !showsThumbnail_ && fileType(fileURL_) == FileType::image;
    }

    struct Thumbnail {
        std::optional<QImage> image;
        // Why the file could not be read; none when it was read (decoded or not).
        std::optional<QString> readError;
    };
    // Reads and decodes an image file straight to at most `side` x `side`,
    // keeping its aspect ratio, without decoding it at full size. Any thread.
    static Thumbnail decodeThumbnail(const QString& path, int side = kThumbnailSide);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeIconSquare();
    void elideName();
    void loadImage();
    void showImageState();

    QUrl fileURL_;
    std::function<void()> onRemove_;
    const ThemeManager& themeManager_;
    QLabel* name_ = nullptr;
    QLabel* size_ = nullptr;
    ComposerGlyphButton* remove_ = nullptr;
    bool showsThumbnail_ = false;
    bool isLoading_ = true;
    QThreadPool* decodePool_ = nullptr;
    QLabel* squareContent_ = nullptr;
    QWidget* loadingSpinner_ = nullptr;
    quint64 loadGeneration_ = 0;
};

} // namespace tolva
