#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <mutex>

namespace kestrova {

// The object a run posts to, as long as it exists: its owner clears it, under the lock, before
// the object goes, so that a run nobody waits for never posts to an object that is gone. Shared
// between the owner and its runs through a std::shared_ptr.
struct PostTarget {
    explicit PostTarget(QObject* o) : object(o) {}

    // Runs `fn` on the object's thread, later, if the object still exists then. Safe from any
    // thread.
    void post(std::function<void()> fn) {
        std::lock_guard hold(lock);
        if (object) QMetaObject::invokeMethod(object, std::move(fn), Qt::QueuedConnection);
    }
    // Posts nothing from now on; the owner calls it before the object goes.
    void clear() {
        std::lock_guard hold(lock);
        object = nullptr;
    }

    std::mutex lock;
    QObject* object;
};

}  // namespace kestrova
