/*
 * Registers one object with QDesktopServices as the handler of a list of schemes and keeps the
 * opened URLs as text. The slot named at registration decides what an opening does: "open" records
 * it, while the failing state names a missing slot, so the call fails inside Qt. A change of state
 * therefore registers the schemes again and swaps the process-wide message handler with it.
 */
#include "urlRecorder.h"

#include <QDesktopServices>

namespace {

// QDesktopServices reports an opening as failed only when it cannot call its
// handler: a failing recorder names a slot it does not have. The warning Qt
// gives for that is dropped, nothing else.
constexpr char FailingSlot[] = "refuse";
QtMessageHandler previousHandler = nullptr;

void dropRefusalWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && message.startsWith(QLatin1String("QMetaObject::invokeMethod: No such method UrlRecorder::")
                              + QLatin1String(FailingSlot)))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

UrlRecorder::UrlRecorder(QObject* parent) : QObject(parent)
{
    for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "smb", "tel"})
        capture(QString::fromLatin1(scheme));
}

UrlRecorder::~UrlRecorder()
{
    setFailing(false);
    for (const QString& scheme : std::as_const(m_schemes))
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::setFailing(bool failing)
{
    // Needed for more than the signal: a second true would save dropRefusalWarning as its own
    // previousHandler, and the next message passed on would recurse without end.
    if (failing == m_failing)
        return;
    m_failing = failing;
    if (failing)
        previousHandler = qInstallMessageHandler(dropRefusalWarning);
    else
        qInstallMessageHandler(previousHandler);
    for (const QString& scheme : std::as_const(m_schemes))
        registerHandler(scheme);
    Q_EMIT failingChanged();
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
    // setFailing() and the destructor walk this list, so a scheme added while failing is switched
    // back and released like the first ones.
    m_schemes.append(scheme);
    registerHandler(scheme);
}

void UrlRecorder::registerHandler(const QString& scheme)
{
    QDesktopServices::setUrlHandler(scheme, this, m_failing ? FailingSlot : "open");
}

void UrlRecorder::open(const QUrl& url)
{
    m_urls.append(url.toString());
    Q_EMIT urlsChanged();
}
