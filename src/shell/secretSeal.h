#pragma once

#include <QString>

#include <functional>

class QObject;

// Secrets kept in the settings file (the session token, the saved password,
// the control-API secret, the pending subscription URL) are sealed for the
// current user before they are written and unsealed when read. A sealed
// value starts with "sealed:" and a version; any other value is plain text
// from an older settings file and reads unchanged.
namespace SecretSeal {

// Finds this user's key, asking the desktop's Secret Service when it has to
// (which may wait for an unlock prompt); `ready` runs once the key is known:
// at once when no asking is needed, else from the event loop, unless the
// context is gone first. Until then seal and unseal know no key that only
// the Secret Service can give: start-up unseals nothing before this.
void prepare(QObject* context, std::function<void()> ready);

// The sealed form of the text; empty for empty, and empty when this user's
// key cannot be had, so that nothing is ever stored in the clear.
QString seal(const QString& plain);

// The text of a sealed value, or a plain value unchanged. A sealed value
// that cannot be unsealed (another key, altered, cut off) reads as empty.
QString unseal(const QString& stored);

// Whether the value is in sealed form, readable or not.
inline bool isSealed(const QString& stored)
{
    return stored.startsWith(QLatin1StringView("sealed:"));
}

} // namespace SecretSeal
