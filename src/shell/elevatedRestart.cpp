/*
 * Waits until the version checker lets the app be used, then turns TUN on and resumes the pending
 * connection, a single time.
 */
#include "shell/elevatedRestart.h"

#include "engine/service.h"
#include "shell/versionChecker.h"

#include <memory>

void ElevatedRestart::resumePendingConnectionWhenAllowed(service& connection, VersionChecker& checker)
{
    // Stays connected: a later check that passes again must not resume twice.
    auto resumed = std::make_shared<bool>(false);
    service* target = &connection;
    VersionChecker* gate = &checker;
    QObject::connect(
        gate, &VersionChecker::canUseAppChanged, target,
        [resumed, target, gate] {
            if (*resumed || !gate->canUseApp())
                return;
            *resumed = true;
            // TUN goes on before the resume, so that the connection finds it already enabled.
            target->setTunEnabled(true);
            target->resumePendingConnection();
        },
        Qt::QueuedConnection);
}
