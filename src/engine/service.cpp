#include "engine/service.h"

#include "appConstants.h"
#include "engine/config.h"
#include "engine/privilege.h"
#include "engine/proxyCore.h"
#include "engine/subscription.h"
#include "log.h"
#include "network/networkHandler.h"
#include "shell/secretSeal.h"
#include "shell/utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <utility>

namespace {

constexpr char ControlApiAddress[] = "127.0.0.1:9090";
constexpr char SelectorTag[] = "proxy";
constexpr char ServiceGroup[] = "Service";
constexpr char SecretKey[] = "clashSecret";
constexpr int SecretBytes = 32;

bool isPlainSecret(const QString& value)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(value).hasMatch();
}

QString makeSecret()
{
    QByteArray bytes(SecretBytes, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->generate() & 0xff);
    return QString::fromLatin1(bytes.toHex());
}

// The stored secret, or a new one stored sealed. When it cannot be stored
// the new one serves this run only.
QString loadOrCreateSecret()
{
    QSettings settings = App::settings();
    settings.beginGroup(QLatin1String(ServiceGroup));
    const QString stored = settings.value(QLatin1String(SecretKey)).toString();
    QString secret = SecretSeal::isSealed(stored) ? SecretSeal::unseal(stored)
                                                  : (isPlainSecret(stored) ? stored : QString());
    if (secret.isEmpty()) {
        secret = makeSecret();
        const QString sealed = SecretSeal::seal(secret);
        if (!sealed.isEmpty()) {
            settings.setValue(QLatin1String(SecretKey), sealed);
            settings.sync();
        }
    }
    settings.endGroup();
    return secret;
}

// True when the file holds exactly the text and no one else may open it.
bool holdsAlready(const QString& path, const QByteArray& text)
{
    QFile file(path);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return file.size() == text.size() && !(file.permissions() & others) && file.open(QIODevice::ReadOnly)
        && file.readAll() == text;
}

// Replaces the file as a whole: a crash or a full disk leaves the previous
// content, never half of the new one. The file holds the control-API secret
// and node credentials, so it is the user's alone. A file that holds the
// text already is left alone: with thousands of nodes a rewrite is
// megabytes, flushed to disk, on every pick in the node picker.
bool writeConfig(const QString& path, const QJsonObject& config)
{
    const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Compact);
    if (holdsAlready(path, text)) {
        Debugger() << "Config unchanged";
        return true;
    }
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(text) >= 0
        && file.commit();
    Debugger() << (written ? "Config updated successfully" : "Failed to write config.json");
    return written;
}

} // namespace

service::service(QObject* parent)
    : QObject(parent),
      m_controlApiAddress(QLatin1String(ControlApiAddress)),
      m_selectorTag(QLatin1String(SelectorTag))
{
    QString dataDir;
    try {
        dataDir = ensureAppDataDir();
    } catch (const std::exception& error) {
        Debugger() << "[Service][Constructor]: " << error.what();
        return;
    }
    m_configFile = QDir(dataDir).filePath(QStringLiteral("config.json"));
    Debugger() << "[Service][Constructor]: " << "configFile set to " << m_configFile.toStdString();
}

// Destroying the core stops a core process; a core inside the program ends
// with it.
service::~service() = default;

ProxyCore& service::core()
{
    if (!m_core) {
        m_core = ProxyCore::create();
        m_core->setExitHandler([this](const ProxyCore::Outcome& reason) { onCoreExited(reason); });
    }
    return *m_core;
}

const QString& service::controlApiSecret() const
{
    if (m_controlApiSecret.isEmpty())
        m_controlApiSecret = loadOrCreateSecret();
    return m_controlApiSecret;
}

QJsonObject service::currentConfig() const
{
    return buildConfig(m_outbounds, m_proxyTags, m_controlApiAddress, controlApiSecret(),
                       m_selectorTag, m_tunEnabled);
}

void service::setNodeMemory(NodeMemory memory)
{
    m_nodeMemory = std::move(memory);
}

bool service::getHasPrivileges() const
{
    return Privilege::usesNativeVpnApi() || Privilege::hasElevatedPrivileges();
}

bool service::getCanRequestPrivileges() const
{
    return Privilege::canRequestElevation();
}

QString service::getElevationExplanation() const
{
    return Privilege::getElevationExplanation();
}

bool service::getUsesNativeVpnApi() const
{
    return Privilege::usesNativeVpnApi();
}

