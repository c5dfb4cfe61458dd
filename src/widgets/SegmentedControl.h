#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace kestrova {

// A row of mutually exclusive segments for one choice among a few (the theme, the size basis).
// Arrow keys move the choice while the control has the focus.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class ControlSize { small, regular };

    explicit SegmentedControl(const QStringList& titles, ControlSize size = ControlSize::regular,
                              QWidget* parent = nullptr);

    int count() const { return int(segments_.size()); }
    int currentIndex() const { return current_; }
    // Shows the segment as chosen without reporting it (for following the model).
    void setCurrentIndex(int index);
    // The button of one segment.
    QAbstractButton* segment(int index) const;

    QSize sizeHint() const override;

signals:
    // The user chose another segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(int index);

    std::vector<QAbstractButton*> segments_;
    int current_ = -1;
    ControlSize size_;
    bool keyboardFocus_ = false;
};

}  // namespace kestrova
