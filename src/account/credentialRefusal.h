#pragma once

#include <QString>

// Whether the panel's message in answer to a sign-in refuses the e-mail and
// password themselves (a wrong password, no such account), unlike a message
// that the sign-in failed for another reason (maintenance, too many tries).
// The phrases are the window's own table (qml/ErrorPhrases.js), read here by
// a script engine of its own, so both sides know the same ones.
namespace CredentialRefusal {

bool isRefusalMessage(const QString& msg);

} // namespace CredentialRefusal
