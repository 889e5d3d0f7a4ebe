#pragma once

#include <QString>

#include <source_location>
#include <sstream>

// One streamed message becomes one record naming where the stream was created:
//   Logger() << "request url: " << url.toStdString();
// The record is written when the temporary goes out of scope.
class BaseStream
{
public:
    explicit BaseStream(std::source_location location) : location(location) {}
    virtual ~BaseStream() = default;

    BaseStream(const BaseStream&) = delete;
    BaseStream& operator=(const BaseStream&) = delete;

    template <typename T>
    BaseStream& operator<<(const T& value)
    {
        message << value;
        return *this;
    }

    // "[file:line] [function]: message", the message cut at its first zero byte.
    QString formatMessage() const;

protected:
    std::ostringstream message;
    std::source_location location;
};

// Appends the record to log.txt in the application data folder.
class Logger : public BaseStream
{
public:
    explicit Logger(std::source_location location = std::source_location::current());
    ~Logger() override;

private:
    QString filePath;
};

// Writes the record to the debug output.
class Debugger : public BaseStream
{
public:
    explicit Debugger(std::source_location location = std::source_location::current())
        : BaseStream(location)
    {
    }
    ~Debugger() override;
};
