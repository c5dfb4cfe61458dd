#include "widgets/FolderChooser.h"

#include "platform/DirectoryReader.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueFd.h"
#include "state/ReadingRun.h"
#include "widgets/Icons.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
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
    static FolderListings& shared() {
        static QPointer<FolderListings> instance;
        if (!instance) instance = new FolderListings(QCoreApplication::instance());
        return *instance;
    }
    // The listings of folders.
    ReadingRun& listings() { return listings_; }
    // The look at links into the mount `mount`: a kind of its own for each mount, so that links
    // into one that does not answer hold up nothing but later links there.
    ReadingRun& links(const std::string& mount) {
        std::unique_ptr<ReadingRun>& run = links_[mount];
        if (!run) run = std::make_unique<ReadingRun>();
        return *run;
    }

private:
    explicit FolderListings(QObject* parent) : QObject(parent) {}
    ReadingRun listings_;
    std::map<std::string, std::unique_ptr<ReadingRun>> links_;
};

}  // namespace

// A subfolder as the list shows it: its name decoded for the screen, and its bytes.
struct FolderChooser::Row {
    QString shown;
    std::string name;

    explicit Row(std::string bytes) : shown(QFile::decodeName(QByteArray::fromStdString(bytes))), name(std::move(bytes)) {}
    // By name whatever the case, then by the bytes.
    bool operator<(const Row& other) const {
        const int byCase = shown.compare(other.shown, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : name < other.name;
    }
};

// A folder's subfolders as read on the worker, or the error that stopped the reading.
struct FolderChooser::Listing {
    std::vector<Row> rows;
    // The links, grouped by the mount their target names (the target of the group's first).
    struct Links {
        std::string mount;
        std::string target;
        std::vector<std::string> names;
    };
    std::vector<Links> links;
    int error = 0;
};

// The subfolders shown. A listing is handed over whole, in one step: a folder of 100,000
// subfolders is one reset of the list, not 100,000 rows inserted one after another.
class FolderChooser::Rows : public QAbstractListModel {
public:
    explicit Rows(QObject* parent) : QAbstractListModel(parent), icon_(Icons::symbol(QStringLiteral("folder"))) {}

    void setRows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Adds sorted rows in their places.
    void addRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const int at = int(std::lower_bound(rows_.begin(), rows_.end(), row) - rows_.begin());
            beginInsertRows({}, at, at);
            rows_.insert(rows_.begin() + at, row);
            endInsertRows();
        }
    }
    const std::string& name(int row) const { return rows_[size_t(row)].name; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        const Row& row = rows_[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return row.shown;
        if (role == Qt::DecorationRole) return icon_;
        if (role == Qt::UserRole) return QByteArray::fromStdString(row.name);
        return {};
    }

private:
    QIcon icon_;
    std::vector<Row> rows_;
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
    list_ = new QListView(pages_);
    list_->setObjectName(QStringLiteral("folderList"));
    rows_ = new Rows(list_);
    list_->setModel(rows_);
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
    connect(list_, &QAbstractItemView::activated, this, [this] { openRow(); });
    // Whichever the user touched last is the choice: typing drops the selected row, and picking
    // a row drops what was typed.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        edited_ = true;
        list_->clearSelection();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!edited_ || !list_->selectionModel()->hasSelection()) return;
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
    ++listing_;
    linksPending_ = 0;
    field_->setText(QFile::decodeName(QByteArray::fromStdString(folder_)));
    up_->setEnabled(folder_ != "/");
    rows_->setRows({});
    static_cast<QStringListModel*>(field_->completer()->model())->setStringList({});
    pages_->setCurrentWidget(list_);
    readingNote_->start();

    QPointer<FolderChooser> self(this);
    FolderListings::shared().listings().start<Listing>(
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
                        .arg(QString::fromStdString(errorText(listing.error))));
        return;
    }
    const QString prefix = QFile::decodeName(QByteArray::fromStdString(folder_ == "/" ? folder_ : folder_ + "/"));
    QStringList completions;
    completions.reserve(qsizetype(listing.rows.size()));
    for (const Row& row : listing.rows) completions << prefix + row.shown;
    static_cast<QStringListModel*>(field_->completer()->model())->setStringList(completions);
    rows_->setRows(std::move(listing.rows));
    pages_->setCurrentWidget(list_);

    // The links of each mount are looked at by a run of their own, keyed by that mount.
    QPointer<FolderChooser> self(this);
    for (Listing::Links& links : listing.links) {
        ++linksPending_;
        FolderListings::shared().links(links.mount).start<std::vector<Row>>(
            links.target,
            [folder = path, names = std::move(links.names)](const ReadingControl& run) { return linkedFolders(folder, names, run); },
            [self, listing = listing_](std::vector<Row> rows) {
                if (self) self->addLinkedFolders(listing, std::move(rows));
            });
    }
}

