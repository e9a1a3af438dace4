/*
 * Draws the chip for one attached file: a coloured square, the name, the size and a remove button.
 * The file's extension picks the category, its colours and its icon through two static tables. An
 * image chip shows a picture instead, decoded on a thread pool each time the chip is shown and
 * handed back to the GUI thread through a future watcher. isLoading_, showsThumbnail_ and
 * loadGeneration_ hold the state of that load, and showImageState() turns the first two into what
 * is visible.
 */
#include "ui/chat/file_attachment_view.h"

#include "os/tolva_logger.h"
#include "ui/chat/composer_glyph_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <array>
#include <utility>

namespace tolva {

namespace {

// Side of the icon square in pixels; makeIconSquare() also centres the 16 pixel spinner by it.
constexpr int kSquare = 40;

// Takes what follows the last dot, in lower case: "backup.tar.GZ" gives "gz". A name without a dot
// gives an empty string, which matches no table row.
QString lowerExtension(const QUrl& url) {
    return QFileInfo(url.path()).suffix().toLower();
}

// Has to stay an aggregate that is initialised in place. An initializer_list does not own its
// strings, and it is this form that makes the array behind it live as long as the static table; a
// constructor taking the list would leave it dangling.
struct TypeRow {
    FileAttachmentView::FileType type;
    std::initializer_list<const char*> extensions;
};

const std::array<TypeRow, 6>& typeTable() {
    using T = FileAttachmentView::FileType;
    static const std::array<TypeRow, 6> table{{
        {T::image, {"jpg", "jpeg", "png", "gif", "bmp", "tiff", "webp"}},
        {T::video, {"mp4", "mov", "avi", "mkv"}},
        {T::audio, {"mp3", "wav", "m4a", "flac"}},
        {T::code, {"swift", "m", "h", "c", "cpp", "py", "js", "ts", "html", "css", "rs", "go", "java", "kt"}},
        {T::document, {"txt", "md", "markdown", "pdf", "doc", "docx", "pages"}},
        {T::archive, {"zip", "rar", "7z", "tar", "gz"}},
    }};
    return table;
}

// One row serves two lookups: symbol is the name fileIcon() returns, themeIcon the one
// makeIconSquare() asks the desktop's icon theme for. As with TypeRow, the row must stay an
// aggregate.
struct IconRow {
    std::initializer_list<const char*> extensions;
    const char* symbol;
    const char* themeIcon;
};

// Independent of typeTable(), so a new extension may need an entry in both. For example "xlsx" has
// an icon here but counts as FileType::other, while "rs" is code there and gets the fallback icon
// here.
const std::array<IconRow, 10>& iconTable() {
    static const std::array<IconRow, 10> table{{
        {{"txt", "md", "markdown"}, "doc.text", "text-x-generic"},
        {{"pdf"}, "doc.pdf", "application-pdf"},
        {{"doc", "docx"}, "doc.word", "x-office-document"},
        {{"xls", "xlsx"}, "doc.chart.bar", "x-office-spreadsheet"},
        {{"ppt", "pptx"}, "doc.chart.bar.fill", "x-office-presentation"},
        {{"mp4", "mov", "avi", "mkv"}, "video", "video-x-generic"},
        {{"mp3", "wav", "m4a", "flac"}, "music.note", "audio-x-generic"},
        {{"zip", "rar", "7z", "tar", "gz"}, "doc.zipper", "package-x-generic"},
        {{"swift", "m", "h", "c", "cpp", "py", "js", "ts", "html", "css"},
         "chevron.left.forwardslash.chevron.right",
         "text-x-script"},
        {{"json", "xml", "yaml", "yml"}, "doc.text.magnifyingglass", "text-x-generic-template"},
    }};
    return table;
}

// The comparison is case sensitive and the extension comes in lower case, so table entries must be
// lower case too.
bool listed(std::initializer_list<const char*> extensions, const QString& extension) {
    for (const char* candidate : extensions) {
        if (extension == QLatin1String(candidate)) {
            return true;
        }
    }
    return false;
}

const char* themeIconName(const QString& extension) {
    for (const IconRow& row : iconTable()) {
        if (listed(row.extensions, extension)) {
            return row.themeIcon;
        }
    }
    return "text-x-generic";
}

// Returns the background first and the foreground second; makeIconSquare() unpacks the pair in
// that order.
std::pair<QColor, QColor> categoryColors(FileAttachmentView::FileType type, const ThemePalette& palette,
                                         const QWidget& widget) {
    using T = FileAttachmentView::FileType;
    // The background is the same colour at a tenth of its opacity.
    const auto tinted = [](QColor color) {
        QColor background = color;
        background.setAlphaF(0.1F);
        return std::pair{background, color};
    };
    switch (type) {
    case T::image:
        return tinted(palette.effectiveAccent().resolved(widget.palette()));
    case T::video:
        return tinted(QColor(255, 59, 48));
    case T::audio:
        return tinted(QColor(255, 149, 0));
    case T::code:
        return tinted(QColor(52, 199, 89));
    case T::document:
        return tinted(QColor(0, 122, 255));
    case T::archive:
        return tinted(QColor(175, 82, 222));
    // Leaves the switch for the neutral pair below. There is no default label, so that a compiler
    // can warn when a new type has no case.
    case T::other:
        break;
    }
    return {palette.bgElevated().resolved(widget.palette()),
            Color::textSecondary().opacity(0.7F).resolved(widget.palette())};
}

class IconSquare final : public QWidget {
public:
    IconSquare(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
        setFixedSize(kSquare, kSquare);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    QColor fill_;
};

} // namespace

FileAttachmentView::FileType FileAttachmentView::fileType(const QUrl& url) {
    const QString extension = lowerExtension(url);
    for (const TypeRow& row : typeTable()) {
        if (listed(row.extensions, extension)) {
            return row.type;
        }
    }
    return FileType::other;
}

QString FileAttachmentView::fileIcon(const QUrl& url) {
    const QString extension = lowerExtension(url);
    for (const IconRow& row : iconTable()) {
        if (listed(row.extensions, extension)) {
            return QString::fromLatin1(row.symbol);
        }
    }
    return QStringLiteral("doc");
}

// A remote URL and a missing file both give kUnknownSize. Units are decimal with one decimal
// place: 1500 bytes read as 1.5 kB in an English locale.
QString FileAttachmentView::fileSize(const QUrl& url) {
    const QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.exists()) {
        return kUnknownSize;
    }
    return QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat);
}

