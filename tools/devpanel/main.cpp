/*
 * Reads the options, starts a DevPanel and prints what a person or script needs to connect: the
 * address, the demo login and each verification code as it is issued. Setup is finished before
 * app.exec() starts the event loop.
 */
#include "devPanel.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// The local panel stand-in as a program, for the demo and for trying the app
// by hand. Listens on 127.0.0.1 only.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Nuvrel VPN panel"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption nodesOption(QStringLiteral("nodes"),
                                   QStringLiteral("Nodes of the demo account's first subscription."),
                                   QStringLiteral("count"));
    parser.addOption(nodesOption);
    // Ends the program itself on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    DevPanel panel;
    if (!panel.listen(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "devpanel: cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    // Without the option the panel keeps its own node count.
    if (parser.isSet(nodesOption))
        panel.setDemoNodeCount(parser.value(nodesOption).toInt());
    // Stands in for the e-mail that would carry the code.
    QObject::connect(&panel, &DevPanel::verificationCodeIssued,
                     [](const QString& email, int type, const QString& code) {
                         std::printf("%s code for %s: %s\n",
                                     type == 1 ? "registration" : "password reset",
                                     qPrintable(email), qPrintable(code));
                         // Output to a pipe is buffered in blocks, so without the flush a script
                         // waiting for the code might not see it.
                         std::fflush(stdout);
                     });
    // Printed only after listen() has succeeded, because with port 0 the actual port isn't known
    // earlier.
    std::printf("devpanel listening on %s\n", qPrintable(panel.baseUrl()));
    std::printf("demo account: %s / %s\n", DevPanel::DemoEmail, DevPanel::DemoPassword);
    std::fflush(stdout);
    return app.exec();
}
