#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrova {

// Ctrl+Shift+Space from any application: on X11 a key grab on the root window, on other
// desktops the XDG GlobalShortcuts portal where it is offered, otherwise nothing. The listener
// (the native event filter or the portal's signal) is set up once per object; a later
// registerKey() after a refusal only asks for the key again, so one press never arrives twice.
// GUI thread only.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    enum class Backend { none, x11, portal };

    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // The way this desktop offers global keys (chosen from the running Qt platform).
    static Backend detectBackend();
    Backend backend() const { return backend_; }

    // Sets up the listener (first call only) and asks for the key; true once the key is ours.
    // A refusal is silent; calling again retries the request only.
    bool registerKey();
    // True once a request for the key succeeded.
    bool isRegistered() const { return registered_; }

    // A press of the key reported by the desktop at `time` (the server's milliseconds). Emits
    // activated() for a fresh press only: while the key is held its auto-repeat is ignored, also
    // where repeats arrive as a release and a press with the same time.
    void notePress(uint32_t time);
    // A release of the key at `time`.
    void noteRelease(uint32_t time);

signals:
    // The key was pressed (once per press).
    void activated();

private slots:
    void portalResponse(uint response, const QVariantMap& results);
    void portalActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void portalDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

protected:
    // Sets up the listener for the key's events; false when there is none to set up.
    virtual bool installListener();
    // Asks for the key; false when refused.
    virtual bool requestKey();

private:
    struct X11;
    struct Portal;
    Backend backend_;
    bool listenerInstalled_ = false;
    bool registered_ = false;
    bool held_ = false;
    std::optional<uint32_t> lastRelease_;
    std::unique_ptr<X11> x11_;
    std::unique_ptr<Portal> portal_;
};

}  // namespace kestrova
