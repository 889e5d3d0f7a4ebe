#include "log.h"

#include "utils.h"

#include <QDebug>
#include <QDir>
#include <QTextStream>

QString BaseStream::formatMessage() const
{
    // One multi-argument arg() fills all markers at once, so markers inside the
    // message (or the file name) are left as they are.
    return QStringLiteral("[%1:%2] [%3]: %4")
        .arg(QString::fromUtf8(location.file_name()), QString::number(location.line()),
             QString::fromUtf8(location.function_name()),
             QString::fromUtf8(message.str().c_str()));
}

Logger::Logger(std::source_location location) : BaseStream(location)
{
    try {
        filePath = QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt"));
    } catch (...) {
        filePath.clear();
    }
}

Logger::~Logger()
{
    if (filePath.isEmpty())
        return;
    try {
        QFile file(filePath);
        if (!Utils::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append
                                              | QIODevice::Text))
            return;
        QTextStream out(&file);
        out << formatMessage() << "\n";
    } catch (...) {
        // Logging never fails its caller.
    }
}

Debugger::~Debugger()
{
    try {
        qDebug().noquote() << formatMessage();
    } catch (...) {
    }
}
