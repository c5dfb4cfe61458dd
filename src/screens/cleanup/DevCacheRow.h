#pragma once

#include "core/devcache/DevCacheCleaner.h"

#include <QWidget>

class QCheckBox;

namespace kestrova {

class TextLabel;

// One cache folder in the Dev cache cleaner's list: its name and path, its size and meta text,
// and its checkbox. A click anywhere on the row flips the checkbox, as a click on the box does.
class DevCacheRow : public QWidget {
    Q_OBJECT
public:
    // A row for the item; `path` and `meta` are the texts shown under the name and the size.
    DevCacheRow(const DevCacheCleaner::CacheItem& item, const QString& path, const QString& meta, QWidget* parent = nullptr);

    // The item's id.
    const std::string& id() const { return id_; }
    // Shows the item as selected or not, without announcing it.
    void setChecked(bool checked);
    bool isChecked() const;
    // The row's checkbox.
    QCheckBox* checkBox() const { return check_; }

signals:
    // The user flipped the row, on the box or anywhere else on it; `checked` is the new value.
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string id_;
    QCheckBox* check_ = nullptr;
    bool pressed_ = false;
};

}  // namespace kestrova
