// How the fake proxy core behaves at its next start, for the scenes that
// show a connection failing: published as "fakeCore".
#include "fakeCoreSupport.h"
#include "qmlEnvironment.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class FakeCoreSettings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // One of its FAKECORE_ settings; empty: unset.
    Q_INVOKABLE void set(const QString& name, const QString& value) { FakeCore::setEnvironment(name, value); }
};

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("fakeCore"), new FakeCoreSettings(&engine));
});

} // namespace

#include "fakeCoreSettings.moc"
