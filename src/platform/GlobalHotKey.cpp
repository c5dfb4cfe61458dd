#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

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

// The XDG desktop portal's global shortcuts are asked for through D-Bus; this build answers
// with no key there (see requestKey).
struct GlobalHotKey::Portal {};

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
    return false;
}

}  // namespace kestrova
