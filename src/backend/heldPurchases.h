#pragma once

#include "backend/orderAsk.h"
#include "network/failure.h"
#include "session/heldChanges.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace PanelCall {
struct Answer;
struct Call;
}

// The store's changes whose outcome may be lost (an order, a checkout), on
// the one owner of a held change's life (HeldChanges), which keeps, sends,
// reads and settles them, one read at a time, oldest first. What is the
// store's own: an order is read in the first page of the orders as the
// panel lists them, unfiltered (noted before it goes out), and found among
// those not listed then, with what was asked; a checkout is read by its
// order's status. What a read found, and how a change ended without one, go
// to whoever follows (the purchase chain), with the presses that waited.
// An order of the same ask already placed and unpaid when the note is read
// is found at once, and paid instead of placing another.
class HeldPurchases : public QObject, private HeldChanges::Handler
{
    Q_OBJECT
public:
    using Kind = UnsettledChanges::Kind;
    using Press = HeldChanges::Press;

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
        // The record read; empty when none was kept.
        QString id;
        Result result = Result::StillHeld;
        Kind kind = Kind::Order;
        // What the window says of it; none when paid.
        Failure told;
        QString orderNo;
        // The order's record: what was asked, with the amount found.
        QJsonObject asked;
        // An unpaid order, kept for the next purchase of its ask.
        KeptOrder unpaid;
        // Found as the order was about to go out: one of the same ask placed
        // before and left unpaid, which is paid instead (nothing was sent).
        bool placedBefore = false;
        // Who waited on the read: none for the window's own.
        QList<Press> presses;
    };

    // `balanceMethod` names the balance's payment method, for records that
    // do not say whether they paid from it.
    explicit HeldPurchases(std::function<int()> balanceMethod, QObject* parent = nullptr);

    // A change of this account is held (its request is not out).
    bool held() const;
    // The oldest one; empty when none.
    QString heldId() const;
    // Where the change of a kind under way, else the oldest held, stands.
    HeldChanges::Status status(Kind kind) const { return m_changes.status(kind); }
    // The oldest held change, named for the pages (StoreHandler::heldChange).
    QVariantMap described() const { return m_published; }

    // Notes (an order), keeps and sends the change; false, doing nothing,
    // when nobody is signed in or one like it is under way or held.
    bool send(Kind kind, const QJsonObject& asked, const PanelCall::Call& call, const Press& press);
    // Reads a held change for the press, which waits on a read already on
    // its way; false when there is no such change to read.
    bool check(const QString& id, const Press& press);

    // A read of one order, and what it shows of it: its state (closed when
    // the panel says it holds no such order: nothing is left to pay), or
    // nothing when the read tells nothing.
    static PanelCall::Call orderRead(const QString& orderNo);
    static std::optional<OrderState> stateRead(const PanelCall::Answer& read);

Q_SIGNALS:
    // What the pages are shown of the held changes changed.
    void changed();
    // Where the changes stand moved on: one is prepared, sent, read or settled.
    void stagesChanged();
    // A change ended without a read: answered, refused, not sent, not noted
    // or not kept (HeldChanges::End).
    void answered(const HeldChanges::Ending& ending);
    // A read ended, or a change's answer was lost with nothing kept to read
    // it by.
    void readEnded(const HeldPurchases::Finding& finding);

private:
    // HeldChanges::Handler
    PanelCall::Call readOf(Kind kind, const QJsonObject& asked) const override;
    QJsonObject noteOf(Kind kind, const QJsonObject& asked, const PanelCall::Answer& read) const override;
    std::optional<QJsonObject> alreadyMade(Kind kind, const QJsonObject& asked,
                                           const PanelCall::Answer& read) const override;
    HeldChanges::Reading judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const override;
    void ended(const HeldChanges::Ending& ending) override;

    Finding orderFound(const HeldChanges::Ending& ending) const;
    Finding checkoutFound(const HeldChanges::Ending& ending) const;
    void publish();
    QVariantMap describe() const;

    std::function<int()> m_balanceMethod;
    HeldChanges m_changes;
    // What the last read of a held change found: a failure's key.
    QString m_detailKey;
    QVariantMap m_published;
};
