#pragma once

// Counts the calls posted to background runs' owners on the window's thread while it lives:
// what a run's threads hand to the window through its event queue.

#include "state/ReadingRun.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace kestrova::test {

class RunPosts : public QObject {
public:
    RunPosts() { QCoreApplication::instance()->installEventFilter(this); }
    ~RunPosts() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && qobject_cast<ReadingRun*>(receiver)) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

}  // namespace kestrova::test
