// A connection service that is connected on demand: the real one needs a
// proxy core for that. It records the disconnects and whether the user was
// still signed in at each.
#include "account/authHandler.h"
#include "qmlEnvironment.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace {

class FakeConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected MEMBER m_connected NOTIFY isConnectedChanged)
    Q_PROPERTY(int toggles MEMBER m_toggles NOTIFY isConnectedChanged)
    Q_PROPERTY(bool signedInAtToggle MEMBER m_signedInAtToggle NOTIFY isConnectedChanged)

public:
    using QObject::QObject;

public Q_SLOTS:
    void ToggleConnection()
    {
        ++m_toggles;
        m_signedInAtToggle = AuthHandler::getInstance()->isLoggedIn();
        m_connected = !m_connected;
        Q_EMIT isConnectedChanged();
    }

Q_SIGNALS:
    void isConnectedChanged();
    // The connection page listens for these too.
    void pendingConnectionResumeStarted(const QString& subscriptionUrl);
    void connectionFailed(const QString& reason);

private:
    bool m_connected = false;
    int m_toggles = 0;
    bool m_signedInAtToggle = false;
};

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("service"), new FakeConnection(&engine));
});

} // namespace

#include "fakeConnection.moc"
