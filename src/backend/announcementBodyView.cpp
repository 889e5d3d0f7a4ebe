#include "announcementBodyView.h"

#include "network/networkHandler.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace {

// An image is decoded only when its whole raster stays within this many
// pixels (formats that cannot decode scaled decode whole first), one image
// at a time.
constexpr qint64 ImagePixelLimit = 25'000'000;
constexpr int ImageTimeoutMs = 30000;
// The tallest image the body shows.
constexpr int ImageHeightLimit = 1600;

// The image decoded at most at the size the card shows it, at this pixel
// ratio; a null image when it cannot be read or is too large.
QImage decodedImage(const QByteArray& bytes, qreal pixelRatio, QSize& natural)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    natural = reader.size();
    if (natural.isEmpty() || qint64(natural.width()) * natural.height() > ImagePixelLimit)
        return {};
    const qreal scale = std::min({1.0, AnnouncementBodyView::TextWidthLimit * pixelRatio / natural.width(),
                                  ImageHeightLimit * pixelRatio / natural.height()});
    if (scale < 1)
        reader.setScaledSize(QSize(std::max(1, int(std::lround(natural.width() * scale))),
                                   std::max(1, int(std::lround(natural.height() * scale)))));
    return reader.read();
}

} // namespace

AnnouncementBodyView::AnnouncementBodyView(QObject* parent) : QObject(parent)
{
    // One shaping or decoding at a time: the latest request wins, and one
    // raster at most is in memory at its full size.
    m_pool.setMaxThreadCount(1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_pixelRatio = std::max<qreal>(1, screen->devicePixelRatio());
}

AnnouncementBodyView::~AnnouncementBodyView()
{
    m_pool.clear();
    m_pool.waitForDone();
}

AnnouncementBodyView* AnnouncementBodyView::getInstance()
{
    // Ends with the application object: its threads must be done while
    // fonts and the rest of the application are still there.
    static QPointer<AnnouncementBodyView> instance;
    if (!instance)
        instance = new AnnouncementBodyView(QCoreApplication::instance());
    return instance;
}

QImage AnnouncementBodyView::image(const QString& address) const
{
    const QMutexLocker lock(&m_imagesMutex);
    return m_images.value(address);
}

void AnnouncementBodyView::show(const QString& content, int width, const QFont& font)
{
    const int textWidth = std::max(1, width);
    if (content == m_request.content && textWidth == m_request.width && font == m_request.font)
        return;
    if (content != m_request.content) {
        // Another body: the images of the last one go.
        m_request.images.clear();
        m_fetched.clear();
        {
            const QMutexLocker lock(&m_imagesMutex);
            m_images.clear();
        }
        if (!m_pending || !m_text.isEmpty()) {
            m_pending = true;
            m_text.clear();
            m_rich = false;
            m_links.clear();
            emit shownChanged();
        }
    }
    m_request.content = content;
    m_request.width = textWidth;
    m_request.font = font;
    shapeLatest();
}

void AnnouncementBodyView::shapeLatest()
{
    if (m_shaping) {
        m_stale = true;
        return;
    }
    m_shaping = true;
    m_stale = false;
    const QPointer<AnnouncementBodyView> self(this);
    m_pool.start([self, request = m_request] {
        const AnnouncementBody::Shown shown =
            AnnouncementBody::shape(request.content, request.width, request.font, request.images);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, shown] {
                if (self)
                    self->shaped(request, shown);
            },
            Qt::QueuedConnection);
    });
}

void AnnouncementBodyView::shaped(const Request& request, const AnnouncementBody::Shown& shown)
{
    m_shaping = false;
    const bool current = request.content == m_request.content;
    QVariantList links;
    for (const AnnouncementBody::Link& link : shown.links) {
        links.append(QVariantMap{{QStringLiteral("href"), link.href}, {QStringLiteral("x"), link.place.x()},
                                 {QStringLiteral("y"), link.place.y()}, {QStringLiteral("width"), link.place.width()},
                                 {QStringLiteral("height"), link.place.height()}});
    }
    if (current && (m_pending || m_text != shown.text || m_rich != shown.rich || m_links != links)) {
        m_pending = false;
        m_text = shown.text;
        m_rich = shown.rich;
        m_links = links;
        emit shownChanged();
    }
    if (current)
        fetchImages(shown.images);
    if (m_stale)
        shapeLatest();
}

void AnnouncementBodyView::fetchImages(const QStringList& addresses)
{
    for (const QString& address : addresses) {
        if (m_fetched.contains(address) || m_fetched.size() >= AnnouncementBody::ImageLimit)
            continue;
        m_fetched.insert(address);
        const auto failed = [this, address](const NetworkError&) { imageDecoded(address, {}, {}); };
        NetworkHandler::getDirectInstance()
            ->request()
            .url(QUrl(address))
            .timeout(ImageTimeoutMs)
            .maxBodySize(ImageByteLimit)
            .getRawAsync(
                this,
                [this, address](const QByteArray& bytes) {
                    const QPointer<AnnouncementBodyView> self(this);
                    m_pool.start([self, address, bytes, pixelRatio = m_pixelRatio] {
                        QSize natural;
                        const QImage image = decodedImage(bytes, pixelRatio, natural);
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [self, address, image, natural] {
                                if (self)
                                    self->imageDecoded(address, image, natural);
                            },
                            Qt::QueuedConnection);
                    });
                },
                failed);
    }
}

void AnnouncementBodyView::imageDecoded(const QString& address, const QImage& image, QSize natural)
{
    // Fetched for a body no longer shown.
    if (!m_fetched.contains(address))
        return;
    {
        const QMutexLocker lock(&m_imagesMutex);
        if (!image.isNull())
            m_images.insert(address, image);
    }
    m_request.images.insert(address, image.isNull() ? QSize() : natural);
    shapeLatest();
}
