#include "credentialRefusal.h"

#include <QDebug>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>

namespace {

const QString PhraseScript = QStringLiteral(":/qml/ErrorPhrases.js");

} // namespace

bool CredentialRefusal::isRefusalMessage(const QString& msg)
{
    QFile file(PhraseScript);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[CredentialRefusal] Phrase table missing:" << PhraseScript;
        return false;
    }
    // Asked only when a sign-in of the saved password failed: an engine made
    // for the question costs nothing while all goes well.
    QJSEngine engine;
    const QJSValue loaded = engine.evaluate(QString::fromUtf8(file.readAll()), PhraseScript);
    const QJSValue test = engine.globalObject().property(QStringLiteral("isCredentialRefusal"));
    if (loaded.isError() || !test.isCallable()) {
        qWarning().noquote() << "[CredentialRefusal] Phrase table unreadable:" << loaded.toString();
        return false;
    }
    return test.call({QJSValue(msg)}).toBool();
}
