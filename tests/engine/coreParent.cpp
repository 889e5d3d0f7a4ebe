// Runs a core the way the program does and waits to be killed:
//   coreparent <core executable> <config.json> [--as-nobody]
// Prints the core's process id once it runs, or "error: <failure>".
#include "engine/processCore.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc > 3 && std::strcmp(argv[3], "--as-nobody") == 0) {
        // An unprivileged user, for whom the kernel treats a core with file
        // capabilities as a privileged program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::printf("error: cannot become nobody\n");
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    ProxyCore::setTestExecutable(QString::fromLocal8Bit(argv[1]));
    ProcessCore core;
    core.start(QString::fromLocal8Bit(argv[2]), [&core](const ProxyCore::Outcome& outcome) {
        if (outcome.failure.isFailure()) {
            std::printf("error: %s\n", qPrintable(outcome.failure.logText()));
            std::fflush(stdout);
            QCoreApplication::exit(1);
            return;
        }
        std::printf("%lld\n", core.processId());
        std::fflush(stdout);
    });
    return app.exec();
}
