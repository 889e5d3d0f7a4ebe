#include "linkPolicy.h"

LinkPolicy::LinkPolicy(QObject* parent) : QObject(parent)
{
}

LinkPolicy::~LinkPolicy() = default;

bool LinkPolicy::readable(const QString& link)
{
    return !link.isEmpty() && QUrl(link, QUrl::StrictMode).isValid();
}

QUrl LinkPolicy::openable(const QString& link, bool mailAllowed)
{
    if (!readable(link))
        return {};
    const QUrl url(link, QUrl::StrictMode);
    // Schemes are read in lower case.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? QUrl() : url;
    if (mailAllowed && scheme == QLatin1String("mailto") && url.host().isEmpty() && !url.path().isEmpty())
        return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return {};
}
