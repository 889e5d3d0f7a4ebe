#pragma once

#include "api.h"
#include "network/failure.h"
#include "session/heldChanges.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// The signed-in user's subscriptions and their nodes: loads the list from the
// panel, downloads every subscription's share links into the subscription
// store, groups the nodes by country and keeps each subscription's last node
// choice. Published to QML as `subscribeHandler`; the connection service asks
// it which node to select after connecting.
//
// A subscription is known everywhere by its subscription URL (the download
// URL with its token), which is a credential: it is never logged, and the
// settings hold only its digest.
//
// The free claim lives as a held change (HeldChanges): this handler says
// where it shows (every subscription the panel lists, beside the newest
// orders), what counts as found (one not listed before that no order paid
// since accounts for) and what each ending tells the page.
class SubscribeHandler : public QObject, private HeldChanges::Handler
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int subscriptionCount READ subscriptionCount NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool hasFetchedNodes READ hasFetchedNodes NOTIFY subscriptionsChanged)
    Q_PROPERTY(int rememberedSelectionRevision READ rememberedSelectionRevision
                   NOTIFY rememberedSelectionChanged)
    // A free claim not settled yet: empty when none, else "state"
    // ("sending", "checking" while the panel is read, "held" while its
    // outcome is not known) and "sentAt" (milliseconds since the epoch).
    Q_PROPERTY(QVariantMap freeClaim READ freeClaim NOTIFY freeClaimChanged)

public:
    explicit SubscribeHandler(QObject* parent = nullptr);
    ~SubscribeHandler() override;

    static SubscribeHandler* getInstance();

    bool isLoading() const { return m_isLoading; }
    int subscriptionCount() const { return int(m_subscriptions.size()); }
    bool hasFetchedNodes() const { return m_hasFetchedNodes; }
    int rememberedSelectionRevision() const { return m_rememberedSelectionRevision; }
    std::vector<API::UserSubscribeItem> subscriptions() const { return m_subscriptions; }
    QVariantMap freeClaim() const;

    // The longest a claim may take, in milliseconds; 0 for the request
    // layer's own limit.
    void setChangeTimeout(int milliseconds) { m_changeTimeout = milliseconds; }

    // Empty for an index out of range or an item without a token.
    QString getSubscriptionUrl(int index) const;

    // The sign-in reset: abandons a running load and forgets the list.
    void invalidateCache();

    // The remembered node choice of a subscription, for the connection service.
    void rememberAutoSelection(const QString& subscriptionUrl);
    // Remembers the tag's country cluster, not the tag itself.
    void rememberTagSelection(const QString& subscriptionUrl, const QString& tag);
    void rememberSelection(const QString& subscriptionUrl, const QString& value);
    QString recallSelectionForSubscription(const QString& subscriptionUrl) const;
    // The tag to select right after connecting, drawn from the caller's tags
    // by the remembered choice; *usedAuto tells whether the automatic choice
    // was taken (also as the fallback for a choice no longer on offer).
    QString chooseDefaultTagForSubscription(const QString& subscriptionUrl,
                                            const QList<QString>& tags, bool* usedAuto) const;

    Q_INVOKABLE QVariantMap getSubscription(int index) const;

    Q_INVOKABLE QVariantList getNodes(int subscriptionIndex) const;
    Q_INVOKABLE QString clusterForTag(int subscriptionIndex, const QString& tag) const;
    Q_INVOKABLE QString clusterFlagIconPath(const QString& cluster) const;
    Q_INVOKABLE QString clusterDisplayName(const QString& cluster, const QString& language) const;

    Q_INVOKABLE QString randomTagForCluster(int subscriptionIndex, const QString& cluster) const;
    Q_INVOKABLE QString randomTagForSubscription(int subscriptionIndex) const;
    Q_INVOKABLE bool rememberedAutoForSubscription(const QString& subscriptionUrl) const;
    Q_INVOKABLE QString rememberedClusterForSubscription(const QString& subscriptionUrl) const;

public Q_SLOTS:
    bool fetchNodes();
    bool ensureNodesLoaded();
    // True when the claim went out (or, after one whose outcome is not known,
    // the panel is read for it); the outcome comes by the signals.
    bool claimFreeSubscription();
    // Reads the panel for a claim of unknown outcome; never claims.
    bool checkFreeClaim();

Q_SIGNALS:
    void isLoadingChanged();
    void subscriptionsChanged();
    void nodesFetched();
    void fetchFailed(const Failure& failure);
    void freeSubscriptionClaimed();
    void freeSubscriptionClaimUnavailable(qlonglong remainingSeconds);
    void freeSubscriptionClaimFailed(const Failure& failure);
    void rememberedSelectionChanged();
    void freeClaimChanged();

private:
    struct DownloadBatch;

    void requestSubscriptionList(int generation);
    void handleListReply(const QJsonObject& reply, int generation);
    void tellClaimAnswer(const QJsonObject& root);
    // freeClaimChanged when the claim shown changed.
    void tellClaim();
    // HeldChanges::Handler
    PanelCall::Call readOf(UnsettledChanges::Kind kind, const QJsonObject& asked) const override;
    void read(QObject* context, UnsettledChanges::Kind kind, const QJsonObject& asked,
              PanelCall::Then then) const override;
    QJsonObject noteOf(UnsettledChanges::Kind kind, const QJsonObject& asked,
                       const PanelCall::Answer& read) const override;
    HeldChanges::Reading judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const override;
    void ended(const HeldChanges::Ending& ending) override;
    void downloadSubscriptions(std::vector<API::UserSubscribeItem> kept, int generation);
    void finishDownload(const std::shared_ptr<DownloadBatch>& batch);
    void failLoad(const Failure& failure);
    void setLoading(bool loading);
    QList<QString> storedTags(int subscriptionIndex) const;
    // The clusters of the subscription's stored tags.
    int clusterCount(int subscriptionIndex) const;

    bool m_isLoading = false;
    bool m_hasFetchedNodes = false;
    std::vector<API::UserSubscribeItem> m_subscriptions;
    int m_rememberedSelectionRevision = 0;
    // Raised by every load and every sign-in change; a callback whose load
    // is no longer the current one changes nothing.
    int m_loadGeneration = 0;
    // By subscription URL, until the store changes.
    mutable QHash<QString, int> m_clusterCounts;
    int m_changeTimeout = 0;
    QVariantMap m_toldClaim;
    HeldChanges m_held;
};
