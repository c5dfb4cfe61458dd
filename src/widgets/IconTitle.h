#pragma once

#include "widgets/TextLabel.h"

#include <QWidget>

namespace kestrova {

class SymbolView;

// A title with its symbol in front, sized to the title's font (a heading, a settings row's name).
class IconTitle : public QWidget {
    Q_OBJECT
public:
    IconTitle(const QString& symbolName, const QString& title, const QFont& font,
              TextLabel::Tone tone = TextLabel::Tone::primary, QWidget* parent = nullptr);

    TextLabel* label() const { return label_; }
    SymbolView* symbol() const { return symbol_; }
    // Changes both parts at once.
    void set(const QString& symbolName, const QString& title);

private:
    SymbolView* symbol_;
    TextLabel* label_;
};

}  // namespace kestrova
