#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The proxy-core configuration document. Only buildConfig is meant for other
// units; the section builders are here for the tests.

// The whole document for the proxy outbounds and their tags (in selector
// order); the empty object when there are no tags. An empty API address
// leaves out the control API; `tun` picks the TUN or the local proxy inbound.
QJsonObject buildConfig(const QJsonArray& outbounds, const QList<QString>& tags,
                        const QString& apiAddress, const QString& apiSecret,
                        const QString& selectorTag, bool tun);

// The parsed outbounds, then the selector, "urltest" and "direct", merged by
// tag: the first of a tag keeps its place, the last one its content.
QJsonArray createOutbounds(const QJsonArray& outbounds, const QList<QString>& tags,
                           const QString& selectorTag);
QJsonObject createSelector(const QList<QString>& tags, const QString& selectorTag);
QJsonObject createUrlTest(const QList<QString>& tags, const QString& tag);
QJsonObject createDirect();
QJsonObject createLog();
QJsonObject createExperimental(const QString& apiAddress, const QString& apiSecret);
QJsonObject createDNS();
QJsonObject createRoute(const QString& selectorTag);
QJsonArray createInbounds(bool tun);
QJsonObject createTun();
QJsonObject createMixedProxy();
