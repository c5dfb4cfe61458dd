/*
 * Builds the footer once: a hidden notice label above a row of key hints, each made of a small
 * plate holding the key beside its label. The label of the last hint is kept so that setScopeLabel
 * can rewrite it later. The notice shows only while it holds text.
 */
#include "search/panel/SearchFooter.h"

#include "widgets/BrandMark.h"
#include "widgets/PlatformTexts.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrova {

SearchFooter::SearchFooter(const QString& scopeLabel, QWidget* parent) : SearchPlate(0, 0.02, 0, parent) {
    setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(6);
    // The notice starts hidden and is shown only by setNotice with non-empty text.
    notice_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this);
    notice_->setObjectName(QStringLiteral("searchNotice"));
    notice_->setWordWrap(true);
    notice_->hide();
    column->addWidget(notice_);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    // Tighter than the rest of the panel: the desktop's key names are longer than glyphs.
    row->setSpacing(7);
    auto* mark = new BrandMark(this);
    mark->setFixedSize(14, 14);
    row->addWidget(mark);
    row->addWidget(new TextLabel(QStringLiteral("Kestrova"), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this));
    row->addStretch(1);
    row->addWidget(footerKey(QStringLiteral("↵"), tr("Open")));
    row->addWidget(footerKey(QStringLiteral("⌘↵"), tr("Finder")));
    row->addWidget(footerKey(QStringLiteral("⌘Y"), tr("Preview")));
    row->addWidget(footerKey(QStringLiteral("⌘⇧C"), tr("Copy")));
    // Only this hint passes an out pointer, so scopeHint_ is the one label kept.
    row->addWidget(footerKey(QStringLiteral("⇥"), tr("Scope: ") + scopeLabel, &scopeHint_));
}

void SearchFooter::setScopeLabel(const QString& scopeLabel) {
    // The label is rebuilt with the same "Scope: " prefix that the constructor used.
    scopeHint_->setText(tr("Scope: ") + scopeLabel);
}

QString SearchFooter::scopeText() const {
    return scopeHint_->text();
}

void SearchFooter::setNotice(const QString& notice) {
    // An unchanged notice returns early, and empty text both clears and hides the label.
    if (notice_->text() == notice) return;
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
}

QString SearchFooter::noticeText() const {
    // Returns empty text while the label is hidden, even if it still holds old text.
    return notice_->isHidden() ? QString() : notice_->text();
}

QWidget* SearchFooter::footerKey(const QString& key, const QString& label, QLabel** labelOut) {
    auto* hintWidget = new QWidget(this);
    auto* row = new QHBoxLayout(hintWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* keyPlate = new SearchPlate(4, 0.08, 0, hintWidget);
    auto* keyRow = new QHBoxLayout(keyPlate);
    keyRow->setContentsMargins(4, 1, 4, 1);
    // The desktop's key names are words ("Ctrl+Return"), set in the proportional face so that all
    // five hints fit the card's width.
    keyRow->addWidget(new TextLabel(PlatformTexts::adapt(key), Typography::font(Typography::Style::caption2), TextLabel::Tone::primary, keyPlate));
    row->addWidget(keyPlate);
    auto* text = new TextLabel(PlatformTexts::adapt(label), Typography::font(Typography::Style::caption2), TextLabel::Tone::secondary, hintWidget);
    row->addWidget(text);
    // labelOut is optional; when given, it receives the hint's label so the caller can change it
    // later.
    if (labelOut) *labelOut = text;
    return hintWidget;
}

}  // namespace kestrova
