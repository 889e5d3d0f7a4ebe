// Feeds arbitrary bytes to the readers of the panel's replies: the bytes read
// as a reply body is (QJsonDocument::fromJson), then the reply and its "data"
// read into every record type with API::fromJson, and a list in "data" (or
// in its "list") into every record type with API::arrayFromJson. The readers
// are lenient, so nothing may fail; a message handed on to the window is
// never longer than API::MaxMessageLength. The bytes also go, as a text, to
// the bound of every kind of text field: its result stays within its limit,
// with no more marks on a character than allowed, no control characters
// where none may be, and it is its own bound (a second pass changes
// nothing).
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

void boundEveryKind(const QString& text)
{
    using API::TextKind;
    for (const TextKind kind : {TextKind::Name, TextKind::Label, TextKind::Body, TextKind::Code, TextKind::Rich}) {
        const QString shown = API::shownText(text, kind);
        if (shown.size() > API::TextRules::limitOf(kind) || API::shownText(shown, kind) != shown)
            std::abort();
        if (kind == TextKind::Code) {
            if (!shown.isEmpty() && shown != text)
                std::abort();
            continue;
        }
        int marks = 0;
        for (const QChar c : shown) {
            marks = c.isMark() ? marks + 1 : 0;
            if (marks > API::MaxMarksPerBase)
                std::abort();
            const bool control = c.category() == QChar::Other_Control;
            if (control && (kind == TextKind::Name || kind == TextKind::Label))
                std::abort();
            if (control && kind == TextKind::Body && c != u'\n' && c != u'\t')
                std::abort();
        }
    }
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
    boundEveryKind(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
