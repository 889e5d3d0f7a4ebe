#pragma once

#include "engine/proxyCore.h"
#include "network/failure.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The connection: the window drives the proxy core only through this object.
// It holds the selected subscription's outbounds and tags, writes config.json
// from them, starts and stops the core, switches the core's node through its
// control API and carries a pending connection across an elevated restart.
//
// The control API on 127.0.0.1:9090 is guarded by a secret of this
// installation, kept sealed in the settings; it is never logged.
class service : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    // A start or stop of the core is under way.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QList<QString> proxyTags READ proxyTags NOTIFY proxyTagsChanged)
    Q_PROPERTY(QString selectedSubscription READ selectedSubscription NOTIFY selectedSubscriptionChanged)
    Q_PROPERTY(QString selectedProxy READ selectedProxy NOTIFY selectedProxyChanged)
    Q_PROPERTY(bool autoRoute READ autoRoute NOTIFY autoRouteChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled WRITE setTunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool hasPrivileges READ getHasPrivileges NOTIFY hasPrivilegesChanged)
    // A request for the rights waits for its prompt to be answered.
    Q_PROPERTY(bool requestingPrivileges READ isRequestingPrivileges NOTIFY requestingPrivilegesChanged)
    Q_PROPERTY(bool canRequestPrivileges READ getCanRequestPrivileges CONSTANT)
    Q_PROPERTY(QString elevationExplanation READ getElevationExplanation CONSTANT)
    Q_PROPERTY(bool usesNativeVpnApi READ getUsesNativeVpnApi CONSTANT)
    Q_PROPERTY(bool requiresPasswordInput READ getRequiresPasswordInput CONSTANT)

public:
    explicit service(QObject* parent = nullptr);
    ~service() override;

    bool isConnected() const { return m_isConnected; }
    bool isBusy() const { return m_coreBusy; }
    QList<QString> proxyTags() const { return m_proxyTags; }
    QString selectedSubscription() const { return m_selectedSubscription; }
    QString selectedProxy() const { return m_selectedProxy; }
    bool autoRoute() const { return m_autoRoute; }
    bool tunEnabled() const { return m_tunEnabled; }
    bool isRequestingPrivileges() const { return m_requestingPrivileges; }
    QJsonArray outbounds() const { return m_outbounds; }
    // Empty when the data folder could not be had.
    QString configFile() const { return m_configFile; }

    // Read from the platform at every call.
    bool getHasPrivileges() const;
    bool getCanRequestPrivileges() const;
    QString getElevationExplanation() const;
    bool getUsesNativeVpnApi() const;
    bool getRequiresPasswordInput() const;

    // The account above the connection, linked by the window layer
    // (ConnectionLinks): the node choice remembered per subscription, and
    // who is signed in. Unlinked, nothing is remembered and nobody signs in.
    struct NodeMemory
    {
        std::function<void(const QString& subscription, const QString& tag, bool automatic)> remember;
        // The tag to select right after connecting; *usedAuto tells whether
        // the automatic choice was taken.
        std::function<QString(const QString& subscription, const QList<QString>& tags, bool* usedAuto)> choose;
    };
    void setNodeMemory(NodeMemory memory);
    // Who is signed in when the link is made.
    void takeSignIn(bool signedIn, const QString& user);
    // Told of every change of sign-in (directly: a start of the core under
    // way must know of every end); counts the ends of sessions.
    void onSignInChanged(bool signedIn, const QString& user);

    // Same as ToggleConnection, for native callers.
    void toggleConnectionDesktop();
    // Turning TUN on needs the rights for it; config.json is rewritten for
    // the next start of the core.
    void setTunEnabled(bool enabled);

    // Emits only on a change.
    void setAutoRoute(bool autoRoute);
    // These three always emit.
    void setIsConnected(bool connected);
    void setProxyTags(const QList<QString>& tags);
    void setSelectedSubscription(const QString& name);

Q_SIGNALS:
    void isConnectedChanged();
    // After the connection's own signals of the start or stop.
    void busyChanged();
    void proxyTagsChanged();
    void selectedSubscriptionChanged();
    void selectedProxyChanged();
    void autoRouteChanged();
    void tunEnabledChanged();
    void hasPrivilegesChanged();
    void requestingPrivilegesChanged();
    // The request for the rights has its answer: obtained (Linux: held by
    // this process now; Windows: a relaunch took over), or not. Once per
    // request that went out, after connectionFailed when it failed, with
    // requestingPrivileges false again.
    void privilegeRequestFinished(bool granted);
    void pendingConnectionResumeStarted(QString subscriptionUrl);
    // Why connecting did not come about, by its code: a toggle that could
    // not start or stop the core, a core that ended while connected (the
    // connection is then down), or rights for TUN mode that could not be
    // asked for or were not granted (not when the user turned the prompt
    // down).
    void connectionFailed(const Failure& failure);
    // The core did not take the node chosen last (selectProxy,
    // selectProxyAuto); the selection is back on the one it took before.
    void proxySelectionFailed();

