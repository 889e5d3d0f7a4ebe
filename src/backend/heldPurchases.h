#pragma once

#include "backend/orderAsk.h"
#include "network/failure.h"
#include "session/unsettledChanges.h"

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace PanelCall {
struct Answer;
}

// The store's changes whose outcome is not known (an order, a checkout), as
// the records of the account keep them: each is read from what the panel
// holds, one at a time (at a sign-in or a start, once it falls due, or when
// asked), until a read settles it. An order is found among the orders not
// listed before it went out, with what was asked; a checkout by its order's
// status. A read taken before the panel can no longer act on the request
// settles it only by finding it.
//
// What a read found goes to whoever follows (the purchase chain), which
// decides what it means for the presses waiting on it.
class HeldPurchases : public QObject
{
    Q_OBJECT
public:
    struct Finding
    {
        enum class Result {
            // Not known yet: the read failed, or came too soon to tell.
            StillHeld,
            // Settled: nothing was made, or nothing is left to pay.
            NotMade,
            // Settled: paid (or finished).
            Paid,
            // Settled: the order is placed and unpaid.
            Unpaid,
        };
        // The record read.
        QString id;
        Result result = Result::StillHeld;
        UnsettledChanges::Kind kind = UnsettledChanges::Kind::Order;
        // What the window says of it; none when paid.
        Failure told;
        QString orderNo;
        // The order's record: what was asked, with the amount found.
        QJsonObject asked;
        // An unpaid order, kept for the next purchase of its ask.
        HeldOrder unpaid;
    };
    using Orders = std::optional<QJsonArray>;

    // `balanceMethod` names the balance's payment method, for records that
    // do not say whether they paid from it.
    explicit HeldPurchases(std::function<int()> balanceMethod, QObject* parent = nullptr);

    // A change of this account is held (its request is not out).
    bool held() const;
    // The oldest one; empty when none.
    QString heldId() const;
    bool reading() const { return !m_reading.isEmpty(); }
    // The oldest held change, named for the pages (StoreHandler::heldChange).
    QVariantMap described() const { return m_published; }

    // Reads a held change; while another read is on its way, this one is
    // next.
    void read(const QString& id);
    // The first page of the orders as the panel lists them, unfiltered:
    // the note before an order and every read after it see the same list.
    void readRecentOrders(std::function<void(const Orders&, const PanelCall::Answer&)> done);

Q_SIGNALS:
    void changed();
    void readEnded(const HeldPurchases::Finding& finding);

private:
    bool isOwnRecord(const QString& id) const;
    void followRecords();
    void readNext();
    void orderRead(const QString& id, const Orders& orders, qint64 readStartedAt);
    void checkoutRead(const QString& id, const PanelCall::Answer& answer, qint64 readStartedAt);
    void endRead(const Finding& finding);
    void publish();
    QVariantMap describe() const;

    std::function<int()> m_balanceMethod;
    // The record being read.
    QString m_reading;
    // Records of this sign-in not read yet, oldest first.
    QStringList m_unread;
    QString m_account;
    // What the last read of a held record found: a failure's key.
    QString m_detailKey;
    QVariantMap m_published;
};
