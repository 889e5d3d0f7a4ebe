/*
 * Fetches announcement lists from the panel, keeps the entries meant to be shown and hands them
 * out as maps. The pop-up list is filled either in the background, guarded by the token the
 * request was sent with, or on request through fetchVisibleAnnouncements, which also serves the
 * page list and uses m_loading to let one such call run at a time. Either way a reply is filtered
 * by fillVisibleAnnouncements before it replaces a list. A change of the signed-in state empties
 * both lists through reset.
 */
#include "announcementHandler.h"

#include "account/authHandler.h"
#include "apiEndpoints.h"
#include "backend/announcementBodyView.h"
#include "session/panelCall.h"
#include "session/session.h"

#include <QUrlQuery>

#include <algorithm>

namespace {

// The pop-up list asked for after a sign-in.
constexpr int PopupPage = 1;
constexpr int PopupSize = 10;

QUrl announcementListUrl(int page, int size, bool popupOnly)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("size"), QString::number(size));
    // Left out rather than sent as false: page 1, size 10 gives "page=1&size=10", with
    // "&popup=true" added for pop-ups.
    if (popupOnly)
        query.addQueryItem(QStringLiteral("popup"), QStringLiteral("true"));
    QUrl url(ApiEndpoints::Announcement::List);
    url.setQuery(query);
    return url;
}

// The panel may send announcements it does not show; they go nowhere.
void fillVisibleAnnouncements(const API::AnnouncementListResponse& reply, bool popupOnly,
                              std::vector<API::Announcement>& target)
{
    target.clear();
    for (const API::Announcement& announcement : reply.announcements) {
        // The popup flag is tested here too, so the result does not depend on the panel having
        // applied the query. A page can thus come out shorter than asked for: 10 received with 2
        // not shown leaves 8.
        if (announcement.show && (!popupOnly || announcement.popup))
            target.push_back(announcement);
    }
    // Their images' decoders start with the list, not with the first body
    // opened.
    QStringList contents;
    for (const API::Announcement& announcement : target)
        contents.append(announcement.content);
    AnnouncementBodyView::prepareFor(contents);
}

} // namespace

AnnouncementHandler::AnnouncementHandler(QObject* parent) : QObject(parent)
{
    AuthHandler* auth = AuthHandler::getInstance();
    // Queued, so that the reset on the same sign-in has run before the fetch.
    const auto fetchPopups = [this] { fetchPopupAnnouncementsAsync(PopupPage, PopupSize); };
    connect(auth, &AuthHandler::loginSucceeded, this, fetchPopups, Qt::QueuedConnection);
    connect(auth, &AuthHandler::sessionRestored, this, fetchPopups, Qt::QueuedConnection);
    // Direct, so the lists are already empty when the emitting call goes on; the queued fetches
    // above then fill them afterwards.
    connect(auth, &AuthHandler::isLoggedInChanged, this, &AnnouncementHandler::reset,
            Qt::DirectConnection);
    // A list call of the session that ended never answers.
    connect(Session::instance(), &Session::epochChanged, this, [this] { setLoading(false); },
            Qt::DirectConnection);
}

AnnouncementHandler::~AnnouncementHandler() = default;

AnnouncementHandler* AnnouncementHandler::getInstance()
{
    // Built on the first call, which is also when the sign-in signals get connected: one emitted
    // earlier starts no fetch.
    static AnnouncementHandler instance;
    return &instance;
}

bool AnnouncementHandler::hasFetchedPageAnnouncements() const
{
    // A flag rather than a test for an empty list: a panel without visible announcements still
    // counts as fetched.
    return m_pageFetched;
}

void AnnouncementHandler::fetchPopupAnnouncementsAsync(int page, int size)
{
    AuthHandler* auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return;
    const QString token = auth->authToken();
    if (token.isEmpty())
        return;
    // The open request for this token serves this call too.
    if (m_popupInFlight && m_inFlightToken == token)
        return;
    m_popupInFlight = true;
    m_inFlightToken = token;

    // Frees the slot only for the request that holds it. If token A's reply comes after a request
    // for token B went out, m_inFlightToken is B and B's marks stay.
    const auto settle = [this, token] {
        if (token == m_inFlightToken) {
            m_popupInFlight = false;
            m_inFlightToken.clear();
        }
    };
    const QUrl url = announcementListUrl(page, size, true);
    PanelCall::request(url, token)
        .getAsync(
            this,
            [this, token, settle](const QJsonDocument& document) {
                // Comes before the checks, so that a reply dropped by them still frees the slot;
                // otherwise later calls with this token would return early.
                settle();
                // Signed out or another session meanwhile: not this one's list.
                AuthHandler* auth = AuthHandler::getInstance();
                if (!auth->isLoggedIn() || auth->authToken() != token)
                    return;
                const auto reply = API::fromJson<API::AnnouncementListResponse>(document.object());
                if (reply.msg != API::SuccessMsg)
                    return;
                fillVisibleAnnouncements(reply, true, m_popupAnnouncements);
                emit popupAnnouncementsChanged();
            },
            [settle](const NetworkError&) { settle(); });
}

