#include "linkRule.h"

namespace {

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The URL of a web page or a mail address as it would be opened, before it
// is judged for what it hides; empty for any other kind.
QUrl candidate(const QString& link, bool mailAllowed)
{
    if (!LinkRule::readable(link))
        return {};
    const QUrl url(link, QUrl::StrictMode);
    // Schemes are read in lower case.
    const QString scheme = url.scheme();
    if (isWebScheme(scheme))
        return url.host().isEmpty() ? QUrl() : url;
    if (mailAllowed && scheme == QLatin1String("mailto") && url.host().isEmpty() && !url.path().isEmpty())
        return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return {};
}

// C0 and C1 controls, DEL, and the line and paragraph separators.
bool breaksALine(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Any such character in the URL, written out or percent-encoded: the
// encoded form decoded once, as the handler that receives it does.
bool holdsControls(const QUrl& url)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(url.toEncoded());
    for (const char32_t c : QString::fromUtf8(decoded).toUcs4()) {
        if (breaksALine(c))
            return true;
    }
    return false;
}

// An "@" in a web page's authority, written out or encoded, even with no
// name before it: the text before it reads as the site. Read on the text,
// since the parsed URL drops an empty one.
bool authorityHasUser(const QString& link, const QUrl& url)
{
    if (!url.userInfo().isEmpty())
        return true;
    const qsizetype start = link.indexOf(QLatin1String("//"));
    if (start < 0)
        return false;
    qsizetype end = start + 2;
    while (end < link.size() && link.at(end) != u'/' && link.at(end) != u'?' && link.at(end) != u'#')
        ++end;
    const QStringView authority = QStringView(link).sliced(start + 2, end - start - 2);
    return authority.contains(u'@') || authority.contains(QLatin1String("%40"), Qt::CaseInsensitive);
}

} // namespace

namespace LinkRule {

bool readable(const QString& link)
{
    return !link.isEmpty() && QUrl(link, QUrl::StrictMode).isValid();
}

bool misleading(const QString& link, bool mailAllowed)
{
    const QUrl url = candidate(link, mailAllowed);
    if (url.isEmpty())
        return false;
    if (url.scheme() != QLatin1String("mailto") && authorityHasUser(link, url))
        return true;
    return holdsControls(url);
}

QUrl openable(const QString& link, bool mailAllowed)
{
    return misleading(link, mailAllowed) ? QUrl() : candidate(link, mailAllowed);
}

bool namesWebPage(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && isWebScheme(url.scheme().toLower()) && !url.host().isEmpty();
}

} // namespace LinkRule
