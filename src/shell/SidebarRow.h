#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kestrova {

// One clickable row of the sidebar: a symbol and a title over the full width. A selected row is
// drawn in the accent colour on a faint accent background; a row can also carry a fixed colour
// (the staged row is red). Selection is set by the owner, never by a click.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& symbolName, const QString& title, QWidget* parent = nullptr);

    // Whether the row stands for the current section.
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    // A colour for symbol and title in place of the usual ones; invalid returns to them.
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    bool event(QEvent* event) override;

private:
    QString symbol_;
    QColor color_;
};

}  // namespace kestrova
