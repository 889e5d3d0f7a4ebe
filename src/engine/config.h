#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The proxy-core configuration document. buildConfig is meant for other
// units, and OutboundsBuild with configAround for building it over several
// turns; the section builders are here for the tests.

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

// The parsed outbounds, then the selector, "urltest" and "direct", merged by
// tag: the first of a tag keeps its place, the last one its content.
// Without one tag for each outbound, the tags are read from the outbounds.
QJsonArray createOutbounds(const QJsonArray& outbounds, const QList<QString>& tags,
                           const QString& selectorTag);

// createOutbounds a bounded amount of work at a time, for a subscription of
// thousands of nodes: the groups' tag lists and the merge, which grow with
// the nodes, go over as many turns of the event loop as they need.
class OutboundsBuild
{
public:
    OutboundsBuild(const QJsonArray& outbounds, const QList<QString>& tags, const QString& selectorTag);

    // Works until the deadline passes, a step at least; true once the list
    // is whole.
    bool advance(const QDeadlineTimer& deadline);
    // The list, once advance said it is whole.
    QJsonArray take() { return std::move(m_merged); }

private:
    void step();
    // The outbound at a place of the merge (the parsed ones, then the three
    // the document adds) and its tag.
    QJsonValue outboundAt(qsizetype index) const;
    QString tagAt(qsizetype index) const;

    const QJsonArray m_outbounds;
    const QList<QString> m_tags;
    const QString m_selectorTag;
    // A tag for each outbound, as the parsers hand them over; else each
    // outbound's own is read.
    const bool m_parallelTags;
    QJsonArray m_tagArray;
    qsizetype m_next = 0;
    QJsonArray m_merged;
    QHash<QString, qsizetype> m_positions;
    bool m_done = false;
};

// The document around outbounds that createOutbounds made: buildConfig
// without the outbounds' part.
QJsonObject configAround(const QJsonArray& createdOutbounds, const QString& apiAddress,
                         const QString& apiSecret, const QString& selectorTag, bool tun);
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
