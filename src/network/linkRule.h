#pragma once

#include <QString>
#include <QUrl>

// The one rule for which links may go to the system's handlers, decided on
// the URL that is handed on, never on the text: a link is read strictly, and
// one that does not read so is refused, since a lenient reading opens
// something other than what the text shows. Web pages go as read; a mail
// address, where one is taken, goes without its query and fragment (which
// can name files to attach); anything else is refused. A link that would
// open somewhere else than a reader takes it to go is refused too: a web page
// with user information ("https://nuvrel.com@evil.example/" opens
// evil.example), or a URL with a line break or another control character,
// raw or percent-encoded (a mail program takes one in an address for a new
// header). The window's links and the store's payment pages are judged by it
// alike.
namespace LinkRule {

// The URL to open for the link, empty when it is refused.
QUrl openable(const QString& link, bool mailAllowed);
// Whether the link reads as a URL at all.
bool readable(const QString& link);
// Whether the link is refused for what it would mislead a reader into
// opening, not for its kind.
bool misleading(const QString& link, bool mailAllowed);
// Whether the text names a web page at all (http or https, with a host),
// read as leniently as a browser's address bar reads it: a page given to
// pay on, whether or not the rule lets it open.
bool namesWebPage(const QString& text);

} // namespace LinkRule
