/*
 * Builds the screenshot rename screen and keeps it in step with the shared screenshots state. The
 * constructor reads the user folders once on the thread pool. It then lays out the header, two
 * busy bars, a status line and a stack that switches between an empty-state message and the
 * candidate table. It ties the state's signals to refreshList, which reloads the rows, and to
 * refresh, which sets the buttons, bars and texts. Scans and renames are asked of the state; the
 * screen itself keeps only the folder choice and the selected paths, and the selection survives
 * list reloads by path.
 */
#include "screens/organise/ScreenshotRenameView.h"

#include "platform/SystemPaths.h"
#include "screens/organise/ScreenshotCandidateModel.h"
#include "state/AppState.h"
#include "state/RunSlot.h"
#include "widgets/ActionButton.h"
#include "widgets/Divider.h"
#include "widgets/Spinner.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

namespace kestrova {

namespace {

using Choice = ScreenshotRenameView::FolderChoice;
// The order must follow the enum's values. The picker's activated index looks up kChoices,
// setFolderChoice uses int(choice) as the picker index, and folderURL uses the enum value to index
// folders_.
constexpr Choice kChoices[] = {Choice::screenshots, Choice::pictures, Choice::downloads,
                               Choice::desktop,     Choice::documents, Choice::home};

QString menuLabel(Choice choice) {
    switch (choice) {
    case Choice::screenshots: return QStringLiteral("Screenshots");
    case Choice::pictures: return QStringLiteral("Pictures");
    case Choice::downloads: return QStringLiteral("Downloads");
    case Choice::desktop: return QStringLiteral("Desktop");
    case Choice::documents: return QStringLiteral("Documents");
    case Choice::home: return QStringLiteral("Home");
    }
    // Reached only for a value outside the enum.
    return {};
}

// The folder of each choice, in kChoices' order: the XDG user folder (its default when
// user-dirs.dirs names none), or the home folder for Home. Reads the user's folder settings.
std::vector<std::string> readUserFolders() {
    std::vector<std::string> folders;
    for (Choice choice : kChoices) {
        std::string folder;
        switch (choice) {
        // Screenshots is a subfolder of the Pictures user folder; for example, Pictures at
        // /home/u/Pictures gives /home/u/Pictures/Screenshots.
        case Choice::screenshots: folder = SystemPaths::userDirectory("PICTURES") + "/Screenshots"; break;
        case Choice::pictures: folder = SystemPaths::userDirectory("PICTURES"); break;
        case Choice::downloads: folder = SystemPaths::userDirectory("DOWNLOAD"); break;
        case Choice::desktop: folder = SystemPaths::userDirectory("DESKTOP"); break;
        case Choice::documents: folder = SystemPaths::userDirectory("DOCUMENTS"); break;
        // Home leaves folder empty, so the fallback below picks the home path.
        case Choice::home: break;
        }
        // One entry is pushed per choice, so the vector holds six paths in kChoices order; any
        // empty lookup falls back to the home folder.
        folders.push_back(folder.empty() ? AppState::homePath() : folder);
    }
    return folders;
}

// A bar with the margins the screen gives its bars and its status line, then a divider.
QWidget* barBlock(QWidget* content, QWidget* parent) {
    // The returned block is what callers show and hide, so the bar's margins and its divider
    // appear and vanish together.
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* inset = new QHBoxLayout();
    inset->setContentsMargins(12, 6, 12, 6);
    inset->addWidget(content);
    column->addLayout(inset);
    column->addWidget(new Divider(Qt::Horizontal, block));
    return block;
}

}  // namespace

ScreenshotRenameView::ScreenshotRenameView(AppState& app, QWidget* parent)
    : QWidget(parent), app_(app), folderRead_(std::make_unique<RunSlot>(this, QThreadPool::globalInstance())) {
    setObjectName(QStringLiteral("screenshotRename"));
    // The user's folder settings are read once, off the window's thread (the configuration
    // folder may be on a disk that does not answer); a scan asked for meanwhile starts then.
    folderRead_->startDetached<std::vector<std::string>>([](const RunControl&) { return readUserFolders(); },
                                                         [this](std::vector<std::string> folders) {
                                                             folders_ = std::move(folders);
                                                             // Only a scan asked for while the folders were
                                                             // unknown starts here. The flag is cleared first, so
                                                             // startScan now takes its normal path and scans
                                                             // once.
                                                             if (!scanWhenKnown_) return;
                                                             scanWhenKnown_ = false;
                                                             startScan();
                                                         });
    ScreenshotsState& state = app_.screenshots();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(10);
    header->addWidget(new TextLabel(tr("Screenshot Rename"), Typography::font(Typography::Style::title3, Typography::Weight::bold),
                                    TextLabel::Tone::primary, this));
    header->addStretch(1);
    auto* pickerBox = new QWidget(this);
    // 140 wide, or as wide as "Screenshots" needs, so no folder name is cut.
    pickerBox->setMinimumWidth(140);
    auto* pickerRow = new QHBoxLayout(pickerBox);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(6);
    pickerRow->addWidget(new QLabel(tr("Folder"), pickerBox));
    picker_ = new QComboBox(pickerBox);
    picker_->setObjectName(QStringLiteral("folderPicker"));
    // Items go in kChoices order, so picker item i is kChoices[i].
    for (Choice choice : kChoices) picker_->addItem(menuLabel(choice));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerRow->addWidget(picker_, 1);
    header->addWidget(pickerBox);
    // activated fires only on a pick by the user, not on the setCurrentIndex call in
    // setFolderChoice, so choosing from code does not loop back here.
    connect(picker_, &QComboBox::activated, this, [this](int index) { setFolderChoice(kChoices[index]); });

    // Shown while a scan runs: reading the pictures may take long, or never end.
    cancelButton_ =
        new ActionButton(tr("Cancel"), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Its room stays: the header keeps its width whether a scan runs or not.
    QSizePolicy keepRoom = cancelButton_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    cancelButton_->setSizePolicy(keepRoom);
    // Cancel only asks the state to stop. The button, spinner and bar change when the state's
    // scanning signal reaches refresh.
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { app_.screenshots().stopScreenshotScan(); });
    header->addWidget(cancelButton_);
    scanButton_ = new ActionButton(tr("Scan Folder"), QStringLiteral("camera.viewfinder"), ActionButton::Kind::bordered,
                                   ActionButton::ControlSize::regular, this);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    // The spinner is a child of the scan button and is centred over it. During a scan, refresh
    // empties the button's title and symbol and shows the spinner in their place.
    scanSpinner_ = new Spinner(14, scanButton_);
    scanSpinner_->hide();
    auto* spinnerPlace = new QHBoxLayout(scanButton_);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(scanSpinner_, 0, Qt::AlignCenter);
    // As wide as its longest title, so the header stays put while the spinner stands in.
    scanButton_->setMinimumWidth(scanButton_->sizeHint().width());
    connect(scanButton_, &QAbstractButton::clicked, this, [this] { scanFolder(); });
    header->addWidget(scanButton_);
    renameButton_ = new ActionButton(tr("Rename Selected"), QStringLiteral("checkmark"), ActionButton::Kind::prominent,
                                     ActionButton::ControlSize::regular, this);
    renameButton_->setObjectName(QStringLiteral("renameButton"));
    connect(renameButton_, &QAbstractButton::clicked, this, [this] { rename(); });
    header->addWidget(renameButton_);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto* scanProgress = new QProgressBar(this);
    // A 0..0 range makes the bar an endless busy indicator, since a scan's length is not known.
    scanProgress->setRange(0, 0);
    scanProgress->setTextVisible(false);
    scanBar_ = barBlock(scanProgress, this);
    scanBar_->setObjectName(QStringLiteral("scanBar"));
    column->addWidget(scanBar_);

    renameProgress_ = new QProgressBar(this);
    // A 0..1000 range lets refresh map the rename fraction in steps of a tenth of a percent.
    renameProgress_->setRange(0, 1000);
    renameProgress_->setTextVisible(false);
    renameBar_ = barBlock(renameProgress_, this);
    renameBar_->setObjectName(QStringLiteral("renameBar"));
    column->addWidget(renameBar_);

    status_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, this);
    status_->setObjectName(QStringLiteral("statusText"));
    // A summary naming a long file must not widen the window: it is cut in the middle, so the
    // count before and the reason and what is left after stay in view (the whole text shows on
    // hover).
    status_->setElideMode(Qt::ElideMiddle);
    statusLine_ = barBlock(status_, this);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    column->addWidget(statusLine_);

