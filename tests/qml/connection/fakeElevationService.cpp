// A connection service whose platform collects the administrator password in
// the window, or relaunches the program for the rights (neither happens on
// Linux), and whose core may refuse to stop: published as "service" for the
// cases of the password dialog, the relaunch and a failed stop. It records
// the page's calls in order.
#include "network/failure.h"
#include "qmlEnvironment.h"

#include <QMetaEnum>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QTimer>

namespace {

// Answers the page's property reads and slot calls from plain members, with no tunnel, core or
// system prompt behind them. The slots note each call first and change state afterwards. A request
// for rights raises the in-progress flag, and a zero timer later delivers the outcome, which may
// give the rights that switching TUN mode on needs. The cases script the outcomes through writable
// properties and call reset() to return to a disconnected service without rights. The hook at the
// end gives an engine its own instance.
class FakeElevationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    // Its calls are over when they return.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString selectedSubscription MEMBER m_selected NOTIFY selectedSubscriptionChanged)
    Q_PROPERTY(QString selectedProxy MEMBER m_proxy NOTIFY selectedProxyChanged)
    Q_PROPERTY(bool autoRoute MEMBER m_autoRoute NOTIFY autoRouteChanged)
    Q_PROPERTY(bool tunEnabled READ tunEnabled WRITE setTunEnabled NOTIFY tunEnabledChanged)
    Q_PROPERTY(bool hasPrivileges READ hasPrivileges NOTIFY hasPrivilegesChanged)
    // A request's answer comes from the event loop, as the real one's.
    Q_PROPERTY(bool requestingPrivileges MEMBER m_requesting NOTIFY requestingPrivilegesChanged)
    Q_PROPERTY(bool requiresPasswordInput MEMBER requiresPasswordInput NOTIFY settingsChanged)
    // What the next request answers, and whether it grants the rights to
    // this process (else: a relaunch took over).
    Q_PROPERTY(bool requestAnswer MEMBER requestAnswer NOTIFY settingsChanged)
    Q_PROPERTY(bool grantsInPlace MEMBER grantsInPlace NOTIFY settingsChanged)
    Q_PROPERTY(QString acceptedPassword MEMBER acceptedPassword NOTIFY settingsChanged)
    // When set (the name of a failure's code), a stop fails so (the tunnel
    // stays up) and a refused request reports it.
    Q_PROPERTY(QString failureCode MEMBER failureCode NOTIFY settingsChanged)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)
    Q_PROPERTY(QString pendingConnection MEMBER m_pending NOTIFY callsChanged)

public:
    explicit FakeElevationService(QObject* parent) : QObject(parent) {}

    // Written from QML through the MEMBER properties, which emit settingsChanged by themselves
    // when a write changes the value.
    bool requiresPasswordInput = true;
    bool requestAnswer = true;
    bool grantsInPlace = true;
    QString acceptedPassword = QStringLiteral("secret");
    QString failureCode;

    bool isConnected() const { return m_connected; }
    bool busy() const { return false; }
    bool tunEnabled() const { return m_tun; }
    void setTunEnabled(bool on)
    {
        // The attempt is recorded before the rights are looked at, so a refused switch-on still
        // shows in calls while tunEnabled stays false. Switching off needs no rights.
        record(on ? QStringLiteral("tunEnabled=true") : QStringLiteral("tunEnabled=false"));
        if (on && !m_privileged)
            return;
        m_tun = on;
        emit tunEnabledChanged();
    }
    bool hasPrivileges() const { return m_privileged; }

    Q_INVOKABLE void reset()
    {
        requiresPasswordInput = true;
        requestAnswer = true;
        grantsInPlace = true;
        failureCode.clear();
        m_privileged = false;
        m_requesting = false;
        m_connected = false;
        m_tun = false;
        m_selected.clear();
        m_pending.clear();
        m_calls.clear();
        // The assignments above bypass the property system, so bindings have to be told by hand;
        // callsChanged below serves pendingConnection as well as calls.
        emit settingsChanged();
        emit isConnectedChanged();
        emit callsChanged();
    }

