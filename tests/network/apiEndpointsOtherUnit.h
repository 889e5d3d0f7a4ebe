/*
 * Lets a test compare endpoint addresses as another translation unit sees them.
 */
#pragma once

#include <QList>
#include <QString>

QList<const QString*> endpointsSeenByOtherUnit();
