// How the fake proxy core behaves at its next start, for the scenes that
// show a connection failing, and a prompt for the rights held up (nothing
// runs pkexec): published as "fakeCore".
#include "fakeCoreSupport.h"
#include "fakePrivileges.h"
#include "qmlEnvironment.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace {

class FakeCoreSettings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // One of its FAKECORE_ settings; empty: unset.
    Q_INVOKABLE void set(const QString& name, const QString& value) { FakeCore::setEnvironment(name, value); }

    // The rights are missing, and the prompt a request for them brings
    // stays up until endRightsPrompt() turns it down.
    Q_INVOKABLE void holdRightsPrompt()
    {
        m_privileges = std::make_unique<FakePrivileges>();
        m_privileges->holdPrompt = true;
    }
    Q_INVOKABLE void endRightsPrompt()
    {
        if (!m_privileges)
            return;
        m_privileges->promptAnswer = FakePrivileges::PromptDismissed;
        m_privileges->answerPrompt();
        m_privileges.reset();
    }

private:
    std::unique_ptr<FakePrivileges> m_privileges;
};

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("fakeCore"), new FakeCoreSettings(&engine));
});

} // namespace

#include "fakeCoreSettings.moc"
