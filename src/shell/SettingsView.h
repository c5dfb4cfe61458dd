#pragma once

#include <QWidget>

#include <vector>

class QComboBox;

namespace kestrova {

class AppState;
class IconTitle;
class SegmentedControl;

// The settings page shown in place of a section: General, Appearance and About, and "Done".
// Every control writes its setting through AppState at once; the page keeps only which
// category is shown, and opens on General each time it is built.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState& app, QWidget* parent = nullptr);

    // The categories in list order.
    enum class Category { general, appearance, about };
    Category selectedCategory() const { return selected_; }
    void setSelectedCategory(Category category);

    // The version the About card shows.
    static QString versionText();

private:
    QWidget* buildGeneralCard();
    QWidget* buildAppearanceCard();
    QWidget* buildAboutCard();
    QWidget* privacyRow(QWidget* parent);
    void syncAppearance();

    AppState& app_;
    Category selected_ = Category::general;
    std::vector<QWidget*> categoryRows_;
    IconTitle* heading_ = nullptr;
    std::vector<QWidget*> cards_;
    SegmentedControl* themePicker_ = nullptr;
    QComboBox* accentPicker_ = nullptr;
    std::vector<QWidget*> paletteRows_;
};

}  // namespace kestrova
