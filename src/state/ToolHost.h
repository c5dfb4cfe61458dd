#pragma once

#include "core/scan/ScanTree.h"
#include "platform/SettingsStore.h"
#include "platform/Trash.h"
#include "state/NodeRef.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

// What a tool subsystem's state may use of the application state: the current tree and its
// changes, staging and the banner. AppState is the one implementation; keeping the subsystems to
// this much keeps each of them readable on its own.
class ToolHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The root of the finished scan; null without one.
    virtual FileNode* rootNode() const = 0;
    // The tree the root belongs to; runs that keep nodes hold on to it.
    virtual const std::shared_ptr<ScanTree>& scanTree() const = 0;
    // The staged items in staging order.
    virtual const std::vector<NodeRef>& stagedNodes() const = 0;
    // Sets the staged mark of each node and appends them to the staging list in one change.
    virtual void stageNodes(const std::vector<NodeRef>& nodes) = 0;
    // Clears the staged mark of each node and removes them from the staging list in one change.
    virtual void unstageNodes(const std::vector<FileNode*>& nodes) = 0;
    // Stages a node of any tree (a staged quick win's own one-node tree), or unstages it when it
    // is staged; an item that may never be trashed is refused with a banner.
    virtual void toggleStaged(const NodeRef& node) = 0;
    // Stages an item a tool found outside the scan (a node of its own tree, its folder resolved
    // when found), judged against the home places read with the tool's run, so that staging
    // makes no file-system call; refused with a banner as toggleStaged() refuses.
    virtual void stageFoundItem(const NodeRef& node, const Trash::HomePlaces& home) = 0;
    // Scans the current root again; nothing without a root.
    virtual void rescan() = 0;
    // The bloat categories the user has hidden.
    virtual std::set<std::string, std::less<>> disabledBloat() const = 0;
    // Shows a banner that replaces the current one.
    virtual void flash(const QString& message) = 0;
    // The same for something that went wrong: the banner says so by its look, not a success mark.
    virtual void flashFailure(const QString& message) { flash(message); }
    // The pool the state's background runs share.
    virtual QThreadPool& pool() = 0;
    // The stored settings, read once at creation; a subsystem reads its own keys here.
    virtual SettingsStore& settings() = 0;
    // Stores a setting at once and has it written; a banner says when the settings file cannot
    // be written.
    virtual void persist(const QString& key, const QVariant& value) = 0;

signals:
    // A scan starts: the previous tree, and everything that points into it, is dropped.
    void scanStarted();
    // A scan finished; `root` is the new root.
    void scanSucceeded(FileNode* root);
    // The state is going away: stop every run, their results are no longer wanted.
    void shuttingDown();
};

}  // namespace kestrova
