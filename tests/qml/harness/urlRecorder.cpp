#include "urlRecorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder(QObject* parent) : QObject(parent)
{
    for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "smb", "tel"})
        capture(QString::fromLatin1(scheme));
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : std::as_const(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::clear()
{
    if (m_urls.isEmpty())
        return;
    m_urls.clear();
    Q_EMIT urlsChanged();
}

void UrlRecorder::capture(const QString& scheme)
{
    if (m_schemes.contains(scheme))
        return;
    m_schemes.append(scheme);
    QDesktopServices::setUrlHandler(scheme, this, "open");
}

void UrlRecorder::open(const QUrl& url)
{
    m_urls.append(url.toString());
    Q_EMIT urlsChanged();
}
