#include "screens/cleanup/DevCacheRow.h"

#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrova {

DevCacheRow::DevCacheRow(const DevCacheCleaner::CacheItem& item, const QString& path, const QString& meta, QWidget* parent)
    : QWidget(parent), id_(item.id) {
    setObjectName(QStringLiteral("devCacheRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2 + 4, 10, 2 + 4);
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("folder.fill"), 16, TextLabel::Tone::secondary, this), 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name = new TextLabel(QFile::decodeName(QByteArray::fromStdString(item.name)), Typography::font(Typography::Style::body),
                               TextLabel::Tone::primary, this);
    name->setObjectName(QStringLiteral("rowName"));
    name->setElideMode(Qt::ElideRight);
    names->addWidget(name);
    auto* pathLabel = new TextLabel(path, Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, this);
    pathLabel->setObjectName(QStringLiteral("rowPath"));
    pathLabel->setElideMode(Qt::ElideMiddle);
    pathLabel->setContentsMargins(0, 0, 0, 2);  // room for the underscores of "node_modules"
    names->addWidget(pathLabel);
    row->addLayout(names, 1);

    auto* sizes = new QVBoxLayout();
    sizes->setSpacing(2);
    auto* size = new TextLabel(QString::fromStdString(item.formattedBytes()),
                               Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                               TextLabel::Tone::primary, this);
    size->setObjectName(QStringLiteral("rowSize"));
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(size, 0, Qt::AlignRight);
    auto* metaLabel = new TextLabel(meta, Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                                    TextLabel::Tone::tertiary, this);
    metaLabel->setObjectName(QStringLiteral("rowMeta"));
    metaLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizes->addWidget(metaLabel, 0, Qt::AlignRight);
    row->addLayout(sizes);

    check_ = new QCheckBox(this);
    check_->setAccessibleName(QFile::decodeName(QByteArray::fromStdString(item.name)));
    connect(check_, &QCheckBox::clicked, this, &DevCacheRow::toggled);
    row->addWidget(check_, 0, Qt::AlignVCenter);
}

void DevCacheRow::setChecked(bool checked) {
    const QSignalBlocker block(check_);
    check_->setChecked(checked);
}

bool DevCacheRow::isChecked() const {
    return check_->isChecked();
}

void DevCacheRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void DevCacheRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) emit toggled(!check_->isChecked());
}

}  // namespace kestrova
