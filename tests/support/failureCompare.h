#pragma once

#include "network/failure.h"

#include <QTest>

// A failure in a test's message: its key and arguments, or the panel's words.
inline char* toString(const Failure& failure)
{
    return QTest::toString(failure.logText());
}

// The failure a signal carried, as a spy recorded it.
inline Failure failureOf(const QVariant& argument)
{
    return argument.value<Failure>();
}
