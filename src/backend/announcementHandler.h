#pragma once

#include "api.h"
#include "network/failure.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// The panel's announcements, in two lists: the pop-up list the window shows
// once after a sign-in or a restored session, fetched in the background, and
// the list of the announcements page, pinned first, fetched on request and
// kept for the user it was fetched for. Announcements the panel does not show
// are in neither. Published to QML as `announcement`.
//
// The content is the panel's rich text, passed on unchanged.
class AnnouncementHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int popupAnnouncementCount READ popupAnnouncementCount NOTIFY popupAnnouncementsChanged)
    Q_PROPERTY(int pageAnnouncementCount READ pageAnnouncementCount NOTIFY pageAnnouncementsChanged)
    Q_PROPERTY(bool hasFetchedPageAnnouncements READ hasFetchedPageAnnouncements
                   NOTIFY pageAnnouncementsChanged)

public:
    explicit AnnouncementHandler(QObject* parent = nullptr);
    ~AnnouncementHandler() override;

    static AnnouncementHandler* getInstance();

    bool isLoading() const { return m_loading; }
    int popupAnnouncementCount() const { return int(m_popupAnnouncements.size()); }
    int pageAnnouncementCount() const { return int(m_pageAnnouncements.size()); }
    bool hasFetchedPageAnnouncements() const;

    // The background fetch of the pop-up list: one request per token at a
    // time, its reply used only while that token is still the session's.
    // Silent whatever happens.
    void fetchPopupAnnouncementsAsync(int page, int size);
    static QVariantMap announcementToMap(const API::Announcement& announcement);

public Q_SLOTS:
    // Sent without waiting: whether the call was taken (signed in, no other
    // list call on its way); its list comes with the list's change signal.
    bool fetchPopupAnnouncements(int page = 1, int size = 10);
    bool fetchPageAnnouncements(int page = 1, int size = 50);
    // The page list already fetched in this session, whatever page and size.
    bool ensurePageAnnouncements(int page = 1, int size = 50);
    QVariantMap getPopupAnnouncement(int index) const;
    QVariantMap getPageAnnouncement(int index) const;

Q_SIGNALS:
    void isLoadingChanged();
    void popupAnnouncementsChanged();
    void pageAnnouncementsChanged();
    void operationFailed(const Failure& failure);

private:
    // Sends the list call; `done` gets the visible announcements.
    bool fetchVisibleAnnouncements(int page, int size, bool popupOnly,
                                   std::function<void(std::vector<API::Announcement>)> done);
    void setLoading(bool loading);
    void reset();

    bool m_loading = false;
    std::vector<API::Announcement> m_popupAnnouncements;
    std::vector<API::Announcement> m_pageAnnouncements;
    bool m_popupInFlight = false;
    QString m_inFlightToken;
    bool m_pageFetched = false;
};
