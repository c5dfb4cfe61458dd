#pragma once

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace kestrova {

// Lays its items out left to right at their ideal sizes and starts a new row when the next one
// would pass the right edge; `spacing` stands between neighbours and between rows, and an item
// wider than the room sits alone in its row, unshrunk. Its height follows its width.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(int spacing = 5, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The size the rows need for `sizes` in that order; an absent width leaves the rows unbroken.
    static QSize sizeThatFits(std::optional<int> width, const std::vector<QSize>& sizes, int spacing);
    // The top-left corner of each item when the rows are laid into `bounds`; every row starts at
    // the left edge of the bounds and the rows break where sizeThatFits breaks them.
    static std::vector<QPoint> placeSubviews(const QRect& bounds, const std::vector<QSize>& sizes, int spacing);

    // The gap between neighbours and between rows.
    int flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSize> itemSizes() const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace kestrova
