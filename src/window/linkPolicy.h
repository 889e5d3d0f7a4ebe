/*
 * Passes questions about links on to LinkRule and keeps no state. The static functions serve C++
 * callers without an object; the invokable ones wrap them for QML.
 */
#pragma once

#include "network/linkRule.h"

#include <QObject>
#include <QString>
#include <QUrl>

// The link rule (LinkRule) as the window asks it. Published to QML as
// "links".
class LinkPolicy : public QObject
{
    Q_OBJECT
public:
    explicit LinkPolicy(QObject* parent = nullptr);
    ~LinkPolicy() override;

    static QUrl openable(const QString& link, bool mailAllowed) { return LinkRule::openable(link, mailAllowed); }
    static bool readable(const QString& link) { return LinkRule::readable(link); }
    static bool misleading(const QString& link, bool mailAllowed) { return LinkRule::misleading(link, mailAllowed); }

    // Fixes mailAllowed to false, and webPageOrMail() to true, so QML chooses by name;
    // isMisleading() leaves the choice to its caller.
    Q_INVOKABLE QUrl webPage(const QString& link) const { return openable(link, false); }
    Q_INVOKABLE QUrl webPageOrMail(const QString& link) const { return openable(link, true); }
    Q_INVOKABLE bool isReadable(const QString& link) const { return readable(link); }
    Q_INVOKABLE bool isMisleading(const QString& link, bool mailAllowed) const
    {
        return misleading(link, mailAllowed);
    }
};
