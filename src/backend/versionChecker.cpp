/*
 * Fetches a small JSON document over HTTP and turns it into the flags and texts that decide
 * whether the app may be used. A check first resets the state and then sends one asynchronous
 * request; the reply is parsed into a Document and applied, while a network error or a refused
 * document ends in finishWithError. Parsing and comparing are free of object state, so only the
 * apply and finish steps change members. Those go through setters that signal real changes, and
 * the order of the setter calls matters because canUseApp is derived from three flags at once.
 */
#include "versionChecker.h"

#include "appConstants.h"
#include "network/networkHandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int RequestTimeoutMs = 15000;

// The window opens the update page in the system browser, so a document
// may only name a web page there, never another URL handler.
bool isWebPageUrl(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

VersionChecker* VersionChecker::getInstance()
{
    static VersionChecker instance;
    return &instance;
}

QString VersionChecker::currentVersion() const
{
    return QString::fromLatin1(App::Version);
}

bool VersionChecker::parseVersion(const QString& text, QList<int>& parts)
{
    QString version = text.trimmed();
    // Without a suffix the search ends at cend(), so the truncation keeps the whole text. Cutting
    // at the first sign also drops dots behind it: "1.2-rc.3" gives 1, 2.
    const auto suffix = std::find_if(version.cbegin(), version.cend(), [](QChar c) {
        return c == QLatin1Char('+') || c == QLatin1Char('-');
    });
    version.truncate(suffix - version.cbegin());

    parts.clear();
    // Empty parts are kept so that "2..1", "2." and an empty text fail instead of being read as
    // shorter versions.
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            return false;
        bool ok = false;
        // A number too large for int clears ok and fails the parse. On failure parts may already
        // hold the leading numbers, so callers must check the result before using it.
        const int number = piece.toInt(&ok, 10);
        if (!ok || number < 0)
            return false;
        parts.append(number);
    }
    return true;
}

int VersionChecker::compareVersions(const QString& a, const QString& b)
{
    QList<int> left;
    QList<int> right;
    // b is read first, so two unreadable versions compare as equal, not as below.
    if (!parseVersion(b, right))
        return 0;
    if (!parseVersion(a, left))
        return -1;
    const qsizetype length = std::max(left.size(), right.size());
    // Padding makes "2.1" equal to "2.1.0" and below "2.1.3". Parts compare as numbers, so "2.10"
    // is above "2.9".
    left.resize(length, 0);
    right.resize(length, 0);
    for (qsizetype i = 0; i < length; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

void VersionChecker::checkMinimumSupportedVersion()
{
    if (m_isChecking)
        return;
    // Cleared before updateRequired: after an earlier check that required an update, the other
    // order would make canUseApp true for a moment and signal it.
    setChecked(false);
    setUpdateRequired(false);
    setMinimumVersion(QString());
    setUpdateUrl(QString());
    setFailure(Failure());
    setChecking(true);

    NetworkHandler::getDirectInstance()
        ->request()
        .url(QUrl(App::versionDocumentUrl()))
        .header("Accept", "application/json")
        .timeout(RequestTimeoutMs)
        .getRawAsync(
            this,
            [this](const QByteArray& body) { applyDocument(readDocument(body)); },
            [this](const NetworkError& error) { finishWithError(error.failure()); });
}

void VersionChecker::exitApplication() const
{
    QCoreApplication::exit(0);
}

VersionChecker::Document VersionChecker::readDocument(const QByteArray& body)
{
    const auto refused = [](const QString& why) { return Document{QString(), QString(), why}; };
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (!json.isObject())
        return refused(QStringLiteral("Invalid version response"));
    const QJsonObject document = json.object();
    // toString() gives an empty string for a value that is not a JSON string, so a bare number
    // here is reported as missing.
    const QString minimum = document.value(QLatin1String("min_version")).toString().trimmed();
    if (minimum.isEmpty())
        return refused(QStringLiteral("Version response is missing min_version"));
    QList<int> parts;
    if (!parseVersion(minimum, parts))
        return refused(QStringLiteral("Version response has an invalid min_version"));
    const QString updateUrl = document.value(QLatin1String("update_url")).toString().trimmed();
    // Required even when this build is new enough: a document without a usable page is refused
    // whole.
    if (!isWebPageUrl(updateUrl))
        return refused(QStringLiteral("Version response has an invalid update_url"));
    return {minimum, updateUrl, QString()};
}

void VersionChecker::applyDocument(const Document& document)
{
    if (!document.fault.isEmpty()) {
        qWarning().noquote() << "[VersionChecker] Version document refused:" << document.fault;
        finishWithError(Failure(Failure::Code::VersionDocumentInvalid));
        return;
    }
    const QString& minimum = document.minimumVersion;
    const QString& updateUrl = document.updateUrl;
    // readDocument has already parsed the minimum, so the "unreadable b is equal" case can't let a
    // build through here. An unreadable own version counts as too old.
    const bool tooOld = compareVersions(currentVersion(), minimum) < 0;
    qDebug().noquote() << "[VersionChecker] Minimum version" << minimum
                       << (tooOld ? "- update required" : "- version check passed");
    setMinimumVersion(minimum);
    setUpdateUrl(updateUrl);
    setUpdateRequired(tooOld);
    setChecked(true);
    // Last, because canUseApp stays false while checking: listeners see it turn true only once the
    // minimum, the page and the verdict are all in place.
    setChecking(false);
}

void VersionChecker::finishWithError(const Failure& failure)
{
    qWarning().noquote() << "[VersionChecker] Version check failed:" << failure.logText();
    setFailure(failure);
    setMinimumVersion(QString());
    setUpdateUrl(QString());
    // Set although no minimum is known, so updateRequired alone doesn't prove the build is old;
    // failure tells the two cases apart.
    setUpdateRequired(true);
    setChecked(true);
    setChecking(false);
}

void VersionChecker::setFlag(bool& flag, bool value, void (VersionChecker::*changed)())
{
    if (flag == value)
        return;
    // Taken before the write, since canUseApp is computed from the flags and has no stored value
    // to compare with later. Clearing updateRequired while checked is still false, for example,
    // signals only that flag.
    const bool couldUseApp = canUseApp();
    flag = value;
    Q_EMIT(this->*changed)();
    if (canUseApp() != couldUseApp)
        Q_EMIT canUseAppChanged();
}

void VersionChecker::setText(QString& text, const QString& value, void (VersionChecker::*changed)())
{
    if (text == value)
        return;
    text = value;
    Q_EMIT(this->*changed)();
}

void VersionChecker::setChecking(bool value)
{
    setFlag(m_isChecking, value, &VersionChecker::isCheckingChanged);
}

void VersionChecker::setChecked(bool value)
{
    setFlag(m_checked, value, &VersionChecker::checkedChanged);
}

void VersionChecker::setUpdateRequired(bool value)
{
    setFlag(m_updateRequired, value, &VersionChecker::updateRequiredChanged);
}

void VersionChecker::setMinimumVersion(const QString& value)
{
    setText(m_minimumVersion, value, &VersionChecker::minimumVersionChanged);
}

void VersionChecker::setUpdateUrl(const QString& value)
{
    setText(m_updateUrl, value, &VersionChecker::updateUrlChanged);
}

void VersionChecker::setFailure(const Failure& value)
{
    if (m_failure == value)
        return;
    m_failure = value;
    Q_EMIT failureChanged();
}