// Runs on a pool thread, so it touches no widget and returns a QImage, as pixmaps belong to the
// GUI thread. There are three outcomes: an image, a readError when the file cannot be opened, or
// neither when its content cannot be decoded.
FileAttachmentView::Thumbnail FileAttachmentView::decodeThumbnail(const QString& path, int side) {
    // Reading and decoding are told apart: only a file that cannot be read is logged.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, file.errorString()};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // With a side of 40, a 4000 by 1000 picture is decoded at 40 by 10. One of 4000 by 20 would
    // round to a height of 0, so expandedTo() keeps it at 1. The size is taken before any rotation
    // the file asks for, which does no harm because the box is square.
    if (full.isValid() && !full.isEmpty()) {
        // The reader scales while it decodes, so a huge picture never exists whole.
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Catches pictures whose size was not known before decoding and which therefore came out at
    // full size.
    if (image.width() > side || image.height() > side) {
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {std::move(image), std::nullopt};
}

FileAttachmentView::FileAttachmentView(QUrl fileURL, std::function<void()> onRemove,
                                       const ThemeManager& themeManager, QWidget* parent,
                                       QThreadPool* decodePool)
    : QWidget(parent), fileURL_(std::move(fileURL)), onRemove_(std::move(onRemove)),
      themeManager_(themeManager), decodePool_(decodePool ? decodePool : QThreadPool::globalInstance()) {
    // makeIconSquare() reads fileURL_ and themeManager_, which the initialiser list has set by
    // now.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    row->addWidget(makeIconSquare());

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    name_ = new QLabel(this);
    // File names are foreign text; without this a name that contains tags could be shown as rich
    // text.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(Typography::captionSmallSemibold());
    name_->setMinimumWidth(40);
    name_->setMaximumWidth(180);
    size_ = new QLabel(fileSize(fileURL_), this);
    size_->setTextFormat(Qt::PlainText);
    size_->setFont(Typography::micro());
    QPalette sizePalette = size_->palette();
    sizePalette.setColor(QPalette::WindowText, Color::textSecondary().opacity(0.7F).resolved(palette()));
    size_->setPalette(sizePalette);
    column->addWidget(name_);
    column->addWidget(size_);
    row->addLayout(column);
    row->addStretch(1);

    remove_ = new ComposerGlyphButton(ComposerGlyphButton::Glyph::closeCircle, 20, this);
    remove_->setToolTip(kRemoveHelp);
    remove_->setAccessibleName(kRemoveHelp);
    remove_->setColors(Color::textSecondary().opacity(0.7F).resolved(palette()),
                       themeManager_.palette().bgElevated().resolved(palette()));
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a chip made without a callback ignores
        // the click.
        if (onRemove_) {
            onRemove_();
        }
    });
    row->addWidget(remove_);
    // Comes after the font and the maximum width are set, as the elision measures with both.
    elideName();
}