bool service::getRequiresPasswordInput() const
{
    return Privilege::requiresPasswordInput();
}

void service::setAutoRoute(bool autoRoute)
{
    if (m_autoRoute == autoRoute)
        return;
    m_autoRoute = autoRoute;
    emit autoRouteChanged();
}

void service::setIsConnected(bool connected)
{
    m_isConnected = connected;
    emit isConnectedChanged();
}

void service::setProxyTags(const QList<QString>& tags)
{
    m_proxyTags = tags;
    emit proxyTagsChanged();
}

void service::setSelectedSubscription(const QString& name)
{
    m_selectedSubscription = name;
    emit selectedSubscriptionChanged();
}

bool service::selectSubscription(QString name)
{
    if (m_coreBusy) {
        Debugger() << "[Service][SelectSubscription]: " << "The proxy core is still starting or stopping";
        return false;
    }
    const Subscription subscription = SubscriptionHandler::getInstance()->getSubscription(name);
    m_outbounds = subscription.outbounds;
    m_proxyTags = subscription.tags;
    emit proxyTagsChanged();
    m_selectedSubscription = name;
    emit selectedSubscriptionChanged();

    const bool written = writeConfig(m_configFile, currentConfig());
    // A core started on an empty configuration would carry no traffic while
    // the window showed a connection.
    if (m_proxyTags.isEmpty()) {
        Debugger() << "[Service][SelectSubscription]: " << "No proxy nodes in this subscription";
        return false;
    }
    return written;
}

void service::ToggleConnection()
{
    toggleConnectionDesktop();
}

void service::toggleConnectionDesktop()
{
    // Starting and stopping go on while the window may ask again; the core
    // is driven by one request at a time.
    if (m_coreBusy) {
        Debugger() << "[Service][Connect]: " << "The proxy core is still starting or stopping";
        return;
    }
    if (!m_isConnected) {
        if (m_proxyTags.isEmpty()) {
            Debugger() << "[Service][Connect]: " << "No proxy nodes selected; core not started";
            emit connectionFailed(Failure(Failure::Code::NoNodes));
            return;
        }
        // The connection belongs to the session it was asked in, whatever
        // is current once the core runs.
        const quint64 session = m_sessionEnds;
        runCore([this](ProxyCore& core, ProxyCore::Done done) { core.start(m_configFile, std::move(done)); },
                [this, session](const ProxyCore::Outcome& outcome) {
                    if (outcome.failure.isFailure()) {
                        reportFailure("[Service][Connect]: ", "Failed to start the proxy core: ", outcome);
                        return;
                    }
                    m_connectionSession = session;
                    applyConnectedState();
                });
        return;
    }
    // Even a stop that fails: the choice pushed after connecting is not
    // sent to a core on its way down.
    ++m_disconnects;
    runCore([](ProxyCore& core, ProxyCore::Done done) { core.stop(std::move(done)); },
            [this](const ProxyCore::Outcome& outcome) {
                if (outcome.failure.isFailure()) {
                    reportFailure("[Service][Disconnect]: ", "Failed to stop the proxy core: ", outcome);
                    return;
                }
                applyDisconnectedState();
            });
}

void service::runCore(const std::function<void(ProxyCore&, ProxyCore::Done)>& call,
                      std::function<void(const ProxyCore::Outcome&)> settle)
{
    const quint64 session = m_sessionEnds;
    m_coreBusy = true;
    emit busyChanged();
    // The core lives as long as this object: its answer never outlives it.
    call(core(), [this, session, settle = std::move(settle)](const ProxyCore::Outcome& outcome) {
        m_coreBusy = false;
        settle(outcome);
        emit busyChanged();
        // A session that ended meanwhile is looked at once the toggle that
        // ran has settled its state.
        if (m_sessionEnds != session)
            QMetaObject::invokeMethod(this, &service::disconnectEndedSession, Qt::QueuedConnection);
    });
}

// A connection belongs to the session it was made in: whatever ends the
// session (the user, the panel refusing it, another account signing in over
// it) takes it down, the same way. A connection made while nobody was
// signed in (one resumed at start) is kept by the sign-in that follows.
void service::takeSignIn(bool signedIn, const QString& user)
{
    m_signedIn = signedIn;
    m_signedInUser = signedIn ? user : QString();
}