// Returns true once the call is sent, not once it succeeded. `done` runs only on success; a failed
// call emits operationFailed and leaves the caller's list as it was. While another call is loading
// it returns false without a signal.
bool AnnouncementHandler::fetchVisibleAnnouncements(int page, int size, bool popupOnly,
                                                    std::function<void(std::vector<API::Announcement>)> done)
{
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        emit operationFailed(Failure(Failure::Code::AuthRequired));
        return false;
    }
    if (m_loading)
        return false;

    setLoading(true);
    PanelCall::send(this, PanelCall::Call{announcementListUrl(page, size, popupOnly)},
                    [this, popupOnly, done = std::move(done)](const PanelCall::Answer& answer) {
                        // Cleared before the outcome is reported, so that a slot reacting to it
                        // can start the next call.
                        setLoading(false);
                        if (answer.outcome != ChangeOutcome::Done) {
                            emit operationFailed(answer.failure(Failure::Code::FetchFailed));
                            return;
                        }
                        std::vector<API::Announcement> visible;
                        fillVisibleAnnouncements(API::fromJson<API::AnnouncementListResponse>(answer.envelope),
                                                 popupOnly, visible);
                        done(std::move(visible));
                    });
    return true;
}

bool AnnouncementHandler::fetchPopupAnnouncements(int page, int size)
{
    return fetchVisibleAnnouncements(page, size, true, [this](std::vector<API::Announcement> list) {
        m_popupAnnouncements = std::move(list);
        emit popupAnnouncementsChanged();
    });
}

bool AnnouncementHandler::fetchPageAnnouncements(int page, int size)
{
    return fetchVisibleAnnouncements(page, size, false, [this](std::vector<API::Announcement> list) {
        m_pageAnnouncements = std::move(list);
        // Stable, so the panel's order holds within the pinned and the unpinned: a, B, c, D with B
        // and D pinned becomes B, D, a, c.
        std::stable_sort(m_pageAnnouncements.begin(), m_pageAnnouncements.end(),
                         [](const API::Announcement& a, const API::Announcement& b) {
                             return a.pinned && !b.pinned;
                         });
        // Set before the signal, which also notifies hasFetchedPageAnnouncements.
        m_pageFetched = true;
        emit pageAnnouncementsChanged();
    });
}

bool AnnouncementHandler::ensurePageAnnouncements(int page, int size)
{
    // No signal follows in this case: true means either that the list is already here or that a
    // call was sent.
    if (hasFetchedPageAnnouncements())
        return true;
    return fetchPageAnnouncements(page, size);
}

QVariantMap AnnouncementHandler::getPopupAnnouncement(int index) const
{
    // Checked while still signed: the cast below would turn -1 into a huge index.
    if (index < 0 || index >= popupAnnouncementCount())
        return {};
    return announcementToMap(m_popupAnnouncements[std::size_t(index)]);
}

QVariantMap AnnouncementHandler::getPageAnnouncement(int index) const
{
    if (index < 0 || index >= pageAnnouncementCount())
        return {};
    return announcementToMap(m_pageAnnouncements[std::size_t(index)]);
}

QVariantMap AnnouncementHandler::announcementToMap(const API::Announcement& announcement)
{
    return QVariantMap{
        {QStringLiteral("id"), announcement.id},
        {QStringLiteral("title"), announcement.title},
        {QStringLiteral("content"), announcement.content},
        {QStringLiteral("show"), announcement.show},
        {QStringLiteral("pinned"), announcement.pinned},
        {QStringLiteral("popup"), announcement.popup},
        {QStringLiteral("created_at"), double(announcement.created_at)},
        {QStringLiteral("updated_at"), double(announcement.updated_at)},
    };
}

void AnnouncementHandler::reset()
{
    const bool hadPopups = !m_popupAnnouncements.empty();
    // A fetched but empty list counts as well, since hasFetchedPageAnnouncements changes with it.
    const bool hadPage = !m_pageAnnouncements.empty() || m_pageFetched;
    m_popupAnnouncements.clear();
    m_pageAnnouncements.clear();
    // Forgetting the open request lets the next sign-in fetch at once, even with the same token.
    m_popupInFlight = false;
    m_inFlightToken.clear();
    m_pageFetched = false;
    if (hadPopups)
        emit popupAnnouncementsChanged();
    if (hadPage)
        emit pageAnnouncementsChanged();
}

void AnnouncementHandler::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit isLoadingChanged();
}
