#pragma once

#include "apiReply.h"

// Support tickets with their replies, and announcements.
namespace API {

// The tickets page asks for 50 a page; a page of more is cut there.
inline constexpr qsizetype MaxTickets = 100;
// A ticket's conversation shows its newest replies: the older ones of a
// longer one are left out. A hundred at their longest still read and show
// within a frame or two.
inline constexpr qsizetype MaxTicketReplies = 100;
// The announcements page asks for 50; the pop-up list for 10.
inline constexpr qsizetype MaxAnnouncements = 100;

struct TicketFollow
{
    int id = 0;
    int ticket_id = 0;
    // "User" for the user's own replies; anything else counts as staff.
    QString from;
    int type = 0;
    QString content;
    qint64 created_at = 0;

    friend bool operator==(const TicketFollow&, const TicketFollow&) = default;
};

struct Ticket
{
    int id = 0;
    int user_id = 0;
    QString title;
    QString description;
    // As the panel numbers it; the ticket handler names the states.
    int status = 0;
    std::vector<TicketFollow> follow;
    // Replies older than the newest MaxTicketReplies were left out.
    bool olderRepliesLeftOut = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;

    friend bool operator==(const Ticket&, const Ticket&) = default;
};

struct CreateFollowResponse
{
    QString msg;
    TicketFollow data;

    friend bool operator==(const CreateFollowResponse&, const CreateFollowResponse&) = default;
};

struct Announcement
{
    int id = 0;
    QString title;
    QString content;
    bool show = false;
    bool pinned = false;
    bool popup = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;

    friend bool operator==(const Announcement&, const Announcement&) = default;
};

struct AnnouncementListResponse
{
    QString msg;
    int total = 0;
    std::vector<Announcement> announcements;

    friend bool operator==(const AnnouncementListResponse&, const AnnouncementListResponse&) = default;
};

template <>
inline TicketFollow fromJson<TicketFollow>(const QJsonObject& json)
{
    using Json::read;
    TicketFollow reply;
    read(json, "id", reply.id);
    read(json, "ticket_id", reply.ticket_id);
    read(json, "from", reply.from, TextKind::Code);
    read(json, "type", reply.type);
    read(json, "content", reply.content, TextKind::Body);
    read(json, "created_at", reply.created_at);
    return reply;
}

template <>
inline Ticket fromJson<Ticket>(const QJsonObject& json)
{
    using Json::read;
    Ticket ticket;
    read(json, "id", ticket.id);
    read(json, "user_id", ticket.user_id);
    read(json, "title", ticket.title, TextKind::Name);
    read(json, "description", ticket.description, TextKind::Body);
    read(json, "status", ticket.status);
    read(json, "follow", ticket.follow, MaxTicketReplies, Keep::Last);
    ticket.olderRepliesLeftOut = Json::at(json, "follow").toArray().size() > MaxTicketReplies;
    read(json, "created_at", ticket.created_at);
    read(json, "updated_at", ticket.updated_at);
    return ticket;
}

template <>
inline CreateFollowResponse fromJson<CreateFollowResponse>(const QJsonObject& json)
{
    using Json::read;
    CreateFollowResponse response;
    response.msg = msgOf(json);
    read(json, "data", response.data);
    return response;
}

template <>
inline Announcement fromJson<Announcement>(const QJsonObject& json)
{
    using Json::read;
    Announcement announcement;
    read(json, "id", announcement.id);
    read(json, "title", announcement.title, TextKind::Name);
    read(json, "content", announcement.content, TextKind::Rich);
    read(json, "show", announcement.show);
    read(json, "pinned", announcement.pinned);
    read(json, "popup", announcement.popup);
    read(json, "created_at", announcement.created_at);
    read(json, "updated_at", announcement.updated_at);
    return announcement;
}

template <>
inline AnnouncementListResponse fromJson<AnnouncementListResponse>(const QJsonObject& json)
{
    using Json::read;
    AnnouncementListResponse response;
    response.msg = msgOf(json);
    const QJsonObject data = Json::at(json, "data").toObject();
    read(data, "total", response.total);
    read(data, "announcements", response.announcements, MaxAnnouncements);
    return response;
}

} // namespace API
