#pragma once

// When a program's first frame reaches the screen: the X server's damage
// reports for the root window of a display, which cover every window drawn
// there while no compositor redirects them (as on Xvfb). Times come from the
// X server's own clock, so the bench's own delays in reading them do not
// count.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace BenchKit {

class ScreenDamage : public QObject
{
public:
    ScreenDamage();
    ~ScreenDamage() override;

    // Connects to the display and asks for its damage reports; false, with a
    // line on stderr, when the display or its DAMAGE extension is missing.
    bool start(const QString& display);

    // Takes the X server's time as the start and forgets earlier drawing:
    // call right before the program starts.
    void arm();

    // Milliseconds from arm() until drawing of at least minSide by minSide
    // pixels first reached the screen; -1 while none has.
    qint64 firstDrawnMs() const { return m_firstDrawnMs; }

    static constexpr int MinSide = 64;

private:
    void read();
    bool windowShown();
    uint32_t serverTime();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_damage = 0;
    uint8_t m_damageEvent = 0;
    uint32_t m_armedAt = 0;
    bool m_armed = false;
    qint64 m_firstDrawnMs = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace BenchKit
