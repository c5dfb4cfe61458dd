// The folder search's result row draws every mark of its name and its path: underscores sit
// below the baseline, where a text box only as tall as the font cut them off.
#include "search/FolderSearchResultsModel.h"
#include "search/FolderSearchRowDelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// The row of a result named `name` at `path`, painted on white.
QImage paintedFolderRow(const QString& path, const QString& name) {
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, name, Qt::DisplayRole);
    model.setData(index, path, FolderSearchResultsModel::RelativePathRole);
    model.setData(index, QStringLiteral("4 KB"), FolderSearchResultsModel::SizeRole);
    FolderSearchRowDelegate delegate;
    QStyleOptionViewItem option;
    option.palette = QApplication::palette();
    option.rect = QRect(QPoint(0, 0), QSize(600, delegate.sizeHint(option, index).height()));
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    painter.end();
    return image;
}

}  // namespace

TEST(FolderSearchRowDelegate, UnderscoresShowInTheNameAndInThePath) {
    // Each pair differs only in a trailing underscore or space of one line, so nothing else moves.
    const struct {
        const char *pathA, *nameA, *pathB, *nameB;
    } pairs[] = {
        {"lib/x86_64_", "lib", "lib/x86_64 ", "lib"},               // the path line
        {"lib/engines_", "engines_", "lib/engines_", "engines "},  // the name line
    };
    for (const auto& p : pairs)
        EXPECT_NE(paintedFolderRow(QString::fromUtf8(p.pathA), QString::fromUtf8(p.nameA)),
                  paintedFolderRow(QString::fromUtf8(p.pathB), QString::fromUtf8(p.nameB)))
            << p.pathA << " " << p.nameA;
}
