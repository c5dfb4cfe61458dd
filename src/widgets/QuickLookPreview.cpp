#include "widgets/QuickLookPreview.h"

#include "core/scan/ByteFormatter.h"
#include "core/scan/FileNode.h"
#include "core/scan/ItemMetadata.h"
#include "state/AppState.h"
#include "state/ReadingRun.h"
#include "platform/FileSystem.h"
#include "platform/ImageLoader.h"
#include "platform/StoppableFile.h"
#include "platform/UniqueFd.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Icons.h"
#include "widgets/Spinner.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/DisplayName.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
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

// What the caller knew about the item beyond its path (a scanned folder's totals; why the scan
// did not enter it).
struct QuickLookPreview::Known {
    QString sizeText;
    std::optional<int64_t> fileCount;
    QString notScanned;
};

namespace quicklook {

// Everything the window shows for one item, as it is read.
struct Preview {
    // loading: the status or the content is still being read (a large picture takes seconds to decode); it
    // says so, so that it does not look like a file that has nothing to show.
    enum class Kind { loading, image, text, details } kind = Kind::details;
    QString name;
    QString kindText;
    QString sizeText;
    QString extra;  // image dimensions or the file count
    QString pathText;
    QIcon icon;
    QImage image;
    QString text;
    bool truncated = false;
    bool hasContent = false;  // a regular file, whose content is read apart
};

}  // namespace quicklook

namespace {

using quicklook::Preview;

constexpr qint64 kTextLimit = 256 * 1024;      // the start of a text file that is shown
constexpr int kMaxImageSide = 2560;            // larger images are decoded scaled down
constexpr qint64 kSniffBytes = 4096;

QString nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(leaf));
}


QIcon folderIcon() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    return themed.isNull() ? Icons::symbol(QStringLiteral("folder.fill"), QColor(0x4a, 0x9e, 0xf0)) : themed;
}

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

// What the content of a file shows: read on a worker thread.
struct Content {
    Preview::Kind kind = Preview::Kind::details;
    QImage image;
    QString extra;  // image dimensions
    QString text;
    bool truncated = false;
};

// Reads the content of a regular file: an image when it decodes as one (through the guarded
// image loader), text when the start is UTF-8 without NUL bytes. The file is opened the safe way,
// so a FIFO or a device is never read. `name` gives the type of formats without a signature.
// Once `stop` says so, the reading and the decoding stop at their next step.
Content readContent(const std::string& path, const QString& name, StopToken* stop) {
    Content out;
    struct stat st {};
    UniqueFd fd(FileSystem::openRegularFile(path, &st));
    if (!fd.valid()) return out;
    StoppableFile file(StopToken::test(stop));
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return out;
    fd.release();  // the file's now
    if (st.st_size == 0) return out;

    const QByteArray head = file.peek(kSniffBytes);
    const QMimeDatabase mimes;
    // The content decides first (a picture saved under a wrong extension is still a picture);
    // the name covers formats without a signature.
    const auto isImage = [](const QMimeType& type) { return type.name().startsWith(QLatin1String("image/")); };
    if (isImage(mimes.mimeTypeForData(head)) || isImage(mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension))) {
        QSize size;
        QImage image = ImageLoader::loadFrom(file, kMaxImageSide, &size, ImageLoader::kDefaultAllocationLimit, stop);
        // Stopped, or read whole for a decoder that failed (a picture is no text): nothing more
        // is read.
        if (stop && (stop->stopped() || !stop->reading())) return out;
        if (!image.isNull()) {
            out.kind = Preview::Kind::image;
            out.image = std::move(image);
            out.extra = QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height());
            return out;
        }
        if (!file.seek(0)) return out;
    }

    QByteArray data = file.read(kTextLimit);
    const bool truncated = st.st_size > data.size();
    if (data.contains('\0')) return out;
    if (truncated) trimPartialUtf8(data);
    // Stateless, so that a sequence cut off at the end of the file counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError()) return out;
    out.kind = Preview::Kind::text;
    out.text = std::move(text);
    out.truncated = truncated;
    return out;
}

