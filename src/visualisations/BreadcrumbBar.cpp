#include "visualisations/BreadcrumbBar.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace kestrova {

BreadcrumbBar::BreadcrumbBar(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    segments_ = new QHBoxLayout();
    segments_->setSpacing(4);
    row->addLayout(segments_);
    row->addStretch(1);
    size_ = new QLabel(this);
    size_->setObjectName("breadcrumbSize");
    size_->setFont(Typography::font(Typography::Style::caption, Typography::Weight::regular, true));
    row->addWidget(size_);
    connect(&app_, &AppState::focusNodeChanged, this, &BreadcrumbBar::rebuild);
    connect(&app_, &AppState::rootNodeChanged, this, &BreadcrumbBar::rebuild);
    connect(&app_, &AppState::accentChanged, this, &BreadcrumbBar::rebuild);
    rebuild();
}

std::vector<FileNode*> BreadcrumbBar::pathNodes(FileNode* shown) {
    std::vector<FileNode*> path;
    if (!shown || !shown->parent()) return path;
    for (FileNode* n = shown; n; n = n->parent()) path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

QString BreadcrumbBar::sizeText(const FileNode* focus) {
    if (!focus) return {};
    return QString::fromStdString(focus->formattedBytes()) + QStringLiteral(" · ") +
           QString::fromStdString(ByteFormatter::grouped(focus->fileCount())) + QStringLiteral(" files");
}

void BreadcrumbBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) rebuild();  // the segment colours follow the theme
}

void BreadcrumbBar::rebuild() {
    while (QLayoutItem* item = segments_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    FileNode* focus = app_.focusNode();
    FileNode* shown = focus ? focus : app_.rootNode();
    const QColor accent = app_.accent().color();
    bool first = true;
    for (FileNode* node : pathNodes(shown)) {
        if (!first) {
            auto* chevron = new QLabel(this);
            chevron->setPixmap(Icons::symbol("chevron.right", Typography::tertiary(palette())).pixmap(9, 9));
            segments_->addWidget(chevron);
        }
        first = false;
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setText(AppState::displayPath(node->name()));
        button->setFont(Typography::font(Typography::Style::caption));
        const bool current = focus && node->id() == focus->id();
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, current ? accent : Typography::secondary(palette()));
        button->setPalette(pal);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px 3px; color: %1; }")
                                  .arg((current ? accent : Typography::secondary(palette())).name(QColor::HexArgb)));
        connect(button, &QToolButton::clicked, this, [this, node] {
            app_.select(node);
            if (node->isDirectory()) app_.focus(node);
        });
        segments_->addWidget(button);
    }
    size_->setText(sizeText(focus));
    QPalette pal = size_->palette();
    pal.setColor(QPalette::WindowText, Typography::tertiary(palette()));
    size_->setPalette(pal);
}

}  // namespace kestrova
