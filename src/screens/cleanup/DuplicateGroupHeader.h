#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace kestrova {

// The clickable one-line summary of a duplicate group: a chevron, the size of one copy, the
// number of copies, the reclaimable bytes and, under them, the folders that hold the copies.
// Drawn in one widget, so that hundreds of groups stay cheap to list. The trailing end is left
// free for the control laid over it.
class DuplicateGroupHeader : public QAbstractButton {
    Q_OBJECT
public:
    // Room kept free at the trailing end for the keep-latest control.
    static constexpr int kTrailingReserve = 145;
    // Inset of the chevron from the leading edge; member rows line up with it.
    static constexpr int kLeadingInset = 12;

    explicit DuplicateGroupHeader(QWidget* parent = nullptr);

    // The texts of both lines; `moreFolders` is empty when every folder is named.
    void setTexts(const QString& size, const QString& copies, const QString& reclaimable, const QString& folders,
                  const QString& moreFolders);
    QString sizeText() const { return size_; }
    QString copiesText() const { return copies_; }
    QString reclaimableText() const { return reclaimable_; }
    QString foldersText() const { return folders_; }
    QString moreFoldersText() const { return moreFolders_; }

    // Points the chevron down (expanded) or right, turning it when `animated`.
    void setExpanded(bool expanded, bool animated);
    bool isExpanded() const { return expanded_; }
    // The chevron's turn in degrees as drawn now (0 right, 90 down).
    double chevronAngle() const { return angle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString size_;
    QString copies_;
    QString reclaimable_;
    QString folders_;
    QString moreFolders_;
    bool expanded_ = false;
    bool hovered_ = false;
    double angle_ = 0;
    QVariantAnimation* turn_ = nullptr;
};

}  // namespace kestrova
