#pragma once

#include <QTest>
#include <QtGlobal>

// Slower builds (the sanitizer build) give their tests more time: CTest's
// time-outs and every bound inside the tests grow by the same factor,
// NUVREL_TEST_TIME_FACTOR (1 when unset). Bounds are upper guards: a test
// that passes goes on as soon as what it waits for has happened.
inline int testTimeFactor()
{
    static const int factor = qMax(1, qEnvironmentVariableIntValue("NUVREL_TEST_TIME_FACTOR"));
    return factor;
}

inline int scaledMs(int ms)
{
    return ms * testTimeFactor();
}

// QTRY_* (5 s by default, or the time given) with the bound scaled; the
// step between checks stays as Qt picks it.
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                  \
    const int qt_test_step = timeout < 350 ? timeout / 7 + 1 : 50;                \
    const int qt_test_timeoutValue = scaledMs(timeout);                           \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) }                  \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
