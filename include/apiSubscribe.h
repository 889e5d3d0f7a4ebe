/*
 * Turns the panel's JSON for a purchased subscription into plain value types that compare by
 * content. The item's reader fills its scalar fields, then the nested plan brief, then the node
 * list, whose entries have a reader of their own. That reader stands first because a template
 * specialization must be declared before any use that would instantiate it. Each text is read with
 * a kind that decides how it is bounded.
 */
#pragma once

#include "apiReply.h"

// The user's purchased subscriptions, each with a brief of its plan and the
// nodes the panel lists for it.
namespace API {

struct SubscribeBrief
{
    int id = 0;
    QString name;
    QString description;

    friend bool operator==(const SubscribeBrief&, const SubscribeBrief&) = default;
};

struct SubscribeNodeInfo
{
    int id = 0;
    QString name;
    QString uuid;
    QString protocol;
    int port = 0;
    QString address;
    QStringList tags;
    QString country;
    QString city;
    qint64 created_at = 0;

    friend bool operator==(const SubscribeNodeInfo&, const SubscribeNodeInfo&) = default;
};

struct UserSubscribeItem
{
    int id = 0;
    int user_id = 0;
    int order_id = 0;
    int subscribe_id = 0;
    SubscribeBrief subscribe;
    qint64 start_time = 0;
    // Below 1: no expiry; above 99999999999: milliseconds, else seconds.
    qint64 expire_time = 0;
    qint64 finished_at = 0;
    qint64 reset_time = 0;
    qint64 traffic = 0;
    qint64 download = 0;
    qint64 upload = 0;
    QString token;
    int status = 0;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    bool is_try_out = false;
    std::vector<SubscribeNodeInfo> nodes;

    // Compares member by member, nodes in order, so a new field joins in by itself; its type, like
    // the brief and the nodes, needs an == too.
    friend bool operator==(const UserSubscribeItem&, const UserSubscribeItem&) = default;
};

template <>
inline SubscribeNodeInfo fromJson<SubscribeNodeInfo>(const QJsonObject& json)
{
    using Json::read;
    SubscribeNodeInfo node;
    read(json, "id", node.id);
    // A name of 201 plain letters arrives as 199 and the cut mark.
    read(json, "name", node.name, TextKind::Name);
    read(json, "uuid", node.uuid, TextKind::Code);
    read(json, "protocol", node.protocol, TextKind::Code);
    read(json, "port", node.port);
    // Read as a code, since a shortened address would point elsewhere: past 8192 characters it
    // comes back empty.
    read(json, "address", node.address, TextKind::Code);
    read(json, "tags", node.tags, TextKind::Name);
    read(json, "country", node.country, TextKind::Name);
    read(json, "city", node.city, TextKind::Name);
    read(json, "created_at", node.created_at);
    return node;
}

template <>
inline UserSubscribeItem fromJson<UserSubscribeItem>(const QJsonObject& json)
{
    using Json::read;
    UserSubscribeItem item;
    read(json, "id", item.id);
    read(json, "user_id", item.user_id);
    read(json, "order_id", item.order_id);
    read(json, "subscribe_id", item.subscribe_id);
    // The brief has no reader of its own: it is filled here.
    const QJsonObject brief = Json::at(json, "subscribe").toObject();
    // A "subscribe" value that is not an object has become an empty one by now, so these lookups
    // still run.
    read(brief, "id", item.subscribe.id);
    read(brief, "name", item.subscribe.name, TextKind::Name);
    // May differ from the panel's text: 40 letters without a space become 41 characters, a
    // zero-width space going in before the 33rd.
    read(brief, "description", item.subscribe.description, TextKind::Body);
    read(json, "start_time", item.start_time);
    // The unit is not settled here: 1700000000 means seconds and 1700000000000 milliseconds, so
    // code using the value must tell them apart.
    read(json, "expire_time", item.expire_time);
    read(json, "finished_at", item.finished_at);
    read(json, "reset_time", item.reset_time);
    read(json, "traffic", item.traffic);
    read(json, "download", item.download);
    read(json, "upload", item.upload);
    read(json, "token", item.token, TextKind::Code);
    read(json, "status", item.status);
    read(json, "created_at", item.created_at);
    read(json, "updated_at", item.updated_at);
    read(json, "is_try_out", item.is_try_out);
    read(json, "nodes", item.nodes);
    return item;
}

} // namespace API
