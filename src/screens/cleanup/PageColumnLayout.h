#pragma once

#include <QLayout>
#include <QList>

namespace kestrova {

// A column that gives every item its preferred height, full width, top to bottom, and never
// squeezes one to fit: a long list in a scroll area grows its content instead. Unlike a box
// layout, adding an item at the end leaves the items above exactly where they were, so the
// rows inside them are not laid out again.
class PageColumnLayout : public QLayout {
public:
    explicit PageColumnLayout(QWidget* parent = nullptr);
    ~PageColumnLayout() override;

    // Puts a widget at `index` (at the end when out of range).
    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // Wide as the widest item; high as all items together.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    QSize total(bool minimum) const;

    QList<QLayoutItem*> items_;
};

}  // namespace kestrova
