/*
 * Tells whether translucent windows are blended. On xcb it asks the X server whether anyone owns
 * the "_NET_WM_CM_S<screen>" selection; on any other platform it answers yes. Each call makes
 * blocking round trips to the server.
 */
#include "ui/common/WindowCompositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ui {

namespace {

// xcb replies are allocated with malloc and must be released with free. This deleter frees them on
// every return path.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// A compositing manager announces itself by owning its selection.
bool compositorOwnsSelection(xcb_connection_t* connection)
{
    const QByteArray name = compositorSelectionName();
    // The argument 1 asks the server only to look the atom up, not to create it. A failed request
    // gives a null reply, which counts as no compositor.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr));
    // An atom nobody ever made has no owner.
    if (!atom || atom->atom == XCB_NONE) return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

} // namespace

bool translucentWindowsComposited()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // A missing X11 native interface or connection counts as not composited.
    return connection && compositorOwnsSelection(connection);
}

QByteArray compositorSelectionName()
{
    char* host = nullptr;
    int display = 0;
    int screenNumber = 0;
    // With nullptr, xcb_parse_display reads DISPLAY and allocates host, which must be freed. On
    // failure the screen falls back to 0. For example, ":0.1" gives "_NET_WM_CM_S1".
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber)) {
        std::free(host);
    } else {
        screenNumber = 0;
    }
    return QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screenNumber);
}

} // namespace ui
