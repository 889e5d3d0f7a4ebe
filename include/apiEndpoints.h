#pragma once

#include "appConstants.h"

#include <QString>
#include <QUrl>

#include <utility>

// Every panel URL the client knows; callers add a query where they need one
// and never assemble a path themselves. Built once during static
// initialisation, BaseURL first (it precedes the others in this header).
namespace ApiEndpoints {

inline const QString BaseURL = App::panelBaseUrl();

// The most bytes of a reply each endpoint is taken in: a reply past it fails
// before any of it is read (NetworkRequest::maxBodySize). Sized from what the
// records keep (apiReply.h, apiText.h), written out at their longest (three
// bytes a character), and then some: a real panel's reply is far below. A
// panel that sends a list whole, ignoring the page size it was asked for,
// is refused instead of read.
inline constexpr qint64 KiB = 1024;
inline constexpr qint64 MiB = 1024 * KiB;
// An answer of a few fields: a token, a code's outcome, an order number, a
// change taken.
inline constexpr qint64 ShortReplyBytes = 256 * KiB;
// One record with its nested ones: the user with devices and sign-in
// methods, the site's configuration with its custom HTML, one order with
// its plan.
inline constexpr qint64 RecordReplyBytes = 1 * MiB;
// A page of a list at the most entries its record keeps (100 tickets,
// plans or announcements; a ticket's newest 100 replies), each at its text
// caps: 100 messages of 8,192 characters are 2.4 MB, 100 announcement bodies
// at the 32 KiB past which they show as plain text about 3.3 MB.
inline constexpr qint64 ListReplyBytes = 4 * MiB;
// Any other reply: the request layer's own cap, for a subscription's
// content (10,000 nodes are about 2 MB).
inline constexpr qint64 DefaultReplyBytes = 32 * MiB;

namespace Auth {
inline const QString Login = BaseURL + QStringLiteral("/v1/auth/login");
inline const QString Register = BaseURL + QStringLiteral("/v1/auth/register");
inline const QString ResetPassword = BaseURL + QStringLiteral("/v1/auth/reset");
inline const QString Check = BaseURL + QStringLiteral("/v1/auth/check");
inline const QString Config = BaseURL + QStringLiteral("/v1/auth/config");
} // namespace Auth

namespace Common {
inline const QString SiteConfig = BaseURL + QStringLiteral("/v1/common/site/config");
inline const QString SendCode = BaseURL + QStringLiteral("/v1/common/send_code");
inline const QString CheckCode = BaseURL + QStringLiteral("/v1/common/check_verification_code");
inline const QString Heartbeat = BaseURL + QStringLiteral("/v1/common/heartbeat");
} // namespace Common

namespace User {
inline const QString Info = BaseURL + QStringLiteral("/v1/public/user/info");
inline const QString Subscribe = BaseURL + QStringLiteral("/v1/public/user/subscribe");
} // namespace User

namespace Portal {
inline const QString Subscribe = BaseURL + QStringLiteral("/v1/public/portal/subscribe");
inline const QString PaymentMethod = BaseURL + QStringLiteral("/v1/public/portal/payment-method");
inline const QString Purchase = BaseURL + QStringLiteral("/v1/public/portal/purchase");
inline const QString PrePurchase = BaseURL + QStringLiteral("/v1/public/portal/pre");
inline const QString OrderCheckout = BaseURL + QStringLiteral("/v1/public/portal/order/checkout");
inline const QString OrderStatus = BaseURL + QStringLiteral("/v1/public/portal/order/status");
} // namespace Portal

namespace Order {
inline const QString Pre = BaseURL + QStringLiteral("/v1/public/order/pre");
inline const QString Purchase = BaseURL + QStringLiteral("/v1/public/order/purchase");
inline const QString Renewal = BaseURL + QStringLiteral("/v1/public/order/renewal");
inline const QString List = BaseURL + QStringLiteral("/v1/public/order/list");
inline const QString Detail = BaseURL + QStringLiteral("/v1/public/order/detail");
inline const QString Close = BaseURL + QStringLiteral("/v1/public/order/close");
} // namespace Order

namespace Subscribe {
inline const QString List = BaseURL + QStringLiteral("/v1/public/subscribe/list");
inline const QString NodeList = BaseURL + QStringLiteral("/v1/public/subscribe/node/list");
inline const QString ClaimFree = BaseURL + QStringLiteral("/v1/public/subscribe/claim_free");
// The one path outside "/v1": the subscription content, with "token" added
// as its query.
inline const QString Config = BaseURL + QStringLiteral("/api/subscribe");
} // namespace Subscribe

namespace Announcement {
inline const QString List = BaseURL + QStringLiteral("/v1/public/announcement/list");
} // namespace Announcement

namespace Ticket {
// One URL for both, told apart by the verb (POST creates, PUT updates).
inline const QString Create = BaseURL + QStringLiteral("/v1/public/ticket/");
inline const QString Update = BaseURL + QStringLiteral("/v1/public/ticket/");
inline const QString List = BaseURL + QStringLiteral("/v1/public/ticket/list");
inline const QString Detail = BaseURL + QStringLiteral("/v1/public/ticket/detail");
inline const QString Follow = BaseURL + QStringLiteral("/v1/public/ticket/follow");
} // namespace Ticket

// The reply cap of the panel's endpoint a URL calls (its path, whatever its
// query): one of the above. The request layer applies it to every call; a URL
// of another host, or of no endpoint, gets DefaultReplyBytes.
inline qint64 maxReplyBytes(const QUrl& url)
{
    static const QUrl base(BaseURL);
    const auto port = [](const QUrl& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    if (url.scheme() != base.scheme() || url.host() != base.host() || port(url) != port(base))
        return DefaultReplyBytes;
    static const std::pair<QString, qint64> caps[] = {
        {Auth::Login, ShortReplyBytes},
        {Auth::Register, ShortReplyBytes},
        {Auth::ResetPassword, ShortReplyBytes},
        {Auth::Check, ShortReplyBytes},
        {Auth::Config, RecordReplyBytes},
        {Common::SiteConfig, RecordReplyBytes},
        {Common::SendCode, ShortReplyBytes},
        {Common::CheckCode, ShortReplyBytes},
        {Common::Heartbeat, ShortReplyBytes},
        {User::Info, RecordReplyBytes},
        {User::Subscribe, ListReplyBytes},
        {Portal::Subscribe, ListReplyBytes},
        {Portal::PaymentMethod, RecordReplyBytes},
        {Portal::Purchase, ShortReplyBytes},
        {Portal::PrePurchase, ShortReplyBytes},
        {Portal::OrderCheckout, ShortReplyBytes},
        {Portal::OrderStatus, RecordReplyBytes},
        {Order::Pre, ShortReplyBytes},
        {Order::Purchase, ShortReplyBytes},
        {Order::Renewal, ShortReplyBytes},
        {Order::List, ListReplyBytes},
        {Order::Detail, RecordReplyBytes},
        {Order::Close, ShortReplyBytes},
        {Subscribe::List, ListReplyBytes},
        {Subscribe::NodeList, ListReplyBytes},
        {Subscribe::ClaimFree, ShortReplyBytes},
        {Announcement::List, ListReplyBytes},
        {Ticket::Create, ShortReplyBytes},
        {Ticket::List, ListReplyBytes},
        {Ticket::Detail, ListReplyBytes},
        {Ticket::Follow, ShortReplyBytes},
    };
    const QString path = url.path();
    for (const auto& [endpoint, bytes] : caps) {
        if (QUrl(endpoint).path() == path)
            return bytes;
    }
    return DefaultReplyBytes;
}

} // namespace ApiEndpoints
