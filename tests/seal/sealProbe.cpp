// sealProbe seal|unseal <text>: prints the result, for tests that need the
// key found afresh by another process of the same user.
#include "appConstants.h"
#include "shell/secretSeal.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    const QString result = arguments[1] == QLatin1String("seal")
        ? SecretSeal::seal(arguments[2])
        : SecretSeal::unseal(arguments[2]);
    const QByteArray out = result.toUtf8();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return 0;
}