// Builds the left square. For an image it leaves an empty label and a spinner for showImageState()
// to manage; for other types the content is final here.
QWidget* FileAttachmentView::makeIconSquare() {
    const FileType type = fileType(fileURL_);
    const auto [background, foreground] = categoryColors(type, themeManager_.palette(), *this);
    auto* square = new IconSquare(background, this);
    auto* content = new QLabel(square);
    content->setAlignment(Qt::AlignCenter);
    content->setGeometry(0, 0, kSquare, kSquare);
    if (type == FileType::image) {
        // Set for image chips alone, and so used by showEvent() as the sign that there is a
        // picture to load.
        squareContent_ = content;
        auto* spinner = new MessageRowGlyph(MessageRowGlyph::kSpinner, 12, square);
        spinner->setColor(foreground);
        spinner->setGeometry((kSquare - 16) / 2, (kSquare - 16) / 2, 16, 16);
        loadingSpinner_ = spinner;
        showImageState();
        return square;
    }
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeIconName(lowerExtension(fileURL_))));
    if (!icon.isNull()) {
        content->setPixmap(icon.pixmap(16, 16));
    } else {
        // No icon theme: the symbol's colour still tells the category.
        QPixmap dot(10, 10);
        // A new pixmap starts with undefined content, so the area around the dot has to be
        // cleared.
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(foreground);
        painter.drawEllipse(QRectF(0, 0, 10, 10));
        painter.end();
        content->setPixmap(dot);
    }
    return square;
}

void FileAttachmentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing loads afresh, as the file may have changed.
    if (squareContent_) {
        loadImage();
    }
}

// Starts one decode and returns at once; the result arrives in the watcher's finished handler on
// the GUI thread.
void FileAttachmentView::loadImage() {
    isLoading_ = true;
    showImageState();
    // Hiding and showing the chip again may start load 2 while load 1 still runs. Load 1 then
    // finds 1 against 2 in the handler and is dropped, so an older picture cannot replace a newer
    // one.
    const quint64 generation = ++loadGeneration_;
    // A watcher the chip owns: a chip removed while its picture decodes takes the
    // continuation with it (a continuation on the chip itself would outlive it).
    auto* watcher = new QFutureWatcher<Thumbnail>(this);
    // Connected before setFuture(), so that a decode that finishes at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Deferred because the watcher is still emitting the signal that runs this handler.
        watcher->deleteLater();
        if (generation != loadGeneration_) {
            return;
        }
        const Thumbnail thumbnail = watcher->result();
        if (thumbnail.readError) {
            qCCritical(TolvaLogger::general(), "Failed to load image: %s",
                       qUtf8Printable(*thumbnail.readError));
        }
        // When a reload fails, an earlier thumbnail stays in place, since showsThumbnail_ is not
        // reset here.
        if (thumbnail.image) {
            squareContent_->setPixmap(QPixmap::fromImage(*thumbnail.image));
            showsThumbnail_ = true;
        }
        isLoading_ = false;
        showImageState();
    });
    // The task captures a copy of the path and not the chip, because it may still be running after
    // the chip is gone.
    watcher->setFuture(
        QtConcurrent::run(decodePool_, [path = fileURL_.toLocalFile()] { return decodeThumbnail(path); }));
}

// The first load shows the spinner alone, a finished load shows the thumbnail, and a load that
// ended without one shows the placeholder. Has to be called after each change of isLoading_ or
// showsThumbnail_.
void FileAttachmentView::showImageState() {
    // A thumbnail already shown stays while a new load runs.
    loadingSpinner_->setVisible(isLoading_ && !showsThumbnail_);
    if (!isLoading_ && !showsThumbnail_) {
        QColor placeholder = Color::textSecondary().opacity(0.7F).resolved(palette());
        squareContent_->setPixmap(
            IconMap::tinted(QStringLiteral("photo"), 16, placeholder, devicePixelRatioF()));
    }
    squareContent_->setVisible(showsThumbnail_ || !isLoading_);
}

// Cuts the middle, so that both the start of the name and its extension stay readable. It starts
// from the full name in fileURL_ each time, never from text that is already shortened.
void FileAttachmentView::elideName() {
    const QString name = QFileInfo(fileURL_.path()).fileName();
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, name_->maximumWidth()));
}

void FileAttachmentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

void FileAttachmentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = themeManager_.palette();
    painter.setPen(QPen(palette.borderCrisp().resolved(this->palette()), 1));
    painter.setBrush(palette.bgCard().resolved(this->palette()));
    // The half pixel inset puts the centre of the 1 pixel pen in the middle of the edge pixels, so
    // the straight edges are sharp and stay inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace tolva

#include "moc_file_attachment_view.cpp"
