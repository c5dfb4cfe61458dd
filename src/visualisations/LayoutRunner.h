#pragma once

#include "core/scan/ScanTree.h"
#include "platform/FreedMemory.h"
#include "platform/Processors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace kestrova {

// Runs a view's layout off the GUI thread, keyed by everything the layout depends on. A request
// for a new key supersedes the running one: a superseded run's result is dropped, so only the
// current key's result is ever applied, and the busy flag stays up until that result arrives.
// Every run holds the scanned tree, so a new scan never frees nodes a layout still walks. Work
// that takes a `const std::atomic<bool>&` is handed its run's stop flag, raised as soon as the
// run is superseded, so a long layout can give up early.
template <typename Result>
class LayoutRunner {
public:
    explicit LayoutRunner(QObject* context) : context_(context), state_(std::make_shared<Shared>()) {}

    // Starts `work` for `key` unless that key is already current (computed or computing).
    // `apply` receives the result on the GUI thread; `busy` is told when computing starts and ends.
    template <typename Work>
    void request(const QString& key, std::shared_ptr<ScanTree> tree, Work work,
                 std::function<void(Result&&)> apply, std::function<void(bool)> busy = {}) {
        if (state_->hasKey && state_->key == key) return;
        state_->key = key;
        state_->hasKey = true;
        const uint64_t id = ++state_->generation;
        raiseStop();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        state_->stop = stop;
        state_->computing = true;
        if (busy) busy(true);
        QPointer<QObject> context(context_);
        auto shared = state_;
        pool().start([=, tree = std::move(tree)]() mutable {
            std::shared_ptr<Result> result;
            if constexpr (std::is_invocable_v<Work&, const std::atomic<bool>&>) result = std::make_shared<Result>(work(*stop));
            else result = std::make_shared<Result>(work());
            // Posted through the application object, which outlives every view: the view itself
            // may be gone by now, and the QPointer says so on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [=]() mutable {
                    if (!context || shared->generation != id) return;  // superseded: dropped
                    shared->computing = false;
                    apply(std::move(*result));
                    if (busy) busy(false);
                    // A layout of millions of nodes leaves its working buffers freed in the
                    // pool thread's arena.
                    FreedMemory::returnSoon();
                },
                Qt::QueuedConnection);
            tree.reset();  // the tree may be freed here, off the GUI thread, once nothing else holds it
        });
    }

    // Forgets the current key: the next request runs even for the same key, and a running
    // run's result is dropped.
    void invalidate() {
        ++state_->generation;
        raiseStop();
        state_->hasKey = false;
        state_->computing = false;
    }

    // True while the current key's work runs.
    bool isComputing() const { return state_->computing; }
    // True when `key` is current and its result has been applied.
    bool holds(const QString& key) const { return state_->hasKey && !state_->computing && state_->key == key; }
    // The current key.
    const QString& key() const { return state_->key; }

    // The pool layouts run on (shared by every view).
    static QThreadPool& pool() {
        static QThreadPool* p = [] {
            auto* pool = new QThreadPool();
            pool->setMaxThreadCount(std::max(2, Processors::usable()));
            // Layouts draw text, which needs the application's fonts: let running ones finish
            // before the application object takes them down.
            qAddPostRoutine(&LayoutRunner::drainPool);
            return pool;
        }();
        return *p;
    }

private:
    void raiseStop() {
        if (state_->stop) state_->stop->store(true, std::memory_order_relaxed);
        state_->stop.reset();
    }

    static void drainPool() {
        pool().clear();
        pool().waitForDone();
    }

public:

private:
    struct Shared {
        QString key;
        bool hasKey = false;
        bool computing = false;
        uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> stop;  // the running run's flag
    };
    QObject* context_;
    std::shared_ptr<Shared> state_;
};

}  // namespace kestrova
