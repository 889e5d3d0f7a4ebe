#pragma once

#include <QString>

#include <functional>

// The steps of a flow of e-mailed codes (registration, password reset): a
// code sent, the code checked, the flow's own last step. One step waits at a
// time, numbered: going back, starting over or signing out gives a new
// number, so the older step's late answer is dropped and the busy state it
// raised is lowered at once.
class CodeFlow
{
public:
    // The states of both flows; the views keep the same numbers as
    // constants: never renumber.
    enum State {
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Finishing = 5,
        Completed = 6,
        // The last step's answer was lost, and nothing read since tells what
        // came of it.
        Unknown = 7,
    };

    // `busy` raises or lowers the owner's busy state; `changed` tells that
    // the state changed.
    CodeFlow(std::function<void(bool busy)> busy, std::function<void()> changed);

    int state() const { return m_state; }
    // Tells the change, whatever the state was.
    void setState(int state);
    // The code the flow checked, which its last step sends.
    QString code() const { return m_code; }
    void setCode(const QString& code) { m_code = code; }

    // A step goes out: busy, and shown as `during` (told only when that is
    // not the state already). Its number, for its answer.
    int begin(int during);
    // Whether the answer of `step` is the flow's to take: it is still the
    // latest step, and waits. It then no longer waits, and the busy state is
    // lowered, unless the step goes on with another request (`goesOn`).
    bool answer(int step, bool goesOn = false);
    // A step still waiting is dropped: its answer will be ignored, and the
    // busy state lowered. True when one was waiting.
    bool drop();
    // Drops a step still waiting and goes back to the state it started from.
    void stepBack();
    // Drops a step still waiting and starts over: idle, the code forgotten;
    // always told.
    void restart();

private:
    std::function<void(bool)> m_busy;
    std::function<void()> m_changed;
    int m_state = Idle;
    QString m_code;
    int m_step = 0;
    bool m_waiting = false;
    // The state the waiting step started from.
    int m_from = Idle;
};