void service::onSignInChanged(bool signedIn, const QString& user)
{
    const bool ended = !signedIn || (m_signedIn && user.compare(m_signedInUser, Qt::CaseInsensitive) != 0);
    m_signedIn = signedIn;
    m_signedInUser = signedIn ? user : QString();
    if (!ended)
        return;
    ++m_sessionEnds;
    // Queued: the sign-out has reached everyone before the core stops. A
    // start or stop under way looks again once it returns.
    QMetaObject::invokeMethod(this, &service::disconnectEndedSession, Qt::QueuedConnection);
}

void service::disconnectEndedSession()
{
    if (m_coreBusy || !m_isConnected || m_connectionSession == m_sessionEnds)
        return;
    Debugger() << "[Service][Disconnect]: " << "Session ended: taking its connection down";
    toggleConnectionDesktop();
}

namespace {

// The failure, then the last lines the core wrote.
std::string logLines(const ProxyCore::Outcome& outcome)
{
    const QString text = outcome.detail.isEmpty() ? outcome.failure.logText()
                                                  : outcome.failure.logText() + QLatin1Char('\n') + outcome.detail;
    return text.toStdString();
}

} // namespace

// The whole story to the debug output, the failure to the window.
void service::reportFailure(const char* prefix, const char* what, const ProxyCore::Outcome& outcome)
{
    Debugger() << prefix << what << logLines(outcome);
    emit connectionFailed(outcome.failure);
}

void service::onCoreExited(const ProxyCore::Outcome& reason)
{
    if (!m_isConnected)
        return;
    Debugger() << "[Service][Disconnected]: " << "The proxy core exited: " << logLines(reason);
    applyDisconnectedState();
    emit connectionFailed(reason.failure);
}

void service::applyConnectedState()
{
    m_isConnected = true;
    emit isConnectedChanged();
    if (!m_proxyTags.isEmpty()) {
        chooseDefaultOutboundAfterConnect();
        Debugger() << "[Service][Connected]: " << "default outbound: " << m_selectedProxy.toStdString()
                   << " auto: " << (m_autoRoute ? "true" : "false");
    } else {
        Debugger() << "[Service][Connected]: " << "proxy list is empty.";
    }
    Debugger() << "[Service][Connected]: " << "Connected";
}

void service::applyDisconnectedState()
{
    ++m_disconnects;
    m_outbounds = QJsonArray();
    m_selectedProxy.clear();
    m_appliedProxy.clear();
    m_appliedAuto = false;
    m_isConnected = false;
    emit isConnectedChanged();
    m_proxyTags.clear();
    emit proxyTagsChanged();
    if (m_autoRoute) {
        m_autoRoute = false;
        emit autoRouteChanged();
    }
    emit selectedProxyChanged();
    Debugger() << "[Service][Disconnected]: Disconnected";
}

// Node selection through the control API

namespace {

constexpr char SelectProxyPrefix[] = "[Service][SelectProxy]: ";
// After connecting the choice goes out again this much later than the first
// push was answered, for a core whose control API was not yet listening.
constexpr int SecondPushDelayMs = 600;

// {"name": "<tag>"}, the tag escaped as JSON requires.
QByteArray selectionBody(const QString& tag)
{
    const QByteArray array = QJsonDocument(QJsonArray{tag}).toJson(QJsonDocument::Compact);
    // The array's one element, without its brackets: the tag as a JSON string.
    return "{\"name\": " + array.mid(1, array.size() - 2) + "}";
}

} // namespace

void service::pushProxySelection(const QString& tag, bool chosen, std::function<void()> answered)
{
    if (m_selectedProxy != tag) {
        m_selectedProxy = tag;
        emit selectedProxyChanged();
    }

    const QUrl url(QStringLiteral("http://") + m_controlApiAddress + QStringLiteral("/proxies/") + m_selectorTag,
                   QUrl::TolerantMode);
    const QByteArray body = selectionBody(tag);
    Debugger() << SelectProxyPrefix << url.toString().toStdString();
    Debugger() << SelectProxyPrefix << body.toStdString();
    const quint64 push = ++m_pushes;
    const quint64 disconnects = m_disconnects;
    const bool automatic = m_autoRoute;
    // Whatever the answer, it counts only for the connection it was sent in.
    const auto current = [this, disconnects] { return m_disconnects == disconnects; };
    NetworkHandler::getDirectInstance()->request().url(url).body(body).authToken(controlApiSecret()).jsonAsync(
        "PUT", this,
        [this, tag, push, automatic, current, answered](const QJsonDocument&) {
            Debugger() << SelectProxyPrefix << "Proxy selected successfully: " << tag.toStdString();
            // The newest selection the core took: what a refused later one
            // goes back to.
            if (current() && push > m_appliedPush) {
                m_appliedPush = push;
                m_appliedProxy = tag;
                m_appliedAuto = automatic;
            }
            if (answered)
                answered();
        },
        [this, push, chosen, current, answered](const NetworkError& error) {
            Debugger() << SelectProxyPrefix << "Failed to select proxy: " << error.message().toStdString();
            if (error.isConnectionError())
                Debugger() << SelectProxyPrefix << "Connection error - is sing-box running?";
            // An older answer never overrides a newer selection; the
            // connection's own choice goes out once more by itself.
            if (current() && push == m_pushes && chosen)
                undoRefusedSelection();
            if (answered)
                answered();
        });
}