    content_ = new QStackedWidget(this);
    // The empty state is page 0 of the stack and the table box is page 1; refreshList picks the
    // page by row count.
    emptyState_ = new QWidget(content_);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(24, 24, 24, 24);
    empty->setSpacing(12);
    empty->addStretch(1);
    empty->addWidget(new SymbolView(QStringLiteral("photo.badge.magnifyingglass"), 44, TextLabel::Tone::tertiary, emptyState_), 0,
                     Qt::AlignHCenter);
    // Says what was found only once a scan has ended; while one runs, that it is looking.
    emptyTitle_ = new TextLabel(tr("No screenshots found"), Typography::font(Typography::Style::headline),
                                TextLabel::Tone::primary, emptyState_);
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    empty->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    auto* emptyText = new TextLabel(tr("Scans the folder root for images named like screenshots\n(Screen Shot, Screenshot, "
                                       "Bildschirmfoto…) and uses on-device OCR\nto rename them after what's on screen."),
                                    Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, emptyState_);
    emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    content_->addWidget(emptyState_);

    // The accent is read through the lambda at paint time; the accentChanged connection below
    // repaints the table's viewport so a new accent shows at once.
    model_ = new ScreenshotCandidateModel([this] { return app_.accent().color(); }, this);
    list_ = new QTableView(content_);
    list_->setObjectName(QStringLiteral("candidateList"));
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep a fixed height of 26, and word wrap is off, so long names are cut at the right
    // rather than growing the row.
    list_->verticalHeader()->setDefaultSectionSize(26);
    QHeaderView* columns = list_->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(ScreenshotCandidateModel::currentName, QHeaderView::Stretch);
    columns->setSectionResizeMode(ScreenshotCandidateModel::proposedName, QHeaderView::Stretch);
    // Both name columns share the width left after the size column's fixed 90 pixels, so the table
    // never needs a horizontal scroll bar.
    columns->setSectionResizeMode(ScreenshotCandidateModel::size, QHeaderView::Fixed);
    columns->resizeSection(ScreenshotCandidateModel::size, 90);
    auto* listBox = new QWidget(content_);
    auto* inset = new QVBoxLayout(listBox);
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(list_);
    content_->addWidget(listBox);
    column->addWidget(content_, 1);
    // Selection changes made by the user feed readSelection. Changes made in setSelectedRows are
    // held back by applyingSelection_ and read once when it finishes.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { readSelection(); });

