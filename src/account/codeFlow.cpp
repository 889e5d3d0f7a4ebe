/*
 * Numbers the steps of a flow so that answer() accepts only the latest one still waiting; begin(),
 * answer() and drop() raise and lower the owner's busy state around it.
 */
#include "codeFlow.h"

#include <utility>

CodeFlow::CodeFlow(std::function<void(bool)> busy, std::function<void()> changed)
    : m_busy(std::move(busy)),
      m_changed(std::move(changed))
{
}

void CodeFlow::setState(int state)
{
    m_state = state;
    m_changed();
}

int CodeFlow::begin(int during)
{
    // Saved before setState() overwrites it, because stepBack() returns to this state.
    m_from = m_state;
    m_waiting = true;
    m_busy(true);
    if (during != m_state)
        setState(during);
    return ++m_step;
}

bool CodeFlow::answer(int step, bool goesOn)
{
    if (step != m_step || !m_waiting)
        return false;
    if (!goesOn) {
        m_waiting = false;
        m_busy(false);
    }
    return true;
}

bool CodeFlow::drop()
{
    // Counts up even when nothing waits: with step 3 dropped, the next begin() returns 5.
    ++m_step;
    if (!m_waiting)
        return false;
    m_waiting = false;
    m_busy(false);
    return true;
}

void CodeFlow::stepBack()
{
    if (drop() && m_state != m_from)
        setState(m_from);
}

void CodeFlow::restart()
{
    drop();
    m_code.clear();
    setState(Idle);
}
