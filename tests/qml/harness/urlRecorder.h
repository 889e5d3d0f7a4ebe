#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the URLs the window hands to the system (Qt.openUrlExternally)
// instead of the system's handlers, so tests read them and nothing is
// launched. Published to QML as "urlRecorder". http, https, file, mailto,
// ftp, smb and tel are taken from the start; capture() adds a scheme.
// While failing is set, openings of those schemes fail, as they do on a
// system without a browser, and nothing is recorded.
class UrlRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
    Q_PROPERTY(int count READ count NOTIFY urlsChanged)
    Q_PROPERTY(QString last READ last NOTIFY urlsChanged)
    Q_PROPERTY(bool failing READ failing WRITE setFailing NOTIFY failingChanged)

public:
    explicit UrlRecorder(QObject* parent = nullptr);
    ~UrlRecorder() override;

    QStringList urls() const { return m_urls; }
    int count() const { return int(m_urls.size()); }
    QString last() const { return m_urls.isEmpty() ? QString() : m_urls.last(); }
    bool failing() const { return m_failing; }
    void setFailing(bool failing);

    Q_INVOKABLE void clear();
    Q_INVOKABLE void capture(const QString& scheme);

public Q_SLOTS:
    // The handler QDesktopServices calls.
    void open(const QUrl& url);

Q_SIGNALS:
    void urlsChanged();
    void failingChanged();

private:
    void registerHandler(const QString& scheme);

    QStringList m_schemes;
    QStringList m_urls;
    bool m_failing = false;
};