    // A new candidate list rebuilds the model; the other four state signals only restyle the
    // screen through refresh.
    connect(&state, &ScreenshotsState::screenshotCandidatesChanged, this, [this] { refreshList(); });
    for (auto signal : {&ScreenshotsState::isScreenshotScanningChanged, &ScreenshotsState::isRenamingScreenshotsChanged,
                        &ScreenshotsState::screenshotRenameProgressChanged, &ScreenshotsState::screenshotStatusChanged})
        connect(&state, signal, this, [this] { refresh(); });
    connect(&app_, &AppState::accentChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // Fills the table from whatever the state already holds and sets the buttons and texts before
    // the screen is first shown.
    refreshList();
}

void ScreenshotRenameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const ScreenshotsState& state = app_.screenshots();
    // A list from an earlier visit, or a scan still running, is left as is. Only an empty, idle
    // state triggers a fresh scan on showing.
    if (!state.screenshotCandidates().empty() || state.isScreenshotScanning()) return;
    setSelectedRows({});
    startScan();
}

void ScreenshotRenameView::setFolderChoice(FolderChoice choice) {
    // Picking the folder already chosen neither clears the selection nor rescans.
    if (choice == folderChoice_) return;
    folderChoice_ = choice;
    // Keeps the picker in step when the choice comes from code.
    picker_->setCurrentIndex(int(choice));
    setSelectedRows({});
    startScan();
}

ScreenshotRenameView::~ScreenshotRenameView() = default;

void ScreenshotRenameView::startScan() {
    // Before the folders are read, the request is only noted; the constructor's callback starts
    // it. Several early requests therefore give a single scan.
    if (!folders_) {
        scanWhenKnown_ = true;
        return;
    }
    app_.screenshots().scanScreenshots(folderURL());
}

std::string ScreenshotRenameView::folderURL() const {
    // Indexes by the enum value, which matches kChoices order; returns an empty string while the
    // folders are still being read.
    return folders_ ? (*folders_)[size_t(folderChoice_)] : std::string();
}