void FolderChooser::addLinkedFolders(uint64_t listing, std::vector<Row> rows) {
    if (listing != listing_) return;
    --linksPending_;
    if (rows.empty()) return;
    auto* completions = static_cast<QStringListModel*>(field_->completer()->model());
    QStringList all = completions->stringList();
    const QString prefix = QFile::decodeName(QByteArray::fromStdString(folder_ == "/" ? folder_ : folder_ + "/"));
    for (const Row& row : rows) all << prefix + row.shown;
    completions->setStringList(all);
    rows_->addRows(rows);
}

void FolderChooser::showMessage(const QString& text) {
    message_->setText(text);
    pages_->setCurrentWidget(message_);
}

void FolderChooser::openRow() {
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid()) return;
    openFolder(childPath(folder_, rows_->name(current.row())));
}

std::string FolderChooser::pathOf(QString typed) const {
    typed = typed.trimmed();
    // A relative path is read from the folder on show.
    if (!typed.startsWith(QLatin1Char('/'))) typed = QFile::decodeName(QByteArray::fromStdString(folder_)) + QLatin1Char('/') + typed;
    return QFile::encodeName(QDir::cleanPath(typed)).toStdString();
}

std::string FolderChooser::typedPath() const {
    return pathOf(field_->text());
}

void FolderChooser::openTyped() {
    openFolder(typedPath());
}

std::string FolderChooser::chosenPath() const {
    if (edited_ && !field_->text().trimmed().isEmpty()) return typedPath();
    if (const QModelIndex current = list_->currentIndex(); current.isValid() && list_->selectionModel()->isSelected(current))
        return childPath(folder_, rows_->name(current.row()));
    return folder_;
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return in the edited field goes to the folder typed, and on a row opens it. In a
            // field nobody edited it is Scan.
            if (watched == field_ && edited_ && !field_->text().trimmed().isEmpty()) {
                // The completion selects what it appended: the exact path of the folder shown,
                // typed in full, chooses that folder, not the first subfolder appended to it.
                const QString text = field_->text();
                if (field_->hasSelectedText() && field_->selectionEnd() == text.size() &&
                    pathOf(text.left(field_->selectionStart())) == folder_) {
                    field_->setText(text.left(field_->selectionStart()));
                    accept();
                    return true;
                }
                openTyped();
                return true;
            }
            if (watched == list_ && list_->currentIndex().isValid()) {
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
    // The table tells, touching no mount, which entries are mount points and where links lead.
    const MountTable table;
    const MountTree mounts(table);
    const MountTree::Node* here = mounts.atFolder(reader.fd());
    std::vector<std::string> links;
    const bool complete = reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (name[0] == '.') return true;
        const std::string_view leaf(name, length);
        if (type == DT_UNKNOWN) {
            // A mount point is a folder, and asking it would wait on its mount; anything else is
            // asked on the folder's own mount, its link not followed.
            struct stat st {};
            const MountTree::Node* mount = here ? here->child(leaf) : nullptr;
            if (mount && mount->mountPoint) type = DT_DIR;
            else if (::fstatat(reader.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) listing.rows.emplace_back(std::string(leaf));
        else if (type == DT_LNK) links.emplace_back(leaf);
        return true;
    });
    if (!complete) {
        listing.error = errno != 0 ? errno : EIO;
        listing.rows.clear();
        return listing;
    }
    std::sort(listing.rows.begin(), listing.rows.end());
    // Each link by the mount its target names, as the text of the link says (read on the
    // folder's own mount): a link into one that does not answer is looked at apart from the rest.
    std::map<std::string, size_t> groups;
    for (const std::string& name : links) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(reader.fd(), name.c_str(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target) continue;
        std::string to(target, size_t(length));
        if (to[0] != '/') to = childPath(folder, to);
        to = std::filesystem::path(to).lexically_normal().string();
        const MountTable::Mount* mount = table.holding(to);
        const std::string key = mount ? std::to_string(mount->id) : std::string();
        const auto [group, added] = groups.emplace(key, listing.links.size());
        if (added) listing.links.push_back({key, to, {}});
        listing.links[group->second].names.push_back(name);
    }
    return listing;
}

std::vector<FolderChooser::Row> FolderChooser::linkedFolders(const std::string& folder, const std::vector<std::string>& names,
                                                             const ReadingControl& run) {
    std::vector<Row> rows;
    const UniqueFd dir(FileSystem::openDirectoryFollowingLink(folder));
    if (!dir.valid()) return rows;
    for (const std::string& name : names) {
        if (run.isStopped()) break;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) rows.emplace_back(name);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace kestrova
