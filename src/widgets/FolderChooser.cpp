#include "widgets/FolderChooser.h"

#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "state/ReadingRun.h"
#include "widgets/Icons.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// How long a listing may take before the dialog says it is reading: a quick one shows no note.
constexpr int kReadingNoteMillis = 200;

// The folder a path lies in ("/" for "/" itself).
std::string enclosingFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string childPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The one place the choosers' listings run from: it outlives every dialog, so that a listing
// left waiting on a mount that does not answer is still known when the next dialog asks for a
// folder there, and no second thread is started beside it.
class FolderListings : public QObject {
public:
    static ReadingRun& runs() {
        static QPointer<FolderListings> instance;
        if (!instance) instance = new FolderListings(QCoreApplication::instance());
        return instance->runs_;
    }

private:
    explicit FolderListings(QObject* parent) : QObject(parent) {}
    ReadingRun runs_;
};

}  // namespace

// A folder's subfolders as read on the worker, or the error that stopped the reading.
struct FolderChooser::Listing {
    struct Row {
        QString shown;
        std::string name;
    };
    std::vector<Row> rows;
    int error = 0;
};

FolderChooser::FolderChooser(const std::string& folder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FolderChooser"));
    setWindowTitle(tr("Choose a folder or volume to analyze"));
    // A sheet on its window: the rest of the application stays usable.
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    const auto button = [this, bar](const char* name, const QString& symbol, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(Icons::symbol(symbol));
        b->setIconSize(QSize(18, 18));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(b);
        return b;
    };
    up_ = button("upButton", QStringLiteral("level.up"), tr("Enclosing Folder"));
    QToolButton* home = button("homeButton", QStringLiteral("house"), tr("Home"));
    QToolButton* root = button("rootButton", QStringLiteral("desktopcomputer"), tr("Computer"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("pathField"));
    field_->setClearButtonEnabled(true);
    // Completion comes only from the listing on show, which the worker has already read.
    auto* completer = new QCompleter(new QStringListModel(this), this);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    field_->setCompleter(completer);
    bar->addWidget(field_, 1);
    layout->addLayout(bar);

    pages_ = new QStackedWidget(this);
    list_ = new QListWidget(pages_);
    list_->setObjectName(QStringLiteral("folderList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setIconSize(QSize(20, 20));
    list_->setSpacing(1);
    pages_->addWidget(list_);
    message_ = new TextLabel(QString(), Typography::font(Typography::Style::body), TextLabel::Tone::secondary, pages_);
    message_->setObjectName(QStringLiteral("folderMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setAutoFillBackground(true);
    message_->setBackgroundRole(QPalette::Base);
    message_->setMargin(24);
    pages_->addWidget(message_);
    layout->addWidget(pages_, 1);

    buttons_ = new QDialogButtonBox(this);
    // Both buttons plain text, as the style gives Cancel an icon and Scan none.
    buttons_->addButton(QDialogButtonBox::Cancel)->setIcon(QIcon());
    QPushButton* scan = buttons_->addButton(tr("Scan"), QDialogButtonBox::AcceptRole);
    scan->setObjectName(QStringLiteral("scanButton"));
    scan->setDefault(true);
    layout->addWidget(buttons_);

    readingNote_ = new QTimer(this);
    readingNote_->setSingleShot(true);
    readingNote_->setInterval(kReadingNoteMillis);
    connect(readingNote_, &QTimer::timeout, this, [this] {
        if (reading_) showMessage(tr("Reading\u2026"));
    });

    connect(up_, &QToolButton::clicked, this, [this] { openFolder(enclosingFolder(folder_)); });
    connect(home, &QToolButton::clicked, this, [this] { openFolder(SystemPaths::home()); });
    connect(root, &QToolButton::clicked, this, [this] { openFolder("/"); });
    connect(list_, &QListWidget::itemActivated, this, [this] { openRow(); });
    // Whichever the user touched last is the choice: typing drops the selected row, and picking
    // a row drops what was typed.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        edited_ = true;
        list_->clearSelection();
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!edited_ || list_->selectedItems().isEmpty()) return;
        edited_ = false;
        field_->setText(QFile::decodeName(QByteArray::fromStdString(folder_)));
    });
    field_->installEventFilter(this);
    list_->installEventFilter(this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    resize(640, 460);
    openFolder(folder);
    field_->setFocus(Qt::OtherFocusReason);
}

FolderChooser::~FolderChooser() = default;

void FolderChooser::openFolder(const std::string& path) {
    folder_ = path.empty() ? std::string("/") : path;
    edited_ = false;
    reading_ = true;
    field_->setText(QFile::decodeName(QByteArray::fromStdString(folder_)));
    up_->setEnabled(folder_ != "/");
    list_->clear();
    static_cast<QStringListModel*>(field_->completer()->model())->setStringList({});
    pages_->setCurrentWidget(list_);
    readingNote_->start();

    QPointer<FolderChooser> self(this);
    FolderListings::runs().start<Listing>(
        folder_, [path = folder_](const ReadingControl&) { return readSubfolders(path); },
        [self, path = folder_](Listing listing) {
            if (self) self->showListing(path, std::move(listing));
        });
}

void FolderChooser::showListing(const std::string& path, Listing listing) {
    if (path != folder_ || !reading_) return;
    reading_ = false;
    readingNote_->stop();
    if (listing.error != 0) {
        showMessage(tr("This folder could not be read: %1")
                        .arg(QString::fromStdString(std::generic_category().message(listing.error))));
        return;
    }
    const QIcon icon = Icons::symbol(QStringLiteral("folder"));
    const QString prefix = QFile::decodeName(QByteArray::fromStdString(folder_ == "/" ? folder_ : folder_ + "/"));
    QStringList completions;
    completions.reserve(qsizetype(listing.rows.size()));
    for (Listing::Row& row : listing.rows) {
        auto* item = new QListWidgetItem(icon, row.shown, list_);
        item->setData(Qt::UserRole, QByteArray::fromStdString(row.name));
        item->setToolTip(row.shown);
        completions << prefix + row.shown;
    }
    static_cast<QStringListModel*>(field_->completer()->model())->setStringList(completions);
    pages_->setCurrentWidget(list_);
}

void FolderChooser::showMessage(const QString& text) {
    message_->setText(text);
    pages_->setCurrentWidget(message_);
}

void FolderChooser::openRow() {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return;
    openFolder(childPath(folder_, item->data(Qt::UserRole).toByteArray().toStdString()));
}

std::string FolderChooser::typedPath() const {
    QString typed = field_->text().trimmed();
    // A relative path is read from the folder on show.
    if (!typed.startsWith(QLatin1Char('/'))) typed = QFile::decodeName(QByteArray::fromStdString(folder_)) + QLatin1Char('/') + typed;
    return QFile::encodeName(QDir::cleanPath(typed)).toStdString();
}

void FolderChooser::openTyped() {
    openFolder(typedPath());
}

std::string FolderChooser::chosenPath() const {
    if (edited_ && !field_->text().trimmed().isEmpty()) return typedPath();
    if (const QListWidgetItem* item = list_->currentItem(); item && item->isSelected())
        return childPath(folder_, item->data(Qt::UserRole).toByteArray().toStdString());
    return folder_;
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the edited field goes to the folder typed, and on a row opens it. In a
            // field nobody edited it is Scan.
            if (watched == field_ && edited_ && !field_->text().trimmed().isEmpty()) {
                openTyped();
                return true;
            }
            if (watched == list_ && list_->currentItem()) {
                openRow();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

FolderChooser::Listing FolderChooser::readSubfolders(const std::string& folder) {
    Listing listing;
    const int fd = FileSystem::openDirectoryFollowingLink(folder);
    if (fd < 0) {
        listing.error = errno != 0 ? errno : EIO;
        return listing;
    }
    DirectoryReader reader(fd);
    std::vector<std::string> names;
    const bool complete = reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (name[0] == '.') return true;
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            // A link to a folder is a folder to choose; its target decides.
            struct stat st {};
            isFolder = ::fstatat(reader.fd(), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) names.emplace_back(name, length);
        return true;
    });
    if (!complete) {
        listing.error = errno != 0 ? errno : EIO;
        return listing;
    }
    listing.rows.reserve(names.size());
    for (std::string& name : names) listing.rows.push_back({QFile::decodeName(QByteArray::fromStdString(name)), std::move(name)});
    std::sort(listing.rows.begin(), listing.rows.end(), [](const auto& a, const auto& b) {
        const int byCase = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    return listing;
}

}  // namespace kestrova
