#pragma once

#include <QLabel>
#include <QStringList>

namespace kestrova {

// A selectable label that wraps its text anywhere (paths have no spaces to wrap at) onto at most
// a given number of lines and cuts what does not fit, at the end or in the middle. It never asks
// for more width than it is given; the whole text is its tooltip while it is cut.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text before cutting.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // At most this many lines (1 by default).
    void setMaxLines(int lines);
    // Where the cut goes: Qt::ElideRight (the default) or Qt::ElideMiddle.
    void setElideMode(Qt::TextElideMode mode);
    // True when the shown text is shorter than the full text.
    bool isElided() const { return elided_; }

    // The lines `text` takes at `width` in `font`, wrapped anywhere and cut to `maxLines`.
    static QStringList fitLines(const QString& text, const QFont& font, double width, int maxLines,
                                Qt::TextElideMode mode);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString full_;
    int maxLines_ = 1;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    bool elided_ = false;
};

}  // namespace kestrova