public Q_SLOTS:
    void ToggleConnection()
    {
        record(QStringLiteral("ToggleConnection"));
        // Only a stop can fail: with failureCode set, a call while connected reports the failure
        // and returns before the flip, but a call while disconnected still connects.
        if (m_connected && !failureCode.isEmpty()) {
            emit connectionFailed(failure());
            return;
        }
        m_connected = !m_connected;
        emit isConnectedChanged();
    }
    bool selectSubscription(const QString& url)
    {
        record(QStringLiteral("selectSubscription ") + url);
        m_selected = url;
        emit selectedSubscriptionChanged();
        return true;
    }
    bool selectProxy(const QString& tag) { record(QStringLiteral("selectProxy ") + tag); return true; }
    bool selectProxyAuto(const QString& tag) { record(QStringLiteral("selectProxyAuto ") + tag); return true; }
    void preparePendingConnection(const QString& url)
    {
        record(QStringLiteral("preparePendingConnection ") + url);
        m_pending = url;
    }
    void clearPendingConnection()
    {
        record(QStringLiteral("clearPendingConnection"));
        m_pending.clear();
        // A second signal, because record() emitted its own while the old url was still in
        // m_pending.
        emit callsChanged();
    }
    bool requestPrivileges()
    {
        record(QStringLiteral("requestPrivileges"));
        return ask(true);
    }
    bool requestPrivilegesWithPassword(const QString& password)
    {
        // Only the fact of the call is recorded; the password itself stays out of calls.
        record(QStringLiteral("requestPrivilegesWithPassword"));
        // A wrong password does not return false here. It is carried along and turns the later
        // answer into a refusal.
        return ask(password == acceptedPassword);
    }

Q_SIGNALS:
    void isConnectedChanged();
    void busyChanged();
    void selectedSubscriptionChanged();
    void selectedProxyChanged();
    void autoRouteChanged();
    void tunEnabledChanged();
    void hasPrivilegesChanged();
    void requestingPrivilegesChanged();
    void privilegeRequestFinished(bool granted);
    void settingsChanged();
    void callsChanged();
    void pendingConnectionResumeStarted(QString subscriptionUrl);
    void connectionFailed(const Failure& failure);
    void proxySelectionFailed();

private:
    void record(const QString& call)
    {
        m_calls.append(call);
        emit callsChanged();
    }
    Failure failure() const
    {
        bool known = false;
        // The temporary from toLatin1() lives until the whole statement ends, so the pointer stays
        // valid for the lookup. A name that is no key of Failure::Code leaves known false and ends
        // up as Unknown.
        const int code = QMetaEnum::fromType<Failure::Code>().keyToValue(failureCode.toLatin1().constData(), &known);
        return Failure(known ? Failure::Code(code) : Failure::Code::Unknown);
    }
    // The return value says whether the request was taken, not whether it was granted. While one
    // is pending another gets false and starts no timer, so it brings no privilegeRequestFinished
    // of its own.
    bool ask(bool passwordTaken)
    {
        if (m_requesting)
            return false;
        m_requesting = true;
        emit requestingPrivilegesChanged();
        // The caller gets its true before the answer arrives. requestAnswer is read when the timer
        // fires, so a case can still change it after the request; with this as context, the call
        // is dropped if the service is destroyed first.
        QTimer::singleShot(0, this, [this, passwordTaken] { answer(passwordTaken && requestAnswer); });
        return true;
    }
    void answer(bool granted)
    {
        if (!granted && !failureCode.isEmpty())
            emit connectionFailed(failure());
        m_requesting = false;
        emit requestingPrivilegesChanged();
        // With grantsInPlace false the request ends as granted while hasPrivileges stays false.
        // The rights change before privilegeRequestFinished goes out, so its handlers already read
        // the new value.
        if (granted && grantsInPlace) {
            m_privileged = true;
            emit hasPrivilegesChanged();
        }
        emit privilegeRequestFinished(granted);
    }

    bool m_connected = false;
    bool m_tun = false;
    bool m_privileged = false;
    bool m_requesting = false;
    bool m_autoRoute = false;
    QString m_selected;
    QString m_proxy;
    QString m_pending;
    QStringList m_calls;
};

// The initializer runs as the program loads, which registers the hook without a call from the
// cases. The engine is the parent and deletes the service with itself.
const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("service"), new FakeElevationService(&engine));
});

} // namespace

#include "fakeElevationService.moc"
