#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The proxy-core configuration document. buildConfig is meant for other
// units, and configAround with the group builders for the subscription store,
// which writes a big document's outbounds a piece at a time; the other
// section builders are here for the tests.

// Tags of the outbounds the document adds itself (the selector when connected,
// the URL-test group, the direct route), which no proxy may carry.
inline const QStringList ReservedOutboundTags{QStringLiteral("proxy"), QStringLiteral("urltest"),
                                              QStringLiteral("direct")};

// The whole document for the proxy outbounds and their tags (in selector
// order); the empty object when there are no tags. An empty API address
// leaves out the control API; `tun` picks the TUN or the local proxy inbound.
// Lists of equal length are taken as parallel, as the parsers hand them over:
// the tag at a place is the tag of the outbound there.
QJsonObject buildConfig(const QJsonArray& outbounds, const QList<QString>& tags,
                        const QString& apiAddress, const QString& apiSecret,
                        const QString& selectorTag, bool tun);

// The document buildConfig makes around outbounds already made by
// createOutbounds (or written out like them).
QJsonObject configAround(const QJsonArray& createdOutbounds, const QString& apiAddress,
                         const QString& apiSecret, const QString& selectorTag, bool tun);

// The parsed outbounds, then the selector, "urltest" and "direct", merged by
// tag: the first of a tag keeps its place, the last one its content.
// Without one tag for each outbound, the tags are read from the outbounds.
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