void service::undoRefusedSelection()
{
    if (m_selectedProxy != m_appliedProxy) {
        m_selectedProxy = m_appliedProxy;
        emit selectedProxyChanged();
    }
    setAutoRoute(m_appliedAuto);
    emit proxySelectionFailed();
}

bool service::selectProxy(QString tag)
{
    return chooseProxy(tag, false);
}

bool service::selectProxyAuto(QString tag)
{
    return chooseProxy(tag, true);
}

bool service::chooseProxy(const QString& tag, bool automatic)
{
    // The choice is remembered under the selected subscription, which a
    // start under way (one resumed after a restart, too) holds for itself.
    if (m_coreBusy) {
        Debugger() << SelectProxyPrefix << "The proxy core is still starting or stopping";
        return false;
    }
    if (!m_proxyTags.contains(tag))
        return false;
    setAutoRoute(automatic);
    if (m_nodeMemory.remember)
        m_nodeMemory.remember(m_selectedSubscription, tag, automatic);

    if (m_isConnected) {
        pushProxySelection(tag, true);
        return true;
    }
    // Nothing goes out: the next connection chooses again from what was
    // remembered.
    if (m_selectedProxy != tag) {
        m_selectedProxy = tag;
        emit selectedProxyChanged();
    }
    return true;
}

void service::chooseDefaultOutboundAfterConnect()
{
    if (m_proxyTags.isEmpty() || !m_nodeMemory.choose)
        return;
    bool usedAuto = false;
    const QString tag = m_nodeMemory.choose(m_selectedSubscription, m_proxyTags, &usedAuto);
    if (tag.isEmpty())
        return;

    m_selectedProxy = tag;
    emit selectedProxyChanged();
    setAutoRoute(usedAuto);
    // What a refused choice of the user's goes back to, until the core
    // takes another.
    m_appliedPush = m_pushes;
    m_appliedProxy = tag;
    m_appliedAuto = usedAuto;

    if (!m_isConnected || !m_proxyTags.contains(tag))
        return;
    // Counted before the first push: a disconnect before its answer cancels
    // the second.
    const quint64 disconnects = m_disconnects;
    pushProxySelection(tag, false, [this, tag, disconnects] {
        QTimer::singleShot(SecondPushDelayMs, Qt::PreciseTimer, this, [this, tag, disconnects] {
            // Not once a disconnect has begun, not after a change of nodes, and
            // never over a node the user picked meanwhile.
            if (m_disconnects == disconnects && m_isConnected && m_proxyTags.contains(tag)
                && m_selectedProxy == tag) {
                pushProxySelection(tag, false);
                return;
            }
            Debugger() << SelectProxyPrefix << "Second push left out: the connection or its node changed";
        });
    });
}

// TUN mode, privilege requests and the pending connection

namespace {

constexpr char PendingKey[] = "pendingConnectSubscription";

} // namespace

void service::setTunEnabled(bool enabled)
{
    if (enabled == m_tunEnabled)
        return;
    if (enabled && !Privilege::usesNativeVpnApi() && !Privilege::hasElevatedPrivileges()) {
        Debugger() << "[Service] TUN mode requested but no privileges";
        return;
    }
    m_tunEnabled = enabled;
    emit tunEnabledChanged();
    // A running core keeps its configuration until the next start.
    if (!m_proxyTags.isEmpty())
        writeConfig(m_configFile, currentConfig());
}

