#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

// The app's main window as the X server sees it: a top-level window with the
// app's title and size, of one process when a process id is given. Closed
// the way a window manager closes it (WM_DELETE_WINDOW).
class AppX11Window
{
public:
    explicit AppX11Window(qint64 processId = 0);
    ~AppX11Window();
    AppX11Window(const AppX11Window&) = delete;
    AppX11Window& operator=(const AppX11Window&) = delete;

    // Waits for the window; false without one (or without a display).
    bool find(int timeoutMs = 20000);
    bool exists();
    bool isMapped();
    void requestClose();

private:
    xcb_atom_t atom(const char* name);
    xcb_window_t lookUp();
    qint64 processOf(xcb_window_t window);

    xcb_connection_t* m_connection;
    qint64 m_processId;
    xcb_window_t m_window = 0;
};
