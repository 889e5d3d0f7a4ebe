#pragma once

#include "engine/subscription.h"

#include <QByteArray>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QUrl>

#include <optional>

namespace StoreKit {

// Stores a downloaded subscription body by the program's own road, a slice
// per turn of the event loop, and waits for its end: whether it was stored.
inline bool storeBody(const QUrl& url, const QByteArray& body)
{
    QObject caller;
    std::optional<bool> stored;
    SubscriptionHandler::getInstance()->addSubContentInTurns(url, body, &caller,
                                                             [&stored](bool result) { stored = result; });
    const bool heard = QTest::qWaitFor([&stored] { return stored.has_value(); }, 60000);
    SubscriptionHandler::getInstance()->dropImports(&caller);
    return heard && *stored;
}

// The row id the store gives a name.
inline QString idOf(const QString& name)
{
    return QString::number(quint32(qHash(name, 0)));
}

// A row written straight into the table (over one of the same id), as an
// earlier version may have left it; the store reads it at its next load.
inline bool insertRow(const QString& id, const QString& name, const QString& content)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO subscriptions (id, name, content) VALUES (?, ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(content);
    return query.exec();
}

} // namespace StoreKit
