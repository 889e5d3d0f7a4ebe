/*
 * Takes each request that reaches the local panel and decides how it is answered. m_server hands
 * it to dispatch(), which records it, looks for a fault set on its path, and runs the registered
 * handler through routedAnswer() where no fault stands in the way. The fault setters differ only
 * in the flags of the one Fault they store per path, and dispatch() reads those flags in a fixed
 * order. The constructor fills in routes and demo data, so listening can start straight after it.
 */
#include "devPanel.h"

#include "appConstants.h"

#include <QUrl>

#include <utility>

DevPanel::DevPanel(QObject* parent)
    : QObject(parent), m_server([this](const DevRequest& request) { return dispatch(request); }, this)
{
    registerVersionRoutes();
    registerAccountRoutes();
    registerStoreRoutes();
    registerSubscribeRoutes();
    registerTicketRoutes();
    registerAnnouncementRoutes();
    seedDemo();
}

bool DevPanel::listen(quint16 port)
{
    return m_server.listenLocal(port);
}

bool DevPanel::listenForEnvironment()
{
    const QUrl configured(qEnvironmentVariable(App::PanelUrlVariable));
    const bool local = configured.host() == QLatin1String("127.0.0.1");
    if (!(local && m_server.listenLocal(quint16(configured.port(0))))) {
        // The panel URL constants were built from the environment at start:
        // requests through them will not reach a panel on another port.
        if (local)
            qWarning("devpanel: port %d is taken; listening elsewhere", configured.port(0));
        if (!m_server.listenLocal(0))
            return false;
    }
    // Written only once listening has succeeded, because baseUrl() then carries the real port; on
    // failure the variable keeps its old value.
    qputenv(App::PanelUrlVariable, baseUrl().toUtf8());
    return true;
}

QString DevPanel::baseUrl() const
{
    return m_server.baseUrl();
}

quint16 DevPanel::port() const
{
    return m_server.serverPort();
}

void DevPanel::route(const QByteArray& method, const QString& path, Handler handler)
{
    // insert() overwrites, so the last handler given for a method and path wins.
    m_routes.insert({method, path}, std::move(handler));
}

void DevPanel::injectFault(const QString& path, const DevResponse& response, int times)
{
    // Replaces a fault the path already has, its deferral included. The handler does not run, as
    // routed stays false.
    m_faults.insert(path, Fault{response, times});
}

void DevPanel::delayAnswers(const QString& path, int delayMs, int times)
{
    DevResponse delay;
    delay.delayMs = delayMs;
    m_faults.insert(path, Fault{delay, times, true});
}

void DevPanel::holdAnswers(const QString& path, int times)
{
    DevResponse hold;
    hold.held = true;
    m_faults.insert(path, Fault{hold, times, true});
}

void DevPanel::dropAfterActing(const QString& path, int times)
{
    DevResponse drop;
    drop.dropConnection = true;
    m_faults.insert(path, Fault{drop, times, true});
}

void DevPanel::loseAnswerAfterActing(const QString& path, const DevResponse& lost, int times)
{
    m_faults.insert(path, Fault{lost, times, true, true});
}

void DevPanel::actLater(const QString& path, int times, bool dropConnection)
{
    Fault fault;
    fault.response.stall = !dropConnection;
    fault.response.dropConnection = dropConnection;
    fault.remaining = times;
    fault.actsLater = true;
    m_faults.insert(path, fault);
}

int DevPanel::actOnWaitingRequests()
{
    // The list is emptied before the handlers run, so each waiting request acts once. Calling
    // routedAnswer() directly means it is neither recorded again nor met by a fault.
    const QList<DevRequest> waiting = std::exchange(m_waitingRequests, {});
    for (const DevRequest& request : waiting)
        routedAnswer(request);
    return int(waiting.size());
}

void DevPanel::reshapeAnswers(const QString& path, std::function<DevResponse(const DevResponse&)> reshape, int times)
{
    Fault fault;
    fault.remaining = times;
    fault.routed = true;
    fault.reshape = std::move(reshape);
    m_faults.insert(path, fault);
}

void DevPanel::deferFault(const QString& path, int answers)
{
    // The fault has to be set first; without one this does nothing. With answers at 2, the third
    // request is the first to meet the fault.
    const auto fault = m_faults.find(path);
    if (fault != m_faults.end())
        fault->deferred = answers;
}

