#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QGuiApplication>
#include <QUuid>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>

namespace kestrova {

namespace {

constexpr xcb_keysym_t kSpaceKeysym = 0x0020;
constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// NumLock (Mod2) and CapsLock change the state a key arrives with, so the key is grabbed with
// each of them on and off.
constexpr std::array<uint16_t, 4> kLockVariants = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace

// The root-window grab and the filter that picks its key events out of Qt's xcb stream.
struct GlobalHotKey::X11 : QAbstractNativeEventFilter {
    GlobalHotKey* owner = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t keycode = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || keycode == 0) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The grab reports to the root window only (owner events off), so a press typed into one
        // of our own windows stays an ordinary key there.
        if (key->event != root || key->detail != keycode) return false;
        if (kind == XCB_KEY_PRESS) {
            if ((key->state & kModifiers) != kModifiers) return false;
            owner->notePress(key->time);
        } else {
            // The modifiers may already be up when the key is released.
            owner->noteRelease(key->time);
        }
        return true;
    }

    bool grab() {
        if (keycode == 0) return false;
        std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
        for (size_t i = 0; i < kLockVariants.size(); ++i)
            cookies[i] = xcb_grab_key_checked(connection, 0, root, kModifiers | kLockVariants[i], keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool ok = true;
        for (const auto& cookie : cookies)
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                ok = false;
                std::free(error);
            }
        if (!ok) {
            // Another client holds the key: give back whatever part of it was granted.
            for (uint16_t variant : kLockVariants) xcb_ungrab_key(connection, keycode, root, kModifiers | variant);
            xcb_flush(connection);
        }
        return ok;
    }
};

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kShortcutId = QStringLiteral("toggle-search");

// One shortcut as the portal takes it: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& shortcut) {
    arg.beginStructure();
    arg << shortcut.id << shortcut.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& shortcut) {
    arg.beginStructure();
    arg >> shortcut.id >> shortcut.properties;
    arg.endStructure();
    return arg;
}

QString newToken() {
    return QStringLiteral("kestrova_") + QUuid::createUuid().toString(QUuid::Id128);
}

}  // namespace

}  // namespace kestrova

Q_DECLARE_METATYPE(kestrova::PortalShortcut)

namespace kestrova {

// The XDG desktop portal's global shortcuts: a session is created, and once the portal answers
// with its handle the key is bound in it; presses arrive as the portal's Activated signal.
struct GlobalHotKey::Portal {
    QString session;
    QString pendingRequest;
};

GlobalHotKey::GlobalHotKey(QObject* parent) : QObject(parent), backend_(detectBackend()) {}

GlobalHotKey::~GlobalHotKey() {
    if (x11_ && listenerInstalled_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(x11_.get());
}

GlobalHotKey::Backend GlobalHotKey::detectBackend() {
    if (!qGuiApp) return Backend::none;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return Backend::x11;
    if (platform.startsWith(QLatin1String("wayland"))) return Backend::portal;
    return Backend::none;
}

bool GlobalHotKey::registerKey() {
    if (registered_) return true;
    if (!listenerInstalled_) {
        listenerInstalled_ = installListener();
        if (!listenerInstalled_) return false;
    }
    registered_ = requestKey();
    return registered_;
}

void GlobalHotKey::notePress(uint32_t time) {
    if (held_) return;
    held_ = true;
    // Without detectable auto-repeat the server sends a release and a press with one time.
    if (lastRelease_ && *lastRelease_ == time) return;
    emit activated();
}

void GlobalHotKey::noteRelease(uint32_t time) {
    held_ = false;
    lastRelease_ = time;
}

bool GlobalHotKey::installListener() {
    if (backend_ == Backend::portal) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortalService)) return false;
        // The desktop must offer the interface itself, not only the portal service.
        QDBusMessage probe = QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                            QStringLiteral("Get"));
        probe << kShortcutsInterface << QStringLiteral("version");
        if (bus.call(probe, QDBus::Block, 3000).type() != QDBusMessage::ReplyMessage) return false;
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        const bool activated = bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                                           SLOT(portalActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        const bool deactivated = bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Deactivated"), this,
                                             SLOT(portalDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        if (!activated || !deactivated) return false;
        portal_ = std::make_unique<Portal>();
        return true;
    }
    if (backend_ != Backend::x11) return false;
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) return false;
    auto x11 = std::make_unique<X11>();
    x11->owner = this;
    x11->connection = native->connection();
    const xcb_setup_t* setup = xcb_get_setup(x11->connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.data) return false;
    x11->root = screens.data->root;
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x11->connection)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, kSpaceKeysym)) {
            x11->keycode = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    if (x11->keycode == 0) return false;
    x11_ = std::move(x11);
    QCoreApplication::instance()->installNativeEventFilter(x11_.get());
    return true;
}

bool GlobalHotKey::requestKey() {
    if (x11_) return x11_->grab();
    if (!portal_) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The answer comes on a request object whose path follows from our name and a token, so the
    // answer is listened for before the request is made.
    const QString token = newToken();
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    if (!portal_->pendingRequest.isEmpty())
        bus.disconnect(kPortalService, portal_->pendingRequest, kRequestInterface, QStringLiteral("Response"), this,
                       SLOT(portalResponse(uint, QVariantMap)));
    bus.connect(kPortalService, request, kRequestInterface, QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    portal_->pendingRequest = request;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newToken()}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void GlobalHotKey::portalResponse(uint response, const QVariantMap& results) {
    if (!portal_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kPortalService, portal_->pendingRequest, kRequestInterface, QStringLiteral("Response"), this,
                   SLOT(portalResponse(uint, QVariantMap)));
    portal_->pendingRequest.clear();
    if (response != 0) {
        // Refused (or the dialog was dismissed): a later registerKey() asks again.
        registered_ = false;
        return;
    }
    if (portal_->session.isEmpty()) {
        // The session exists: bind the key in it. Its own answer needs no reply from us.
        portal_->session = results.value(QStringLiteral("session_handle")).toString();
        if (portal_->session.isEmpty()) {
            registered_ = false;
            return;
        }
        const QList<PortalShortcut> shortcuts{
            {kShortcutId, {{QStringLiteral("description"), tr("Search everywhere")},
                           {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+SHIFT+space")}}}};
        const QString token = newToken();
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        portal_->pendingRequest = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        bus.connect(kPortalService, portal_->pendingRequest, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(portalResponse(uint, QVariantMap)));
        QDBusMessage bind = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("BindShortcuts"));
        bind << QVariant::fromValue(QDBusObjectPath(portal_->session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token}};
        bus.asyncCall(bind);
    }
}

void GlobalHotKey::portalActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap&) {
    if (!portal_ || session.path() != portal_->session || id != kShortcutId) return;
    notePress(uint32_t(timestamp));
}

void GlobalHotKey::portalDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap&) {
    if (!portal_ || session.path() != portal_->session || id != kShortcutId) return;
    noteRelease(uint32_t(timestamp));
}

}  // namespace kestrova
