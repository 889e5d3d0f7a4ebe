// A test folder's own fake, published over the real object of that name:
// a version gate whose state the cases set by hand.
#include "fakeVersionChecker.h"
#include "qmlEnvironment.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace {

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("versionChecker"),
                                             FakeVersionChecker::passed(&engine));
});

} // namespace