void DevPanel::clearFaults()
{
    m_faults.clear();
}

QList<DevRequest> DevPanel::requestsTo(const QString& path) const
{
    QList<DevRequest> found;
    for (const DevRequest& request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

DevResponse DevPanel::dispatch(const DevRequest& request)
{
    // Recorded before the fault lookup, so requestsTo() also shows requests that were dropped or
    // stalled.
    m_requests.append(request);

    auto fault = m_faults.find(request.path);
    if (fault != m_faults.end() && fault->deferred > 0) {
        --fault->deferred;
        return routedAnswer(request);
    }
    if (fault != m_faults.end()) {
        // All that is needed later is copied here, because the erase below invalidates the
        // iterator.
        DevResponse response = fault->response;
        const bool routed = fault->routed;
        const bool replaces = fault->replacesAnswer;
        const bool later = fault->actsLater;
        const auto reshape = fault->reshape;
        // A count of 2 falls to 1, then to 0, and the fault is gone. The default of -1 is not
        // counted down and lasts until cleared.
        if (fault->remaining > 0 && --fault->remaining == 0)
            m_faults.erase(fault);
        if (later)
            m_waitingRequests.append(request);
        if (!routed)
            return response;
        DevResponse answer = routedAnswer(request);
        if (reshape)
            return reshape(answer);
        if (replaces) {
            // With no body and a cutAt of 0 or more, the fault lends only its cut point to the
            // route's answer.
            if (!response.body.isEmpty() || response.cutAt < 0)
                return response;
            answer.cutAt = response.cutAt;
            return answer;
        }
        answer.delayMs = response.delayMs;
        answer.held = response.held;
        answer.dropConnection = response.dropConnection;
        return answer;
    }
    return routedAnswer(request);
}

DevResponse DevPanel::routedAnswer(const DevRequest& request)
{
    const auto handler = m_routes.constFind({request.method, request.path});
    if (handler != m_routes.constEnd())
        return (*handler)(request);

    // No handler fits both method and path. A path known under another method gives 405, an
    // unknown one 404.
    for (auto it = m_routes.constBegin(); it != m_routes.constEnd(); ++it) {
        if (it.key().second == request.path)
            return DevResponse::text("<html><body>405 Method Not Allowed</body></html>", 405,
                                     "text/html");
    }
    return DevResponse::text("<html><body><h1>404 Not Found</h1></body></html>", 404, "text/html");
}

void DevPanel::setVersionDocument(const QByteArray& body, int status)
{
    m_versionDocument = body;
    m_versionStatus = status;
    // A flag instead of a test for an empty body, so that an empty document can be served too.
    m_versionDocumentSet = true;
}

void DevPanel::registerVersionRoutes()
{
    // Until a test sets one, the update page is the stand-in's own, so the
    // addresses built on it (payment icons, checkout return, legal pages)
    // never leave the machine.
    route("GET", QStringLiteral("/client/version.json"), [this](const DevRequest&) {
        if (!m_versionDocumentSet) {
            // Asked for on each request, since the port is not known yet when the routes are
            // registered.
            const QString page = baseUrl() + QStringLiteral("/download");
            return DevResponse::text(
                QStringLiteral(R"({"min_version":"1.0.0","update_url":"%1"})").arg(page).toUtf8(), 200,
                "application/json");
        }
        return DevResponse::text(m_versionDocument, m_versionStatus, "application/json");
    });
    route("GET", QStringLiteral("/download"), [](const DevRequest&) {
        return DevResponse::text("<!DOCTYPE html><html><body><h1>Nuvrel VPN downloads</h1></body></html>",
                                 200, "text/html; charset=utf-8");
    });
}

void DevPanel::seedDemo()
{
    Account& demo = addAccount(QString::fromLatin1(DemoEmail), QString::fromLatin1(DemoPassword));
    demo.user.insert(QStringLiteral("balance"), 12800);
    demo.user.insert(QStringLiteral("gift_amount"), 500);
    demo.user.insert(QStringLiteral("refer_code"), QStringLiteral("NUVDEMO8"));
    seedDemoSubscriptions(demo);
    seedDemoHelpDesk();
}
