// The result row draws every mark of its two lines: underscores sit below the baseline, where a
// text box only as tall as the font cut them off.
#include "search/panel/SearchResultRowDelegate.h"
#include "search/panel/SearchResultsModel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// The row of a result named `name` at `path`, painted on white.
QImage paintedResultRow(const std::string& path, const std::string& name) {
    SearchResult r;
    r.path = path;
    r.name = name;
    r.kind = ResultKind::other;
    r.size = 4096;
    SearchResultsModel model;
    model.setResults({r});
    SearchResultRowDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, SearchResultRowDelegate::rowHeight());
    option.palette = QApplication::palette();
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    return image;
}

}  // namespace

TEST(SearchResultRowDelegate, UnderscoresShowInTheNameAndInThePath) {
    // Each pair differs only in trailing underscores or spaces of one line, so nothing else moves.
    const struct {
        const char *pathA, *nameA, *pathB, *nameB;
    } pairs[] = {
        {"/usr/lib/x86_64_", "lib", "/usr/lib/x86_64 ", "lib"},         // the path line
        {"/usr/lib/engines_", "engines_", "/usr/lib/engines_", "engines "},  // the name line
    };
    for (const auto& p : pairs)
        EXPECT_NE(paintedResultRow(p.pathA, p.nameA), paintedResultRow(p.pathB, p.nameB)) << p.pathA << " " << p.nameA;
}
