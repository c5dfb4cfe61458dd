/*
 * Shows the quick-win list as a tool page whose header swaps a loading row for a refresh button,
 * above a stack that holds either an empty-state message or a results page of rows. A change to
 * the state's quick-win list or to the bloat filters rebuilds every row from filteredQuickWins; a
 * change to the loading flag only re-runs refresh; staging and accent changes refresh the existing
 * rows in place. rebuildRows always ends in refresh, which picks the stack page from the row
 * count, so rows must be rebuilt before that page is chosen. Each row reaches the file manager
 * through reveal_, which tests may replace.
 */
#include "screens/cleanup/QuickWinsView.h"

#include "platform/Workspace.h"
#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/Divider.h"
#include "widgets/RowPanelScrollArea.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QFile>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

QuickWinsView::QuickWinsView(AppState& app, QWidget* parent)
    : ToolPage(QStringLiteral("bolt"), tr("Quick Wins"), parent), app_(app) {
    setObjectName(QStringLiteral("quickWins"));
    // When no file manager can show the path, the default reveal flashes a message naming it.
    reveal_ = [this](const std::string& path) {
        if (!Workspace::revealInFileManager(path))
            app_.flashFailure(tr("No file manager could show ") + AppState::displayPath(path) + QLatin1Char('.'));
    };

    // Header: the title, then the spinner while a refresh runs, else the refresh button.
    loadingRow_ = loadingRow(tr("Looking for junk…"), Typography::Style::caption, this);
    loadingRow_->setObjectName(QStringLiteral("loadingRow"));
    header()->addWidget(loadingRow_);
    // refresh() shows this button and loadingRow_ alternately, never both.
    refreshButton_ = addRefreshButton([this] { app_.quickWins().refreshQuickWins(); });

    content_ = pages();

    emptyState_ = addEmptyState();
    {
        emptyTitle_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, emptyState_);
        emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
        addEmptyRow(emptyTitle_);
        emptyText_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, emptyState_);
        emptyText_->setObjectName(QStringLiteral("emptyText"));
        emptyText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        addEmptyRow(emptyText_);
    }

    const Page results = addPage(QStringLiteral("results"));
    results_ = results.widget;
    {
        QVBoxLayout* c = results.column;
        auto* line = new QHBoxLayout();
        countLine_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, results_);
        countLine_->setObjectName(QStringLiteral("countLine"));
        line->addWidget(countLine_);
        line->addStretch(1);
        subsetNotice_ = new TextLabel(tr("showing subset — disable more Dev Bloat Filters to hide"),
                                      Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, results_);
        subsetNotice_->setObjectName(QStringLiteral("subsetNotice"));
        line->addWidget(subsetNotice_);
        line->addWidget(new TextLabel(tr("Stage sends each item to the Trash queue for review"),
                                      Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, results_));
        c->addLayout(line);

        auto* scroll = new RowPanelScrollArea(QMargins(4, 4, 4, 4), results_);
        scroll->setObjectName(QStringLiteral("quickWinList"));
        rowColumn_ = scroll->rows();
        c->addWidget(scroll, 1);
    }

    QuickWinsState& wins = app_.quickWins();
    connect(&wins, &QuickWinsState::quickWinsChanged, this, &QuickWinsView::rebuildRows);
    connect(&app_, &AppState::bloatFiltersChanged, this, &QuickWinsView::rebuildRows);
    connect(&wins, &QuickWinsState::isQuickWinsLoadingChanged, this, &QuickWinsView::refresh);
    // Staging and accent changes leave the set of rows unchanged, so the rows refresh in place
    // instead of being rebuilt.
    auto refreshRows = [this] {
        for (QuickWinRow* row : rows_) row->refresh();
    };
    connect(&app_, &AppState::stagedNodesChanged, this, refreshRows);
    connect(&app_, &AppState::accentChanged, this, refreshRows);
    // The first build fills the rows and, through refresh, chooses the initial stack page.
    rebuildRows();
}

