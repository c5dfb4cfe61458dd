#include "widgets/ThemedStyleSheet.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace kestrova {

namespace {

class Follower;

// Hears of a new application palette, which Qt announces to the application object, not to a
// widget whose palette a style sheet has fixed.
class PaletteWatcher : public QObject {
public:
    static PaletteWatcher& instance() {
        static QPointer<PaletteWatcher> watcher;
        if (!watcher) watcher = new PaletteWatcher();
        return *watcher;
    }
    void add(Follower* follower);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaletteWatcher() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<QPointer<QObject>> followers_;
};

class Follower : public QObject {
public:
    Follower(QWidget* widget, ThemedStyleSheet::Builder build) : QObject(widget), widget_(widget), build_(std::move(build)) {
        PaletteWatcher::instance().add(this);
        apply();
    }

    void paletteChanged() {
        if (pending_) return;
        // The widgets hear of the new palette after the application does; the sheet is polished
        // again once they have, so that the widget inherits its parent's new palette, not the old.
        pending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            pending_ = false;
            apply();
        }, Qt::QueuedConnection);
    }

private:
    void apply() {
        // Taking the sheet off gives back the palette it was polished with, which is the old
        // theme's; dropping that palette lets the widget inherit the new one before the sheet
        // is polished again.
        widget_->setStyleSheet(QString());
        widget_->setPalette(QPalette());
        widget_->setStyleSheet(build_(QApplication::palette()));
    }

    QWidget* widget_;
    ThemedStyleSheet::Builder build_;
    bool pending_ = false;
};

void PaletteWatcher::add(Follower* follower) { followers_.emplace_back(follower); }

bool PaletteWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        std::erase_if(followers_, [](const QPointer<QObject>& f) { return f.isNull(); });
        for (const QPointer<QObject>& f : followers_) static_cast<Follower*>(f.data())->paletteChanged();
    }
    return false;
}

}  // namespace

void ThemedStyleSheet::set(QWidget* widget, Builder build) {
    for (QObject* child : widget->children())
        if (auto* old = dynamic_cast<Follower*>(child)) delete old;
    new Follower(widget, std::move(build));
}

void ThemedStyleSheet::set(QWidget* widget, const QString& sheet) {
    set(widget, [sheet](const QPalette&) { return sheet; });
}

QString ThemedStyleSheet::rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

}  // namespace kestrova