void ScreenshotRenameView::setSelectedRows(const std::set<std::string>& paths) {
    // The flag stops readSelection from reacting to the change below. Afterward, one readSelection
    // call rebuilds selectedRows_ from what the view actually holds.
    applyingSelection_ = true;
    QItemSelection selection;
    const auto& rows = model_->candidates();
    // Each listed row whose path is asked for is selected across all columns, so selectedRows() in
    // readSelection sees it as a whole row. Paths no longer listed select nothing; for example,
    // asking for {a, b} when only a is listed leaves {a}.
    for (size_t i = 0; i < rows.size(); ++i)
        if (paths.count(rows[i].path))
            selection.select(model_->index(int(i), 0), model_->index(int(i), ScreenshotCandidateModel::columnCount_ - 1));
    // ClearAndSelect replaces the whole selection, so an empty set clears it.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applyingSelection_ = false;
    readSelection();
}

void ScreenshotRenameView::readSelection() {
    if (applyingSelection_) return;
    selectedRows_.clear();
    const auto& rows = model_->candidates();
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (index.row() < int(rows.size())) selectedRows_.insert(rows[size_t(index.row())].path);
    refresh();
}

void ScreenshotRenameView::scanFolder() {
    // A scan asked for from the button drops the current selection first, as showing the screen
    // and changing the folder do.
    setSelectedRows({});
    startScan();
}

void ScreenshotRenameView::rename() {
    if (!folders_) return;  // nothing can be listed yet
    const ScreenshotsState& state = app_.screenshots();
    std::vector<ScreenshotCandidate> chosen;
    // Only the list of the folder shown is acted on.
    if (state.screenshotScanFolder() == folderURL())
        for (const ScreenshotCandidate& c : state.screenshotCandidates())
            if (selectedRows_.count(c.path)) chosen.push_back(c);
    // The selection is cleared before the request goes to the state. When the listed folder is not
    // the chosen one, chosen stays empty and is still handed on with the chosen folder.
    setSelectedRows({});
    app_.screenshots().renameScreenshots(std::move(chosen), folderURL());
}

void ScreenshotRenameView::refreshList() {
    // The copy is needed. The model reset below clears the view's selection and fires
    // selectionChanged, and readSelection then empties selectedRows_ before it can be restored.
    const std::set<std::string> kept = selectedRows_;
    model_->setCandidates(app_.screenshots().screenshotCandidates());
    // Shows the empty state when there are no rows and the table otherwise.
    content_->setCurrentIndex(model_->rowCount() == 0 ? 0 : 1);
    // The selection is kept by path; rows that left the list leave it too.
    setSelectedRows(kept);
}

void ScreenshotRenameView::refresh() {
    const ScreenshotsState& state = app_.screenshots();
    const bool scanning = state.isScreenshotScanning();
    const bool renaming = state.isRenamingScreenshots();
    // While scanning, the title and symbol are emptied so the spinner stands alone. Otherwise the
    // button reads Scan Folder with no candidates and Rescan once there are some.
    scanButton_->setText(scanning ? QString() : state.screenshotCandidates().empty() ? tr("Scan Folder") : tr("Rescan"));
    scanButton_->setSymbol(scanning ? QString() : QStringLiteral("camera.viewfinder"));
    scanSpinner_->setVisible(scanning);
    cancelButton_->setVisible(scanning);
    // Renaming needs a selection, and is refused while a scan or a rename is running.
    renameButton_->setEnabled(!selectedRows_.empty() && !scanning && !renaming);
    scanBar_->setVisible(scanning);
    renameBar_->setVisible(renaming);
    // Maps the fraction to the bar's 0..1000 range, rounding to nearest; for example, 0.4567 gives
    // 456.7 + 0.5 = 457.2, which becomes 457.
    renameProgress_->setValue(int(state.screenshotRenameProgress() * 1000 + 0.5));
    // A folder that could not be read is not one without screenshots: the status line says why.
    emptyTitle_->setText(scanning                                ? tr("Looking for screenshots\u2026")
                         : renaming                              ? tr("Renaming screenshots\u2026")
                         : state.screenshotFolderUnreadable() ? tr("The folder could not be read")
                                                                 : tr("No screenshots found"));
    // The status line is shown only while the state holds a status, and it turns to the failure
    // tone when that status reports a failure.
    statusLine_->setVisible(state.screenshotStatus().has_value());
    status_->setText(state.screenshotStatus().value_or(QString()));
    status_->setTone(state.screenshotStatusIsFailure() ? TextLabel::Tone::failure : TextLabel::Tone::secondary);
}

}  // namespace kestrova
