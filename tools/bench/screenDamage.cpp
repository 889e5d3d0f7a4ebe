/*
 * Measures how long after a chosen moment something sizeable is first drawn on an X display, from
 * raw DAMAGE reports on the root window. start() opens the connection, subscribes and hooks its
 * socket to the Qt event loop; arm() then sets the zero point on the server's clock, and read()
 * compares the timestamps of reports with it. start() must have succeeded before arm() is called,
 * since arm() uses the connection and the hidden window. After arm() returns, results arrive only
 * while the event loop runs.
 */
#include "screenDamage.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace BenchKit {

ScreenDamage::ScreenDamage() = default;

ScreenDamage::~ScreenDamage()
{
    // The notifier watches the connection's descriptor, so it goes before xcb_disconnect closes
    // it.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool ScreenDamage::start(const QString& display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    if (xcb_connection_has_error(m_connection)) {
        std::fprintf(stderr, "screen damage: no connection to the display %s\n", qPrintable(display));
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_damage_id);
    if (!extension || !extension->present) {
        std::fprintf(stderr, "screen damage: the display has no DAMAGE extension\n");
        return false;
    }
    // The server assigns extension event numbers at run time, so the offset is added to the base
    // it reports.
    m_damageEvent = extension->first_event + XCB_DAMAGE_NOTIFY;
    // The server takes no other damage request before the version is agreed.
    free(xcb_damage_query_version_reply(
        m_connection, xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_damage = xcb_generate_id(m_connection);
    xcb_damage_create(m_connection, m_damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // A window of our own, never shown, whose property changes come back
    // stamped with the server's time.
    m_window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only window must have depth 0, which is the value of XCB_COPY_FROM_PARENT.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { read(); });
    return true;
}

void ScreenDamage::arm()
{
    m_armed = false;
    m_firstDrawnMs = -1;
    // The window of a program that just ended may still be on the screen;
    // the root drawn again where it was would count as drawing.
    const QDeadlineTimer deadline(2000);
    // Gives up after two seconds and starts measuring even if a window is still mapped.
    while (windowShown() && !deadline.hasExpired())
        QThread::msleep(5);
    m_armedAt = serverTime();
    m_armed = true;
    // Events read while waiting for the time are queued inside xcb, where
    // the notifier does not see them.
    read();
}

// Checks the root's direct children and stops at the first mapped one. Our own window is among
// them but is never mapped. A failed query counts as nothing shown.
bool ScreenDamage::windowShown()
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
    bool shown = false;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !shown; ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        shown = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        free(attributes);
    }
    free(tree);
    return shown;
}

uint32_t ScreenDamage::serverTime()
{
    // Appending zero bytes leaves the property's value alone but still raises a PropertyNotify.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    // Events ahead of the stamp are dropped, damage reports included: they tell of drawing from
    // before the start. A null event means the connection broke, and the time is then 0.
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
        const bool stamped = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const uint32_t time = stamped ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        free(event);
        if (stamped)
            return time;
    }
    return 0;
}

void ScreenDamage::read()
{
    // Drains the whole queue, since one poll can take several events off the socket and the
    // notifier does not fire for those already inside xcb.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_damageEvent && m_armed && m_firstDrawnMs < 0) {
            const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            // The signed difference survives the 32-bit clock wrapping: armed at 4294967290 and
            // drawn at 10 gives 16 ms, while a report from before arming comes out negative.
            const auto since = int32_t(damage->timestamp - m_armedAt);
            if (since > 0 && damage->area.width >= MinSide && damage->area.height >= MinSide)
                m_firstDrawnMs = since;
        }
        free(event);
    }
}

} // namespace BenchKit
