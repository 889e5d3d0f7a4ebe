#include "announcementBodyView.h"

#include "network/resourceFetcher.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Shapings queued or running, in the whole process.
std::atomic<int> shapings{0};

// Held by a shaping's job: counted until the job is gone, run or dropped.
struct ShapingTicket
{
    ShapingTicket() { ++shapings; }
    ~ShapingTicket() { --shapings; }
    ShapingTicket(const ShapingTicket&) = delete;
    ShapingTicket& operator=(const ShapingTicket&) = delete;
};

} // namespace

AnnouncementBodyView::AnnouncementBodyView(QObject* parent)
    : QObject(parent), m_pool(new QThreadPool), m_gather(new QTimer(this))
{
    m_gather->setSingleShot(true);
    m_gather->setInterval(GatherMs);
    connect(m_gather, &QTimer::timeout, this, &AnnouncementBodyView::takeImages);
    // One shaping at a time: the latest request wins. Images decode on the
    // door's threads, never behind a shaping or before one.
    m_pool->setMaxThreadCount(1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_pixelRatio = std::max<qreal>(1, screen->devicePixelRatio());
}

AnnouncementBodyView::~AnnouncementBodyView()
{
    // Quitting never waits on a shaping: one under way is left to end with
    // the process (see shapingUnderWay). It holds copies only, and its answer
    // finds no view.
    m_pool->clear();
    if (m_pool->activeThreadCount() == 0)
        delete m_pool;
}

void AnnouncementBodyView::prepareFor(const QStringList& contents)
{
    // Counted only as far as there are decoders to start.
    const QLatin1String tag("<img");
    int images = 0;
    for (const QString& content : contents) {
        for (qsizetype at = content.indexOf(tag, 0, Qt::CaseInsensitive);
             at >= 0 && images < ResourceFetcher::DecodeLimit; at = content.indexOf(tag, at + 4, Qt::CaseInsensitive))
            ++images;
    }
    if (images > 0)
        ResourceFetcher::getInstance()->prepareDecoders(images);
}

bool AnnouncementBodyView::shapingUnderWay()
{
    return shapings.load() > 0;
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

int AnnouncementBodyView::imageCount() const
{
    const QMutexLocker lock(&m_imagesMutex);
    return int(m_images.size());
}

bool AnnouncementBodyView::settled() const
{
    return !m_shaping && !m_stale && m_untaken == 0 && m_request.images.size() >= m_fetched.size();
}

void AnnouncementBodyView::show(const QString& content, int width, const QFont& font)
{
    const int textWidth = std::max(1, width);
    if (content == m_request.content && textWidth == m_request.width && font == m_request.font)
        return;
    if (content != m_request.content) {
        // Another body: the images of the last one go, with their work.
        dropImages();
        // Its decoders start while it is shaped, unless they run already.
        prepareFor({content});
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
    // Read here: the application's palette is not to be read off this thread.
    m_request.palette = QGuiApplication::palette();
    shapeLatest();
}

void AnnouncementBodyView::clear()
{
    dropImages();
    m_request = {};
    // A shaping under way is let go: its answer is for another content.
    m_stale = false;
    if (m_pending || !m_text.isEmpty() || !m_links.isEmpty()) {
        m_pending = false;
        m_text.clear();
        m_rich = false;
        m_links.clear();
        emit shownChanged();
    }
}

void AnnouncementBodyView::dropImages()
{
    m_request.images.clear();
    m_fetched.clear();
    m_gather->stop();
    m_taken = 0;
    m_untaken = 0;
    m_keptBytes = 0;
    delete m_imageWork;
    m_imageWork = nullptr;
    const QMutexLocker lock(&m_imagesMutex);
    m_images.clear();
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
    m_pool->start([self, request = m_request, ticket = std::make_shared<ShapingTicket>()] {
        const AnnouncementBody::Shown shown = AnnouncementBody::shape(request.content, request.width, request.font,
                                                                      request.images, request.palette);
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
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
    const bool current = !m_request.content.isEmpty() && request.content == m_request.content;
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
    // At most the size the card shows them.
    const QSize box(int(std::ceil(TextWidthLimit * m_pixelRatio)), int(std::ceil(ImageHeightLimit * m_pixelRatio)));
    for (const QString& address : addresses) {
        if (m_fetched.contains(address) || m_fetched.size() >= AnnouncementBody::ImageLimit)
            continue;
        m_fetched.insert(address);
        if (!m_imageWork)
            m_imageWork = new QObject(this);
        ResourceFetcher::getInstance()->image(QUrl(address), box, false, m_imageWork,
                                              [this, address](const PanelImage::Decoded& decoded) {
                                                  imageDecoded(address, decoded.image, decoded.natural);
                                              });
    }
}

void AnnouncementBodyView::imageDecoded(const QString& address, const QImage& image, QSize natural)
{
    // Fetched for a body no longer shown.
    if (!m_fetched.contains(address))
        return;
    const bool kept = keeps(image);
    if (kept) {
        m_keptBytes += image.sizeInBytes();
        ++m_untaken;
        const QMutexLocker lock(&m_imagesMutex);
        m_images.insert(address, image);
    }
    // One not kept takes no room, as before it came: nothing to shape.
    m_request.images.insert(address, kept ? natural : QSize());
    if (m_untaken == 0)
        return;
    const bool allCame = m_request.images.size() >= m_fetched.size();
    if (allCame || m_untaken >= std::max(1, m_taken))
        takeImages();
    else if (!m_gather->isActive())
        m_gather->start();
}

bool AnnouncementBodyView::keeps(const QImage& image) const
{
    if (image.isNull())
        return false;
    const qint64 bytes = image.sizeInBytes();
    const qint64 share = qint64(ImageShareBytes * m_pixelRatio * m_pixelRatio / 4);
    return bytes <= share || m_keptBytes + bytes <= KeptByteLimit;
}

void AnnouncementBodyView::takeImages()
{
    m_gather->stop();
    m_taken += std::exchange(m_untaken, 0);
    shapeLatest();
}
