// The controls the style draws itself (pop-up pickers, table headers) sit on the dark screens as
// dark controls, not as light boxes, and stay readable in both themes.
#include "shell/Appearance.h"
#include "widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::PaletteRestorer;

namespace {

// The middle of a widget's face, away from its text and its arrow.
QColor faceOf(QWidget& widget, QPoint at) {
    return widget.grab().toImage().pixelColor(at);
}

}  // namespace

TEST(Appearance, StyleDrawnControlsKeepToTheThemesDarkness) {
    PaletteRestorer restore;
    for (AppTheme theme : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(theme.rawValue().toStdString());
        QApplication::setPalette(Appearance::palette(theme, AccentChoice::blue));
        const QColor window = QApplication::palette().color(QPalette::Window);
        const bool dark = window.lightness() < 128;

        // An empty picker, as the Snapshots screen shows before a choice.
        QComboBox picker;
        picker.resize(180, 28);
        picker.show();
        const QColor pickerFace = faceOf(picker, QPoint(60, 14));
        QStandardItemModel model(1, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("Path"), QStringLiteral("Past")});
        QTableView table;
        table.setModel(&model);
        table.resize(300, 120);
        table.show();
        QHeaderView* header = table.horizontalHeader();
        const QColor headerFace = faceOf(*header, QPoint(header->width() - 20, header->height() / 2));
        for (const QColor& face : {pickerFace, headerFace}) {
            if (dark) EXPECT_LT(face.lightness() - window.lightness(), 24) << face.name().toStdString();
            else EXPECT_GT(face.lightness(), 200) << face.name().toStdString();
        }
    }
}