bool service::requestPrivileges()
{
    constexpr char prefix[] = "[Service][RequestPrivileges]: ";
    if (privilegesAlreadyHeld(prefix))
        return true;
    return askForPrivileges(prefix, [](QObject* context, Privilege::Answer answered) {
        return Privilege::requestElevation(tr("Enable TUN mode for VPN connection"), context, std::move(answered));
    });
}

bool service::requestPrivilegesWithPassword(QString password)
{
    constexpr char prefix[] = "[Service][RequestPrivilegesWithPassword]: ";
    if (privilegesAlreadyHeld(prefix))
        return true;
    return askForPrivileges(prefix, [password](QObject* context, Privilege::Answer answered) {
        return Privilege::requestElevationWithPassword(tr("Enable TUN mode for VPN connection"), password, context,
                                                       std::move(answered));
    });
}

bool service::askForPrivileges(
    const char* prefix,
    const std::function<Failure(QObject* context, std::function<void(bool, const Failure&)>)>& request)
{
    // One prompt at a time: a second would grant nothing the first does not.
    if (m_requestingPrivileges) {
        Debugger() << prefix << "A request is already waiting for its answer";
        return false;
    }
    Debugger() << prefix << "Requesting privilege elevation";
    // The answer comes from the event loop, never from within the request.
    const Failure blocker = request(this, [this](bool obtained, const Failure& failure) {
        privilegesAnswered(obtained, failure);
    });
    if (blocker.isFailure()) {
        qWarning().noquote().nospace() << prefix << "Cannot request elevation on this platform";
        // The click that asked would otherwise come to nothing in silence.
        emit connectionFailed(blocker);
        return false;
    }
    m_requestingPrivileges = true;
    emit requestingPrivilegesChanged();
    return true;
}

void service::privilegesAnswered(bool obtained, const Failure& failure)
{
    // A prompt the user turned down needs no word.
    if (!obtained && failure.isFailure())
        emit connectionFailed(failure);
    m_requestingPrivileges = false;
    emit requestingPrivilegesChanged();
    if (obtained)
        emit hasPrivilegesChanged();
    emit privilegeRequestFinished(obtained);
}

bool service::privilegesAlreadyHeld(const char* prefix) const
{
    if (Privilege::usesNativeVpnApi()) {
        Debugger() << prefix << "Platform uses native VPN API, no elevation needed";
        return true;
    }
    if (Privilege::hasElevatedPrivileges()) {
        Debugger() << prefix << "Already have elevated privileges";
        return true;
    }
    return false;
}

// The URL carries the subscription token: it is kept sealed, and written at
// once because the program may quit right after.
void service::preparePendingConnection(QString subUrl)
{
    QSettings settings = App::settings();
    settings.beginGroup(QLatin1String(ServiceGroup));
    const QString sealed = SecretSeal::seal(subUrl);
    if (sealed.isEmpty()) {
        // Never in the clear; and no older pending connection in its place.
        Debugger() << "[Service][PreparePendingConnection]: " << "Pending connection not stored";
        settings.remove(QLatin1String(PendingKey));
    } else {
        settings.setValue(QLatin1String(PendingKey), sealed);
    }
    settings.endGroup();
    settings.sync();
}

void service::clearPendingConnection()
{
    QSettings settings = App::settings();
    settings.beginGroup(QLatin1String(ServiceGroup));
    settings.remove(QLatin1String(PendingKey));
    settings.endGroup();
    settings.sync();
}

bool service::resumePendingConnection()
{
    constexpr char prefix[] = "[Service][ResumePendingConnection]: ";
    // Taken out before anything else, so a pending connection is tried once.
    QString subUrl;
    {
        QSettings settings = App::settings();
        settings.beginGroup(QLatin1String(ServiceGroup));
        subUrl = SecretSeal::unseal(settings.value(QLatin1String(PendingKey)).toString());
        settings.remove(QLatin1String(PendingKey));
        settings.endGroup();
        settings.sync();
    }
    if (subUrl.isEmpty())
        return false;

    Debugger() << prefix << "Resuming pending connection for: "
               << QUrl(subUrl).adjusted(QUrl::RemoveQuery).toString().toStdString();
    if (!selectSubscription(subUrl)) {
        qWarning().noquote().nospace() << prefix << "Failed to restore subscription";
        return false;
    }
    emit pendingConnectionResumeStarted(subUrl);
    if (!m_isConnected)
        toggleConnectionDesktop();
    return m_isConnected || m_coreBusy;
}
