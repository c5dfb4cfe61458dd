#pragma once

#include <QColor>
#include <QLabel>

namespace kestrova {

// A plain text in one of the interface's foreground tones. The colour is taken from the current
// palette each time the text is drawn, so a theme switch restyles it like any other text. It can
// also keep to one line cut with an ellipsis, or to a few wrapped lines.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    // failure: the red of a text that tells of something that went wrong.
    enum class Tone { primary, secondary, tertiary, failure };

    explicit TextLabel(const QString& text = QString(), const QFont& font = QFont(), Tone tone = Tone::primary,
                       QWidget* parent = nullptr);

    // The foreground tone, used while no fixed colour is set.
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    // A fixed colour in place of the tone; an invalid colour returns to the tone.
    void setColor(const QColor& color);
    // The colour the text is drawn in now.
    QColor textColor() const;

    // One line, cut at the given side where it does not fit; Qt::ElideNone (the default) lets
    // the text take the room it needs.
    void setElideMode(Qt::TextElideMode mode);
    // With word wrap: at most this many lines, the last one ending in an ellipsis when the text
    // goes on; 0 means no limit.
    void setMaximumLines(int lines);
    // Wraps the text within at most maxWidth and takes just the width it needs up to that, so a
    // centred paragraph keeps its shape in layouts that centre it. For texts set before the
    // call: call it again after a new text. A word longer than a line breaks where it must.
    void setWrapWidth(int maxWidth);
    // True when the text is not shown in full at the current width.
    bool isTruncated() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The lines as drawn at the width (wrapped, limited and elided as set).
    QStringList visibleLines(int width, bool* truncated = nullptr) const;
    void applyWrapWidth();

    Tone tone_;
    QColor color_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int maxLines_ = 0;
    int wrapWidth_ = 0;
};

}  // namespace kestrova
