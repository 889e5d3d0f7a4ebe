#include "panelImageProvider.h"

#include "backend/announcementBodyView.h"
#include "network/resourceFetcher.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <memory>

namespace {

// The size asked for; a side not given as the other; neither, a default.
QSize boxFor(QSize requested)
{
    const int width = requested.width() > 0 ? requested.width() : requested.height();
    const int height = requested.height() > 0 ? requested.height() : requested.width();
    if (width <= 0)
        return {PanelImageProvider::DefaultSide, PanelImageProvider::DefaultSide};
    return {width, height};
}

// Lives on the window's thread, as the context of one request to the door:
// deleting it drops the request's work.
class Relay : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ready(const QImage& image);
};

// Touched on the window's thread only.
struct Ticket
{
    QPointer<Relay> relay;
    bool cancelled = false;
};

class PanelImageResponse : public QQuickImageResponse
{
public:
    PanelImageResponse(const QString& address, const QString& view, QSize requested)
        : m_ticket(std::make_shared<Ticket>())
    {
        // Made here, so the answer reaches this response on its own
        // thread, or nowhere once it is gone; then handed to the window's.
        auto* relay = new Relay;
        connect(relay, &Relay::ready, this, [this](const QImage& image) { finish(image); });
        relay->moveToThread(QCoreApplication::instance()->thread());
        QMetaObject::invokeMethod(
            relay,
            [relay, ticket = m_ticket, address, view, requested] {
                if (ticket->cancelled) {
                    delete relay;
                    return;
                }
                ticket->relay = relay;
                // Freed with the application if no answer ever comes (the
                // door ends first at a quit).
                relay->setParent(QCoreApplication::instance());
                // Already decoded at the size the body draws it.
                const QImage held = AnnouncementBodyView::getInstance()->image(address);
                if (!held.isNull()) {
                    const bool smaller = requested.width() > 0 && requested.height() > 0
                                         && (held.width() > requested.width() || held.height() > requested.height());
                    Q_EMIT relay->ready(smaller ? held.scaled(requested, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                : held);
                    relay->deleteLater();
                    return;
                }
                // A view's requests share its page's budget; any other is a
                // page of its own.
                ResourceFetcher* door = ResourceFetcher::getInstance();
                door->image(
                    QUrl(address), boxFor(requested), true, relay,
                    [relay](const PanelImage::Decoded& decoded) {
                        Q_EMIT relay->ready(decoded.image);
                        relay->deleteLater();
                    },
                    view.isEmpty() ? nullptr : door->viewPage(view));
            },
            Qt::QueuedConnection);
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    // The engine frees a response only once it has finished, a cancelled
    // one too: it finishes here, empty, and its work is dropped.
    void cancel() override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [ticket = m_ticket] {
                ticket->cancelled = true;
                delete ticket->relay;
            },
            Qt::QueuedConnection);
        finish({});
    }

private:
    // Once: an answer already on its way when the request was cancelled
    // comes to nothing.
    void finish(const QImage& image)
    {
        if (m_finished.exchange(true))
            return;
        m_image = image;
        Q_EMIT finished();
    }

    std::shared_ptr<Ticket> m_ticket;
    QImage m_image;
    std::atomic<bool> m_finished{false};
};

} // namespace

QQuickImageResponse* PanelImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    return new PanelImageResponse(ResourceFetcher::imageAddress(id), ResourceFetcher::imageView(id), requestedSize);
}

#include "panelImageProvider.moc"