// What the window shows before the item's status is read: its name and path, what the caller
// knew, and a kind taken from the name alone. Reads nothing.
Preview placeholder(const std::string& path, const QString& knownSize, std::optional<int64_t> knownFiles) {
    Preview out;
    out.name = nameOf(path);
    out.pathText = QFile::decodeName(QByteArray::fromStdString(path));
    out.kindText = QStringLiteral("\u2026");
    out.sizeText = knownSize;
    out.kind = Preview::Kind::loading;
    if (knownFiles) {
        out.extra = QString::fromStdString(ByteFormatter::grouped(*knownFiles)) + QStringLiteral(" files");
        out.icon = folderIcon();
        return out;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(out.name, QMimeDatabase::MatchExtension);
    out.icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (out.icon.isNull()) out.icon = Icons::symbol(QStringLiteral("doc"));
    return out;
}

// The item's details from its status (read on a worker thread; nothing when it could not be read).
Preview describe(const std::string& path, const std::optional<ItemMetadata>& meta, const QString& knownSize,
                 std::optional<int64_t> knownFiles) {
    Preview out;
    out.name = nameOf(path);
    out.pathText = QFile::decodeName(QByteArray::fromStdString(path));
    const QMimeDatabase mimes;
    if (!meta) {
        out.kindText = QStringLiteral("Unavailable");
        out.icon = Icons::symbol(QStringLiteral("questionmark.folder"));
        return out;
    }
    if (meta->isDirectory) {
        out.kindText = QStringLiteral("Folder");
        out.icon = folderIcon();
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
    out.hasContent = meta->isRegularFile;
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

// Gives the widget a foreground of its own; set again whenever the theme changes.
void tintForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The hairline under the header: the text colour, faint.
QColor ruleColor(const QPalette& palette) {
    QColor line = Typography::primary(palette);
    line.setAlphaF(0.1f);
    return line;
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
        // The window lives as long as the process: its texts take their tones from the palette as
        // they are drawn, so that a theme switched meanwhile restyles them.
        subtitle_ = new TextLabel(QString(), Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                                  TextLabel::Tone::secondary, header);
        subtitle_->setObjectName(QStringLiteral("previewSubtitle"));
        row->addWidget(icon_);
        row->addWidget(title_, 1);
        row->addWidget(subtitle_);
        layout->addWidget(header);

        rule_ = new QFrame(this);
        rule_->setObjectName(QStringLiteral("previewRule"));
        rule_->setFrameShape(QFrame::HLine);
        rule_->setFixedHeight(1);
        tintForeground(rule_, ruleColor(palette()));
        layout->addWidget(rule_);

        // Space toggles the preview like the key that opened it; Escape closes it as any panel.
        for (const auto key : {Qt::Key_Space, Qt::Key_Escape}) {
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, &QWidget::close);
        }
    }

    void setItem(const Preview& preview) {
        setWindowTitle(DisplayName::visible(preview.name));
        icon_->setPixmap(preview.icon.pixmap(20, 20));
        title_->setFullText(DisplayName::visible(preview.name));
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
        case Preview::Kind::loading: body_ = loadingBody(); break;
        }
        static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
        body_->show();
    }

private:
    QWidget* loadingBody() {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("previewLoading"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(32, 24, 32, 24);
        column->setSpacing(12);
        column->addStretch(1);
        column->addWidget(new Spinner(24, box), 0, Qt::AlignHCenter);
        auto* text = new TextLabel(QStringLiteral("Loading preview\u2026"), Typography::font(Typography::Style::callout),
                                   TextLabel::Tone::secondary, box);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return box;
    }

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
            auto* note = new TextLabel(QStringLiteral("Showing the first 256 KB"), Typography::font(Typography::Style::caption),
                                       TextLabel::Tone::tertiary, box);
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
        name->setFullText(DisplayName::visible(preview.name));
        column->addWidget(name);
        QStringList facts{preview.kindText};
        if (!preview.sizeText.isEmpty()) facts << preview.sizeText;
        if (!preview.extra.isEmpty()) facts << preview.extra;
        auto* detail = new TextLabel(facts.join(QStringLiteral(" · ")), Typography::font(Typography::Style::callout),
                                     TextLabel::Tone::secondary, box);
        detail->setObjectName(QStringLiteral("previewFacts"));
        detail->setAlignment(Qt::AlignCenter);
        column->addWidget(detail);
        auto* path = new ElidedLabel(box);
        path->setObjectName(QStringLiteral("previewPath"));
        path->setMaxLines(2);
        path->setElideMode(Qt::ElideMiddle);
        path->setFont(Typography::font(Typography::Style::caption));
        tintForeground(path, Typography::tertiary(palette()));
        path_ = path;
        path->setAlignment(Qt::AlignCenter);
        path->setFullText(DisplayName::visible(preview.pathText));
        column->addWidget(path);
        column->addStretch(1);
        return box;
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::PaletteChange) return;
        tintForeground(rule_, ruleColor(palette()));
        if (path_) tintForeground(path_, Typography::tertiary(palette()));
    }

