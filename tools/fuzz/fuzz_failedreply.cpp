// Feeds arbitrary bytes to the reader of a failed reply: the body of a reply
// that ended in an error, with the HTTP status the first byte picks, read
// into a NetworkError as every failed panel call is. Whatever the body, the
// text the window may be shown is never longer than API::MaxMessageLength,
// and the status is the reply's.
//   fuzz_failedreply [libFuzzer options] [corpus folders]

#include "apiReply.h"
#include "network/networkError.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

const QUrl Address(QStringLiteral("https://panel.invalid/v1/public/user/info?token=fuzz-secret"));

// A reply that has ended with an error status and this body.
class FailedReply : public QNetworkReply
{
public:
    FailedReply(const QByteArray& body, int status) : m_body(body)
    {
        setUrl(Address);
        setRequest(QNetworkRequest(Address));
        setError(status >= 400 ? QNetworkReply::ProtocolInvalidOperationError
                               : QNetworkReply::RemoteHostClosedError,
                 QStringLiteral("Error transferring %1 - server replied: %2")
                     .arg(Address.toString(), QString::number(status)));
        if (status > 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_body.size() - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr std::array<int, 8> Statuses{0, 200, 400, 401, 403, 404, 500, 502};
    const int status = Statuses[data[0] % Statuses.size()];
    FailedReply reply(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)), status);
    const NetworkError error(&reply);
    if (error.message().size() > API::MaxMessageLength || error.failure().panelText().size() > API::MaxMessageLength)
        std::abort();
    if (error.httpStatusCode() != status)
        std::abort();
    return 0;
}
