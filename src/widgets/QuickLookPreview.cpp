#include "widgets/QuickLookPreview.h"

#include "core/scan/ByteFormatter.h"
#include "core/scan/FileNode.h"
#include "core/scan/ItemMetadata.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

// What the caller knew about the item beyond its path (a scanned folder's totals).
struct QuickLookPreview::Known {
    QString sizeText;
    std::optional<int64_t> fileCount;
};

namespace {

constexpr qint64 kTextLimit = 256 * 1024;      // the start of a text file that is shown
constexpr int kMaxImageSide = 2560;            // larger images are decoded scaled down
constexpr qint64 kMaxImagePixels = 200'000'000;  // beyond this an image is not decoded at all
constexpr qint64 kSniffBytes = 4096;

QString nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(leaf));
}

// Everything the window shows for one item, read once when the item is handed over.
struct Preview {
    enum class Kind { image, text, details } kind = Kind::details;
    QString name;
    QString kindText;
    QString sizeText;
    QString extra;  // image dimensions or the file count
    QString pathText;
    QIcon icon;
    QImage image;
    QString text;
    bool truncated = false;
};

// Drops a UTF-8 sequence cut off by the read limit.
void trimPartialUtf8(QByteArray& data) {
    int back = 0;
    for (qsizetype i = data.size() - 1; i >= 0 && back < 4; --i, ++back) {
        const auto c = static_cast<unsigned char>(data[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (back + 1 < length) data.truncate(i);
        return;
    }
}

// Reads the content of a regular file: an image when it decodes as one, text when the start is
// UTF-8 without NUL bytes. The file is opened without following a final link and without
// blocking, and only a regular file is read, so a FIFO or a device can never hang the window.
void readContent(const std::string& path, Preview& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    if (st.st_size == 0) return;

    const QByteArray head = file.peek(kSniffBytes);
    const QMimeDatabase mimes;
    // The content decides first (a picture saved under a wrong extension is still a picture);
    // the name covers formats without a signature.
    const auto isImage = [](const QMimeType& type) { return type.name().startsWith(QLatin1String("image/")); };
    if (isImage(mimes.mimeTypeForData(head)) || isImage(mimes.mimeTypeForFile(out.name, QMimeDatabase::MatchExtension))) {
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        const bool tooLarge = size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels;
        if (reader.canRead() && !tooLarge) {
            if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
                reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
            QImage image = reader.read();
            if (!image.isNull()) {
                out.kind = Preview::Kind::image;
                out.image = std::move(image);
                if (size.isValid())
                    out.extra = QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height());
                return;
            }
        }
        file.seek(0);
    }

    QByteArray data = file.read(kTextLimit);
    const bool truncated = st.st_size > data.size();
    if (data.contains('\0')) return;
    if (truncated) trimPartialUtf8(data);
    // Stateless, so that a sequence cut off at the end of the file counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError()) return;
    out.kind = Preview::Kind::text;
    out.text = std::move(text);
    out.truncated = truncated;
}

Preview load(const std::string& path, const QString& knownSize, std::optional<int64_t> knownFiles) {
    Preview out;
    out.name = nameOf(path);
    out.pathText = QFile::decodeName(QByteArray::fromStdString(path));
    const std::optional<ItemMetadata> meta = allMetadata(path);
    const QMimeDatabase mimes;
    if (!meta) {
        out.kindText = QStringLiteral("Unavailable");
        out.icon = Icons::symbol(QStringLiteral("questionmark.folder"));
        return out;
    }
    if (meta->isDirectory) {
        out.kindText = QStringLiteral("Folder");
        out.icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (out.icon.isNull()) out.icon = Icons::symbol(QStringLiteral("folder.fill"), QColor(0x4a, 0x9e, 0xf0));
        out.sizeText = knownSize;
        if (knownFiles) out.extra = QString::fromStdString(ByteFormatter::grouped(*knownFiles)) + QStringLiteral(" files");
        return out;
    }
    out.sizeText = knownSize.isEmpty() ? QString::fromStdString(ByteFormatter::string(meta->logicalSize)) : knownSize;
    if (meta->isSymbolicLink) {
        out.kindText = QStringLiteral("Symbolic Link");
        out.icon = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
        if (out.icon.isNull()) out.icon = Icons::symbol(QStringLiteral("link"));
        return out;
    }
    const QMimeType mime = mimes.mimeTypeForFile(out.name, QMimeDatabase::MatchExtension);
    out.kindText = mime.isDefault() || mime.comment().isEmpty() ? QStringLiteral("File") : mime.comment();
    out.icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (out.icon.isNull()) out.icon = Icons::symbol(QStringLiteral("doc"));
    if (meta->isRegularFile) readContent(path, out);
    return out;
}

// The longest stretch of the text without a space or a line break.
qsizetype longestUnbrokenRun(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The image, centred and scaled down to fit; never enlarged beyond its own size.
class ImageCanvas : public QWidget {
public:
    explicit ImageCanvas(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        setObjectName(QStringLiteral("previewImage"));
        setMinimumSize(120, 90);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        QSizeF size = image_.size() / image_.devicePixelRatioF();
        if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        p.drawImage(target, image_);
    }

private:
    QImage image_;
};

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The window itself: a header naming the item, then the content.
class PreviewWindow : public QWidget {
public:
    PreviewWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("quickLookWindow"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        resize(760, 540);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* header = new QWidget(this);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        icon_ = new QLabel(header);
        icon_->setFixedSize(20, 20);
        title_ = new ElidedLabel(header);
        title_->setElideMode(Qt::ElideMiddle);
        title_->setFont(Typography::font(Typography::Style::headline));
        title_->setObjectName(QStringLiteral("previewTitle"));
        subtitle_ = makeLabel(QString(), Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                              Typography::secondary(palette()), header);
        subtitle_->setObjectName(QStringLiteral("previewSubtitle"));
        row->addWidget(icon_);
        row->addWidget(title_, 1);
        row->addWidget(subtitle_);
        layout->addWidget(header);

        auto* rule = new QFrame(this);
        rule->setFrameShape(QFrame::HLine);
        rule->setFixedHeight(1);
        QPalette rulePalette = rule->palette();
        QColor line = Typography::primary(palette());
        line.setAlphaF(0.1f);
        rulePalette.setColor(QPalette::WindowText, line);
        rule->setPalette(rulePalette);
        layout->addWidget(rule);

        // Space toggles the preview like the key that opened it; Escape closes it as any panel.
        for (const auto key : {Qt::Key_Space, Qt::Key_Escape}) {
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, &QWidget::close);
        }
    }

    void setItem(const Preview& preview) {
        setWindowTitle(preview.name);
        icon_->setPixmap(preview.icon.pixmap(20, 20));
        title_->setFullText(preview.name);
        QStringList facts;
        // A text file of no known type still says what it is.
        if (preview.kind == Preview::Kind::text && preview.kindText == QLatin1String("File")) facts << QStringLiteral("Text");
        else facts << preview.kindText;
        if (!preview.sizeText.isEmpty()) facts << preview.sizeText;
        if (!preview.extra.isEmpty()) facts << preview.extra;
        subtitle_->setText(facts.join(QStringLiteral(" · ")));

        if (body_) {
            layout()->removeWidget(body_);
            body_->hide();
            body_->deleteLater();
        }
        switch (preview.kind) {
        case Preview::Kind::image: body_ = new ImageCanvas(preview.image, this); break;
        case Preview::Kind::text: body_ = textBody(preview); break;
        case Preview::Kind::details: body_ = detailsBody(preview); break;
        }
        static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
        body_->show();
    }

private:
    QWidget* textBody(const Preview& preview) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* edit = new QPlainTextEdit(box);
        edit->setObjectName(QStringLiteral("previewText"));
        edit->setReadOnly(true);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Breaking between words costs seconds on a long run without spaces (minified code, a
        // hex dump); such text is broken anywhere instead.
        edit->setWordWrapMode(longestUnbrokenRun(preview.text) > 1000 ? QTextOption::WrapAnywhere
                                                                       : QTextOption::WrapAtWordBoundaryOrAnywhere);
        edit->document()->setDocumentMargin(12);
        edit->setPlainText(preview.text);
        column->addWidget(edit, 1);
        if (preview.truncated) {
            auto* note = makeLabel(QStringLiteral("Showing the first 256 KB"), Typography::font(Typography::Style::caption),
                                   Typography::tertiary(palette()), box);
            note->setObjectName(QStringLiteral("previewTruncated"));
            note->setContentsMargins(14, 6, 14, 6);
            column->addWidget(note);
        }
        return box;
    }

    QWidget* detailsBody(const Preview& preview) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("previewDetails"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(32, 24, 32, 24);
        column->setSpacing(6);
        column->addStretch(1);
        auto* image = new QLabel(box);
        image->setPixmap(preview.icon.pixmap(128, 128));
        image->setAlignment(Qt::AlignCenter);
        column->addWidget(image);
        column->addSpacing(10);
        auto* name = new ElidedLabel(box);
        name->setMaxLines(2);
        name->setElideMode(Qt::ElideMiddle);
        name->setFont(Typography::font(Typography::Style::title3, Typography::Weight::semibold));
        name->setAlignment(Qt::AlignCenter);
        name->setFullText(preview.name);
        column->addWidget(name);
        QStringList facts{preview.kindText};
        if (!preview.sizeText.isEmpty()) facts << preview.sizeText;
        if (!preview.extra.isEmpty()) facts << preview.extra;
        auto* detail = makeLabel(facts.join(QStringLiteral(" · ")), Typography::font(Typography::Style::callout),
                                 Typography::secondary(palette()), box);
        detail->setAlignment(Qt::AlignCenter);
        column->addWidget(detail);
        auto* path = new ElidedLabel(box);
        path->setMaxLines(2);
        path->setElideMode(Qt::ElideMiddle);
        path->setFont(Typography::font(Typography::Style::caption));
        QPalette pathPalette = path->palette();
        pathPalette.setColor(QPalette::WindowText, Typography::tertiary(palette()));
        path->setPalette(pathPalette);
        path->setAlignment(Qt::AlignCenter);
        path->setFullText(preview.pathText);
        column->addWidget(path);
        column->addStretch(1);
        return box;
    }

    QLabel* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace

QuickLookPreview::QuickLookPreview() = default;

QuickLookPreview& QuickLookPreview::shared() {
    // Deliberately never destroyed: a window must not outlive the application object, and a
    // static would be torn down after it. The window itself goes when the application quits.
    static QuickLookPreview* const instance = new QuickLookPreview;
    return *instance;
}

void QuickLookPreview::show(const FileNode& node) {
    Known known;
    known.sizeText = QString::fromStdString(node.formattedBytes());
    if (node.isDirectory()) known.fileCount = node.fileCount();
    present(node.path(), &known);
}

void QuickLookPreview::show(const std::string& path) {
    present(path, nullptr);
}

void QuickLookPreview::present(const std::string& path, const Known* known) {
    url_ = path;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // no windows to show
    if (!window_) {
        window_ = new PreviewWindow;
        connect(qApp, &QCoreApplication::aboutToQuit, window_.data(), &QObject::deleteLater, Qt::UniqueConnection);
    }
    const Preview preview = load(path, known ? known->sizeText : QString(), known ? known->fileCount : std::nullopt);
    static_cast<PreviewWindow*>(window_.data())->setItem(preview);
    // A window already open stays where the user put it.
    if (!window_->isVisible()) placeOnAnchorScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QRect QuickLookPreview::placement(const QRect& anchor, const QRect& available, QSize size) {
    QRect r(QPoint(0, 0), size.boundedTo(available.size()));
    r.moveCenter(anchor.center());
    r.moveLeft(std::clamp(r.left(), available.left(), available.left() + available.width() - r.width()));
    r.moveTop(std::clamp(r.top(), available.top(), available.top() + available.height() - r.height()));
    return r;
}

void QuickLookPreview::placeOnAnchorScreen() {
    // The anchor is the window the preview was asked from; without one, the screen the pointer
    // is on.
    QWidget* anchor = QApplication::activeWindow();
    if (anchor == window_) anchor = nullptr;
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect room = screen->availableGeometry();
    if (anchor) {
        // The preview's frame is not known before it is shown; the anchor's is alike.
        const QRect frame = anchor->frameGeometry();
        const QRect inner = anchor->geometry();
        room = room.marginsRemoved(QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                            frame.right() - inner.right(), frame.bottom() - inner.bottom()));
    }
    window_->setScreen(screen);
    window_->setGeometry(placement(anchor ? anchor->geometry() : room, room, window_->size()));
}

bool QuickLookPreview::isOpen() const {
    return window_ && window_->isVisible();
}

void QuickLookPreview::close() {
    if (window_) window_->close();
}

QWidget* QuickLookPreview::window() const {
    return window_.data();
}

}  // namespace kestrova