private:
    QLabel* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* body_ = nullptr;
    QFrame* rule_ = nullptr;
    QPointer<ElidedLabel> path_;  // in the details body, while it shows
};

}  // namespace

struct QuickLookPreview::Shown {
    quicklook::Preview preview;
};

QuickLookPreview::QuickLookPreview() : reads_(std::make_unique<ReadingRun>()) {}

QuickLookPreview::~QuickLookPreview() = default;

QuickLookPreview& QuickLookPreview::shared() {
    // Deliberately never destroyed: a window must not outlive the application object, and a
    // static would be torn down after it. The window itself goes when the application quits.
    static QuickLookPreview* const instance = new QuickLookPreview;
    return *instance;
}

void QuickLookPreview::show(const FileNode& node) {
    Known known;
    known.notScanned = AppState::notScannedNote(node);
    if (known.notScanned.isEmpty()) {
        known.sizeText = QString::fromStdString(node.formattedBytes());
        if (node.isDirectory()) known.fileCount = node.fileCount();
    }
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
    // The name and what the caller knew show at once; the item's status, then its content, are
    // read and decoded on a thread of its own that nobody waits for, so that a large or hostile
    // file, or a mount whose server went away, never holds up the window.
    dropPendingRead();
    const QString knownSize = known ? known->sizeText : QString();
    const std::optional<int64_t> knownFiles = known ? known->fileCount : std::nullopt;
    shown_ = std::make_unique<Shown>(Shown {placeholder(path, knownSize, knownFiles)});
    if (known && !known->notScanned.isEmpty()) {
        // A mount the scan passed over (its server may not answer) is shown from what the scan
        // knows, with no status call; told on the next turn of the event loop, as a read would be.
        shown_->preview.kind = Preview::Kind::details;
        shown_->preview.kindText = QStringLiteral("Folder");
        shown_->preview.extra = known->notScanned;
        shown_->preview.icon = folderIcon();
        static_cast<PreviewWindow*>(window_.data())->setItem(shown_->preview);
        QMetaObject::invokeMethod(this, [this, shown = shown_.get()] {
            if (shown_.get() == shown) emit contentShown();
        }, Qt::QueuedConnection);
    } else {
        static_cast<PreviewWindow*>(window_.data())->setItem(shown_->preview);
        loading_ = true;
        startRead(path, knownSize, knownFiles);
    }
    // A window already open stays where the user put it.
    if (!window_->isVisible()) placeOnAnchorScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QuickLookPreview::startRead(const std::string& path, const QString& knownSize, std::optional<int64_t> knownFiles) {
    // A read that never answers is left behind and dropped, and holds up no later preview; a
    // read on the same mount as one left behind waits for it, so that a mount that does not
    // answer keeps one thread, however many of its items are asked for.
    reads_->start<Content>(
        path,
        [this, path, knownSize, knownFiles](const ReadingControl& run) {
            const std::optional<ItemMetadata> meta = allMetadata(path);
            // Posted, like the result, only while this read is the current one and the object exists.
            run.post([this, path, meta, knownSize, knownFiles] {
                Preview& shown = shown_->preview;
                shown = describe(path, meta, knownSize, knownFiles);
                if (shown.hasContent) shown.kind = Preview::Kind::loading;
                if (window_) static_cast<PreviewWindow*>(window_.data())->setItem(shown);
            });
            const bool regular = meta && meta->isRegularFile && !meta->isDirectory && !meta->isSymbolicLink;
            return !regular || run.isStopped() ? Content() : readContent(path, nameOf(path), run.stop());
        },
        [this](Content content) {
            loading_ = false;
            const std::unique_ptr<Shown> shown = std::move(shown_);
            Preview* preview = &shown->preview;
            if (!window_ || !preview->hasContent) {
                emit contentShown();
                return;
            }
            // Nothing to show (a broken picture, a binary file): the details, as for any item.
            preview->kind = content.kind;
            preview->image = std::move(content.image);
            preview->extra = std::move(content.extra);
            preview->text = std::move(content.text);
            preview->truncated = content.truncated;
            static_cast<PreviewWindow*>(window_.data())->setItem(*preview);
            emit contentShown();
        });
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
    dropPendingRead();
    if (window_) window_->close();
}

void QuickLookPreview::dropPendingRead() {
    reads_->stop();
    loading_ = false;
}

QWidget* QuickLookPreview::window() const {
    return window_.data();
}

}  // namespace kestrova
