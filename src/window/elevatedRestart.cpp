#include "window/elevatedRestart.h"

#include "backend/versionChecker.h"
#include "engine/service.h"

#include <memory>

void ElevatedRestart::resumePendingConnectionWhenAllowed(service& connection, VersionChecker& checker)
{
    // Stays connected: a later check that passes again must not resume twice.
    auto resumed = std::make_shared<bool>(false);
    service* target = &connection;
    VersionChecker* gate = &checker;
    const auto resume = [resumed, target, gate] {
        if (*resumed || !gate->canUseApp())
            return;
        *resumed = true;
        target->setTunEnabled(true);
        target->resumePendingConnection();
    };
    QObject::connect(gate, &VersionChecker::canUseAppChanged, target, resume, Qt::QueuedConnection);
    // Start-up asks once the stored subscriptions are read, which may be
    // after the gate opened.
    if (gate->canUseApp())
        QMetaObject::invokeMethod(target, resume, Qt::QueuedConnection);
}
