#pragma once

#include "widgets/TextLabel.h"

#include <QColor>
#include <QWidget>

namespace kestrova {

// One symbol of the interface at a fixed size, tinted with a foreground tone (taken from the
// palette whenever it is drawn) or with a fixed colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbolName, int size, TextLabel::Tone tone = TextLabel::Tone::primary,
               QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbolName);
    void setTone(TextLabel::Tone tone);
    // A fixed tint in place of the tone; an invalid colour returns to the tone.
    void setColor(const QColor& color);
    // The tint the symbol is drawn with now.
    QColor tint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
    TextLabel::Tone tone_;
    QColor color_;
};

}  // namespace kestrova
