// Feeds arbitrary bytes to the readers of the panel's replies: the bytes read
// as a reply body is (QJsonDocument::fromJson), then the reply and its "data"
// read into every record type with API::fromJson, and a list in "data" (or
// in its "list") into every record type with API::arrayFromJson. The readers
// are lenient, so nothing may fail; a message handed on to the window is
// never longer than API::MaxMessageLength.
//   fuzz_panelrecords [libFuzzer options] [corpus folders]

#include "api.h"

#include <QJsonDocument>

#include <cstdlib>

namespace {

template <typename Record>
void read(const QJsonObject& object, const QJsonArray& list)
{
    const Record record = API::fromJson<Record>(object);
    if constexpr (requires { record.msg; }) {
        if (record.msg.size() > API::MaxMessageLength)
            std::abort();
    }
    static_cast<void>(API::arrayFromJson<Record>(list));
}

template <typename... Records>
void readAll(const QJsonObject& object, const QJsonArray& list)
{
    (read<Records>(object, list), ...);
}

void readAsEveryRecord(const QJsonObject& object, const QJsonArray& list)
{
    using namespace API;
    readAll<UserDevice, User, LoginResponse, SendCodeResponse, CheckCodeResponse, SiteConfig,
            SiteConfigResponse, PaymentMethod, PaymentMethodListResponse, SubscribeDiscount, Subscribe,
            PortalSubscribeListResponse, PreOrderResponse, OrderDetail, OrderDetailResponse, CheckoutResponse,
            SubscribeNodeInfo, UserSubscribeItem, TicketFollow, Ticket, CreateFollowResponse, Announcement,
            AnnouncementListResponse>(object, list);
    static_cast<void>(arrayFromJson<UserAuthMethod>(list));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QJsonObject reply = document.object();
    if (API::msgOf(reply).size() > API::MaxMessageLength)
        std::abort();
    const QJsonValue payload = reply.value(QLatin1String("data"));
    const QJsonArray list = payload.isArray() ? payload.toArray()
                                              : payload.toObject().value(QLatin1String("list")).toArray();
    readAsEveryRecord(reply, document.array());
    readAsEveryRecord(payload.toObject(), list);
    return 0;
}
