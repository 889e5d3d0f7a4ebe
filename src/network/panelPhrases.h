#pragma once

#include <QString>
#include <QStringList>

// The panel's own words the window knows: each phrase, in its normal form,
// with the key of its text in the dictionaries and what it refuses. Only the
// panel's words are here; this program's own failures carry their code.
//
// It is also the one judge of what an answer of the panel refuses: the
// credentials (the session ends and the password is forgotten), the session
// (its token is renewed once), or neither (the answer is shown as it is, and
// nothing is sent again on its account). Words are matched whole, never as
// a part of a longer text.
namespace PanelPhrases {

enum class Verdict {
    Neither,
    // A wrong password, no such account, a disabled account.
    Credentials,
    // The token is no good: sign in first.
    Session,
};

// Trimmed, lower case, single blanks, no zero-width characters, no trailing
// full stop, exclamation or question mark, semicolon, colon or ellipsis
// (ASCII or full width).
QString normalized(const QString& words);
// Whether the text says anything: blanks and zero-width characters alone,
// which the normal form drops, are no words.
bool hasWords(const QString& text);
// The key of the phrase the words are; empty when none, or when the window
// shows the phrase as it came.
QString keyOf(const QString& words);
// Every key a phrase has, each once: the window's dictionaries hold them all.
QStringList keys();

// What an answer refuses. `httpStatus` is the answer's (200 for an envelope
// read), `words` the panel's own message (none when it gave none, or no
// words: hasWords), `signIn` whether it answers a sign-in, which carries
// credentials and no session, and `panelsOwn` whether the answer is the
// panel's JSON envelope rather than a front's page or any other body.
// Refused are the credentials by their known refusal, or by the panel's own
// 401 or 403 to a sign-in without words; the session by its known refusal,
// by a 401, or by a 403 without words. Every other answer refuses neither.
Verdict verdict(int httpStatus, const QString& words, bool signIn, bool panelsOwn = true);

} // namespace PanelPhrases
