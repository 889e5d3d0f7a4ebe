/*
 * Finds a top-level window over its own X connection, then queries it or asks it to close. find()
 * polls lookUp() and keeps the result in m_window, which exists(), isMapped() and requestClose()
 * use, so it has to succeed before them. Replies are waited for one by one, and each is released
 * with free().
 */
#include "appX11Window.h"

#include <QByteArray>
#include <QTest>

#include <cstdlib>
#include <cstring>

AppX11Window::AppX11Window(qint64 processId)
    : m_connection(xcb_connect(nullptr, nullptr)), m_processId(processId)
{
}

AppX11Window::~AppX11Window()
{
    xcb_disconnect(m_connection);
}

bool AppX11Window::find(int timeoutMs)
{
    // xcb_connect() reports failure through this error state, not a null pointer. lookUp() reads
    // the connection's setup data, which a failed connection does not have.
    if (xcb_connection_has_error(m_connection))
        return false;
    return QTest::qWaitFor([this] { return (m_window = lookUp()) != 0; }, timeoutMs);
}

bool AppX11Window::exists()
{
    // The server answers a destroyed window's id with an error, which gives a null reply; an
    // unmapped window still has attributes and counts as existing.
    auto* reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
    free(reply);
    return reply != nullptr;
}

bool AppX11Window::isMapped()
{
    auto* reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return mapped;
}

void AppX11Window::requestClose()
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = m_window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    xcb_send_event(m_connection, false, m_window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer.
    xcb_flush(m_connection);
}

xcb_atom_t AppX11Window::atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, false, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

qint64 AppX11Window::processOf(xcb_window_t window)
{
    auto* reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, false, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    // The length is in bytes: one 32-bit value gives 4, a missing property 0, and then the result
    // is 0.
    const qint64 pid = reply && xcb_get_property_value_length(reply) == 4
        ? *static_cast<const quint32*>(xcb_get_property_value(reply))
        : 0;
    free(reply);
    return pid;
}

xcb_window_t AppX11Window::lookUp()
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
    xcb_window_t found = 0;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
        // The limit of 256 counts 32-bit units, so up to 1024 bytes of the title are read.
        auto* name = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, false, children[i], XCB_ATOM_WM_NAME,
                             XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[i]),
                                                nullptr);
        const QByteArray title = name ? QByteArray(static_cast<const char*>(xcb_get_property_value(name)),
                                                   xcb_get_property_value_length(name))
                                      : QByteArray();
        // A height of 499 is passed over, 500 is accepted. The process id comes last, as it costs
        // further round trips to the server.
        if (title == "Nuvrel VPN" && geometry && geometry->height >= 500
            && (m_processId == 0 || processOf(children[i]) == m_processId))
            found = children[i];
        free(name);
        free(geometry);
    }
    free(tree);
    return found;
}