public Q_SLOTS:
    // Starts the core on config.json when disconnected, stops it when
    // connected; isConnectedChanged (or connectionFailed) tells when that is
    // done. Ignored while a start or stop is under way.
    void ToggleConnection();
    // The node picker's country choice and automatic choice (with the tag
    // the page drew): remembered for the selected subscription, selected,
    // and sent at once through the control API while connected. False for a
    // tag that is not on offer; false, changing nothing, while the core
    // starts or stops. Should the core refuse the newest choice or not be
    // reached, the selection goes back to the one it last took and
    // proxySelectionFailed tells.
    bool selectProxy(QString tag);
    bool selectProxyAuto(QString tag);
    // Takes the stored subscription's nodes and writes config.json. False
    // when the file could not be written or the subscription has no nodes to
    // connect through, and, changing nothing, while the core starts or stops.
    bool selectSubscription(QString name);
    // Asks for the rights without waiting for the prompt. True when they are
    // held already (nothing follows) or the request went out
    // (privilegeRequestFinished tells its answer); false when they cannot be
    // asked for (connectionFailed says why) or a request is under way.
    bool requestPrivileges();
    bool requestPrivilegesWithPassword(QString password);
    // The connection to resume after the relaunch, kept sealed in the
    // settings until resumed or cleared.
    void preparePendingConnection(QString subUrl);
    void clearPendingConnection();
    // Takes the pending connection out of the settings (whatever follows),
    // selects it and connects; true when connected or connecting.
    bool resumePendingConnection();

private:
    void applyConnectedState();
    void applyDisconnectedState();
    // Selects the tag and sends it to the core without waiting; `answered`
    // runs once its answer is in, whatever it is. A failure of a choice of
    // the user's (chosen) that is still the newest is undone.
    void pushProxySelection(const QString& tag, bool chosen, std::function<void()> answered = {});
    void undoRefusedSelection();
    // The node picker's choice: remembered, then pushed when connected.
    bool chooseProxy(const QString& tag, bool automatic);
    // Writes why no elevation is needed, when none is.
    bool privilegesAlreadyHeld(const char* prefix) const;
    // Sends a request for the rights out (`request` starts it and says why
    // it could not); its answer is told to the window.
    bool askForPrivileges(const char* prefix,
                          const std::function<Failure(QObject* context, std::function<void(bool, const Failure&)>)>&
                              request);
    void privilegesAnswered(bool obtained, const Failure& failure);
    // Picks the node to use once the core runs.
    void chooseDefaultOutboundAfterConnect();
    QJsonObject currentConfig() const;
    ProxyCore& core();
    const QString& controlApiSecret() const;
    // A start or stop of the core, with the service busy until `settle` has
    // its outcome.
    void runCore(const std::function<void(ProxyCore&, ProxyCore::Done)>& call,
                 std::function<void(const ProxyCore::Outcome&)> settle);
    void reportFailure(const char* prefix, const char* what, const ProxyCore::Outcome& outcome);
    // The core ended by itself.
    void onCoreExited(const ProxyCore::Outcome& reason);
    // Takes down a connection whose session has ended.
    void disconnectEndedSession();

    bool m_isConnected = false;
    bool m_tunEnabled = false;
    bool m_autoRoute = false;
    QString m_configFile;
    QString m_selectedSubscription;
    QJsonArray m_outbounds;
    QList<QString> m_proxyTags;
    QString m_controlApiAddress;
    // Read or made on first use: the window's start does not wait for it.
    mutable QString m_controlApiSecret;
    QString m_selectorTag;
    QString m_selectedProxy;
    bool m_coreBusy = false;
    bool m_requestingPrivileges = false;
    NodeMemory m_nodeMemory;
    // One more at every end of a session: a sign-out, a refusal, another
    // account signed in over it.
    quint64 m_sessionEnds = 0;
    // What m_sessionEnds was when the running connection was asked for.
    quint64 m_connectionSession = 0;
    // The account signed in, as last told.
    bool m_signedIn = false;
    QString m_signedInUser;
    // One more at every disconnect: pushes still to come are left out, and
    // answers still to come are not heeded.
    quint64 m_disconnects = 0;
    // Counts the selections sent to the core: only the newest one's failure
    // is heeded.
    quint64 m_pushes = 0;
    // The selection the core holds as far as known: the connection's own
    // choice, then the newest one it took; and the push that brought it.
    quint64 m_appliedPush = 0;
    QString m_appliedProxy;
    bool m_appliedAuto = false;
    // Made on first use; a core process it runs ends with it.
    std::unique_ptr<ProxyCore> m_core;
};