void QuickWinsView::setReveal(QuickWinRow::Reveal reveal) {
    // Rows read reveal_ through this view only when clicked, so the replacement reaches every row.
    reveal_ = std::move(reveal);
    rebuildRows();
}

void QuickWinsView::showEvent(QShowEvent* event) {
    ToolPage::showEvent(event);
    // Spontaneous shows come from the window system, for example after un-minimising; only shows
    // the application triggers may start a search.
    if (event->spontaneous()) return;
    QuickWinsState& wins = app_.quickWins();
    // An empty list with no search running means nothing was fetched yet or the last search found
    // nothing; either way, each such showing searches again.
    if (wins.quickWins().empty() && !wins.isQuickWinsLoading()) wins.refreshQuickWins();
}

void QuickWinsView::rebuildRows() {
    rows_.clear();
    // Takes items from the front until none remain, deleting each widget, rows and dividers alike,
    // together with its layout item.
    while (QLayoutItem* item = rowColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QuickWin& win : app_.quickWins().filteredQuickWins()) {
        // The row's reveal looks up reveal_ at click time and does nothing while it is empty.
        auto* row = new QuickWinRow(app_, win, [this](const std::string& path) {
            if (reveal_) reveal_(path);
        });
        // A divider goes before every row but the first, so n rows get n-1 dividers.
        if (!rows_.empty()) rowColumn_->addWidget(new Divider(Qt::Horizontal));
        rowColumn_->addWidget(row);
        rows_.push_back(row);
    }
    refresh();
}

void QuickWinsView::refresh() {
    const QuickWinsState& wins = app_.quickWins();
    const bool loading = wins.isQuickWinsLoading();
    // The header shows exactly one of the spinner row and the refresh button.
    loadingRow_->setVisible(loading);
    refreshButton_->setVisible(!loading);

    const auto shown = qlonglong(rows_.size());
    // With no rows, the empty state gives one reason, checked in this order: every candidate
    // hidden by the filters, a failed search of the home folder, or a clean result.
    if (shown == 0) {
        const auto all = qlonglong(wins.quickWins().size());
        if (all > 0) {
            emptyTitle_->setText(tr("All results hidden"));
            // The second argument adds a plural suffix: 1 hidden candidate gives an empty suffix,
            // 3 give "s".
            emptyText_->setText(tr("%1 candidate%2 are hidden because of the Dev Bloat Filters. Adjust them in the Dev "
                                   "Cache Cleaner tool.")
                                    .arg(all)
                                    .arg(all == 1 ? QString() : QStringLiteral("s")));
        } else if (!wins.quickWinsFailure().empty()) {
            // A home that could not be read is said to be so, never taken for a clean one.
            emptyTitle_->setText(tr("Your home folder could not be searched"));
            // The failure text is decoded as a local 8-bit file name, the same way Qt decodes
            // paths.
            emptyText_->setText(QFile::decodeName(QByteArray::fromStdString(wins.quickWinsFailure())));
        } else {
            emptyTitle_->setText(tr("Nothing found — clean machine!"));
            emptyText_->setText(tr("We check Android emulator devices and system images, JetBrains, Firefox, Chromium and "
                                   "Chrome caches, thumbnails, Steam's shader cache, and build and junk folders in your "
                                   "scan. Stage anything you want gone — it lands in the Trash queue for review."));
        }
        emptyText_->setWrapWidth(440);
        content_->setCurrentWidget(emptyState_);
        return;
    }
    // The count is the rows shown after filtering, not the full list; the subset notice appears
    // whenever the state reports the list as filtered.
    countLine_->setText(tr("%1 candidates — all removable, all regenerable").arg(shown));
    subsetNotice_->setVisible(wins.isQuickWinsFiltered());
    content_->setCurrentWidget(results_);
}

}  // namespace kestrova
