#pragma once

#include "network/failure.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariant>

// The failure a signal carried, as a spy recorded it.
inline Failure failureOf(const QVariant& argument)
{
    return qvariant_cast<Failure>(argument);
}

// The failure the spy's signal number `index` carried as its argument
// number `argument`; none when it caught no such signal.
inline Failure failureOf(const QSignalSpy& spy, qsizetype index = 0, qsizetype argument = 0)
{
    if (index < 0 || index >= spy.size() || argument >= spy.at(index).size())
        return Failure();
    return failureOf(spy.at(index).at(argument));
}

// What QCOMPARE shows of a failure: its key and arguments, or the panel's words.
inline char* toString(const Failure& failure)
{
    return QTest::toString(failure.isFailure() ? failure.logText() : QStringLiteral("<none>"));
}
