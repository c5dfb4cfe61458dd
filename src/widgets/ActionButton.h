#pragma once

#include <QColor>
#include <QPushButton>

namespace kestrova {

// A push button in one of the interface's button styles (a quiet bordered button, a prominent
// button filled with the accent colour, a red destructive one, or a bare plain one), drawn the
// same way whatever the desktop's widget style.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { bordered, prominent, destructive, plain };
    enum class ControlSize { small, regular, large };

    ActionButton(const QString& text, const QString& symbolName, Kind kind = Kind::bordered,
                 ControlSize size = ControlSize::regular, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // The symbol drawn before the title; empty for none.
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbolName);
    // The fill of a prominent button, the text and symbol colour of the other kinds; an invalid
    // colour returns to the default (the palette's highlight, resp. the primary text colour).
    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // Draws the title and symbol of a bordered or plain button in the secondary text colour, for
    // a quieter choice beside the main one.
    void setSecondary(bool secondary);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int controlHeight() const;
    int horizontalPadding() const;
    int iconSize() const;

    QString symbol_;
    Kind kind_;
    ControlSize size_;
    QColor tint_;
    bool secondary_ = false;
    bool keyboardFocus_ = false;
};

}  // namespace kestrova
