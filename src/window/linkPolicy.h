#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Which links the window hands to the system's handlers, decided on the URL
// that is handed on, never on the text: a link is read strictly, and one
// that does not read so is refused, since a lenient reading opens something
// other than what the text shows. Web pages go as read; a mail address, where
// one is taken, goes without its query and fragment (which can name files to
// attach); anything else is refused. A link that would open somewhere else
// than a reader takes it to go is refused too: a web page with user
// information ("https://nuvrel.com@evil.example/" opens evil.example), or a
// URL with a line break or another control character, raw or percent-encoded
// (a mail program takes one in an address for a new header). Published to
// QML as "links".
class LinkPolicy : public QObject
{
    Q_OBJECT
public:
    explicit LinkPolicy(QObject* parent = nullptr);
    ~LinkPolicy() override;

    // The URL to open for the link, empty when it is refused.
    static QUrl openable(const QString& link, bool mailAllowed);
    // Whether the link reads as a URL at all.
    static bool readable(const QString& link);
    // Whether the link is refused for what it would mislead a reader into
    // opening, not for its kind.
    static bool misleading(const QString& link, bool mailAllowed);

    Q_INVOKABLE QUrl webPage(const QString& link) const { return openable(link, false); }
    Q_INVOKABLE QUrl webPageOrMail(const QString& link) const { return openable(link, true); }
    Q_INVOKABLE bool isReadable(const QString& link) const { return readable(link); }
    Q_INVOKABLE bool isMisleading(const QString& link, bool mailAllowed) const
    {
        return misleading(link, mailAllowed);
    }
};
