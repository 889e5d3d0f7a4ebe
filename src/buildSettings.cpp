/*
 * Chooses the panel's addresses: a non-blank environment variable, read afresh on each call, wins
 * over the values fixed at build time.
 */
#include "appConstants.h"
#include "buildSettings.h"

namespace {
QString panelOverride()
{
    QString url = qEnvironmentVariable(App::PanelUrlVariable).trimmed();
    // Paths appended later begin with a slash; a value of slashes alone ends up empty and counts
    // as unset.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
} // namespace

QString App::panelBaseUrl()
{
    const QString override = panelOverride();
    return override.isEmpty() ? QStringLiteral(NUVREL_BUILD_PANEL_URL) : override;
}

QString App::versionDocumentUrl()
{
    const QString override = panelOverride();
    return override.isEmpty() ? QStringLiteral(NUVREL_BUILD_VERSION_URL)
                              : override + QStringLiteral("/client/version.json");
}
