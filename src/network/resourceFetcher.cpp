#include "resourceFetcher.h"

#include "decoderRun.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// Decodes that ran to their end, in the whole process.
std::atomic<qint64> decodeCount{0};

// What Qt reads ahead of us per transfer: the byte cap holds within it.
constexpr qint64 ReadAhead = 64 * 1024;

QString& decoderPath()
{
    static QString path;
    return path;
}

QString cacheKey(const QUrl& url, QSize box)
{
    return QStringLiteral("%1x%2 ").arg(box.width()).arg(box.height()) + url.toString(QUrl::FullyEncoded);
}

} // namespace

ResourceFetcher::ResourceFetcher(QObject* parent) : QObject(parent)
{
    m_cache.setMaxCost(CacheLimit / 1024);
    // One thread: the digests end in the order the bodies came.
    m_digests.setMaxThreadCount(1);
}

ResourceFetcher::~ResourceFetcher()
{
    // Quitting never waits on a decode: each running one is ended; a digest
    // under way stops at its next chunk.
    m_ending = true;
    for (Decode& decode : m_decodes)
        delete decode.run;
}

ResourceFetcher* ResourceFetcher::getInstance()
{
    // Ends with the application object, its manager and transfers with it.
    static QPointer<ResourceFetcher> instance;
    if (!instance)
        instance = new ResourceFetcher(QCoreApplication::instance());
    return instance;
}

QString ResourceFetcher::decoderProgram()
{
    if (!decoderPath().isEmpty())
        return decoderPath();
#ifdef Q_OS_WIN
    const QString name = QLatin1String(DecoderName) + QLatin1String(".exe");
#else
    const QString name = QLatin1String(DecoderName);
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void ResourceFetcher::setDecoderProgram(const QString& path)
{
    decoderPath() = path;
}

bool ResourceFetcher::isFetchable(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

QString ResourceFetcher::imageSource(const QString& address)
{
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(ProviderId), QString::fromLatin1(QUrl::toPercentEncoding(address)));
}

QString ResourceFetcher::imageAddress(const QString& id)
{
    // An address encoded holds no slash: one names the view before it.
    return QUrl::fromPercentEncoding(id.section(QLatin1Char('/'), -1).toLatin1());
}

QString ResourceFetcher::imageView(const QString& id)
{
    return id.contains(QLatin1Char('/')) ? id.section(QLatin1Char('/'), 0, 0) : QString();
}

QObject* ResourceFetcher::viewPage(const QString& view)
{
    for (QObject* page : std::as_const(m_viewPages)) {
        if (page->objectName() == view)
            return page;
    }
    auto* page = new QObject(this);
    page->setObjectName(view);
    m_viewPages.append(page);
    // The oldest go first, unless decodes of theirs are left.
    for (qsizetype at = 0; m_viewPages.size() > ViewPageLimit && at < m_viewPages.size() - 1;) {
        QObject* old = m_viewPages.at(at);
        const bool busy = std::any_of(m_decodes.cbegin(), m_decodes.cend(),
                                      [old](const Decode& decode) { return decode.page == old; });
        if (busy) {
            ++at;
            continue;
        }
        m_viewPages.removeAt(at);
        delete old;
    }
    return page;
}

std::optional<PanelImage::Encoding> ResourceFetcher::encodingOf(const QByteArray& contentEncoding)
{
    // A gzip stream is told by its first bytes.
    if (contentEncoding.isEmpty() || contentEncoding == "identity" || contentEncoding == "gzip"
        || contentEncoding == "x-gzip")
        return PanelImage::Encoding::AsIs;
    if (contentEncoding == "deflate")
        return PanelImage::Encoding::Deflate;
    return std::nullopt;
}

qint64 ResourceFetcher::decodesFinished()
{
    return decodeCount.load();
}

qint64 ResourceFetcher::bytesHeld() const
{
    qint64 bytes = m_decodeBytes + m_deliveringBytes + m_digestingBytes;
    for (const Transfer& transfer : m_transfers)
        bytes += transfer.bytes.size();
    return bytes;
}

int ResourceFetcher::decodesStopped(const QObject* page) const
{
    return m_pages.value(page).stopped;
}

int ResourceFetcher::decodesWithheld(const QObject* page) const
{
    return m_pages.value(page).withheld;
}

qint64 ResourceFetcher::startsMs(const QObject* page) const
{
    return m_pages.value(page).startMicroseconds / 1000;
}

bool ResourceFetcher::idle() const
{
    return m_transfers.isEmpty() && m_decodes.isEmpty() && m_digesting == 0;
}

QList<qint64> ResourceFetcher::decoderProcesses() const
{
    QList<qint64> processes;
    for (const Decode& decode : m_decodes) {
        if (decode.run && decode.run->processId() > 0)
            processes.append(decode.run->processId());
    }
    return processes;
}

void ResourceFetcher::holdDecodes(bool held)
{
    m_decodesHeld = held;
    startDecodes();
}

void ResourceFetcher::setDecodeLimits(int cpuSeconds, int timeMs)
{
    constexpr qint64 Most = std::numeric_limits<int>::max() / 2;
    m_decodeCpuMs = int(std::clamp<qint64>(qint64(cpuSeconds) * 1000, 1, Most));
    m_decodeTimeLimitMs = timeMs;
    // At least two decodes at their limit.
    m_pageBudgetMs = std::max(PageCpuBudgetMs, m_decodeCpuMs * 2);
}

void ResourceFetcher::setPageBudget(int cpuMs)
{
    m_pageBudgetMs = cpuMs;
}

void ResourceFetcher::setTimeLimits(int totalMs, int stallMs)
{
    m_timeLimitMs = totalMs;
    m_stallLimitMs = stallMs;
}

QNetworkAccessManager* ResourceFetcher::manager()
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    return m_manager;
}

void ResourceFetcher::fetch(const QUrl& url, QObject* context, BytesDone done)
{
    if (!isFetchable(url)) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt, {}); });
        return;
    }
    const quint64 id = m_nextId++;
    Transfer transfer;
    transfer.url = url;
    transfer.context = context;
    transfer.done = std::move(done);
    transfer.contextWatch = connect(context, &QObject::destroyed, this, [this, id] { drop(id); });
    m_transfers.insert(id, transfer);
    m_waiting.append(id);
    startWaiting();
}

void ResourceFetcher::startWaiting()
{
    // Past the bytes waiting for a decoder, the next transfer waits for one
    // to take them.
    while (m_running < TransferLimit && !m_waiting.isEmpty() && bytesHeld() < WaitingByteLimit) {
        const quint64 id = m_waiting.takeFirst();
        auto it = m_transfers.find(id);
        if (it == m_transfers.end())
            continue;
        ++m_running;
        // The whole transfer, redirects included, within its time.
        it->timer = new QTimer(this);
        it->timer->setSingleShot(true);
        connect(it->timer, &QTimer::timeout, this, [this, id] { end(id, std::nullopt); });
        it->timer->start(m_timeLimitMs);
        send(id);
    }
}

void ResourceFetcher::send(quint64 id)
{
    Transfer& transfer = m_transfers[id];
    QNetworkRequest request(transfer.url);
    // Redirects are followed here, each by the scheme rule.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(m_stallLimitMs);
    // Asked for as it is: Qt would inflate a compressed body on this thread,
    // kilobytes into megabytes in one go. One sent compressed anyway comes
    // as it is and is inflated by its decoder.
    request.setRawHeader("Accept-Encoding", "identity");
    m_requested.append(transfer.url.toString());
    QNetworkReply* reply = manager()->get(request);
    reply->setReadBufferSize(ReadAhead);
    transfer.reply = reply;
    transfer.bytes.clear();
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > ByteLimit)
            end(id, std::nullopt);
    });
    connect(reply, &QIODevice::readyRead, this, [this, id] { received(id); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { finished(id); });
}

void ResourceFetcher::received(quint64 id)
{
    const auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->reply)
        return;
    const QByteArray chunk = it->reply->readAll();
    m_bytesReceived += chunk.size();
    if (it->bytes.size() + chunk.size() > ByteLimit) {
        end(id, std::nullopt);
        return;
    }
    it->bytes += chunk;
}

void ResourceFetcher::finished(quint64 id)
{
    const auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->reply)
        return;
    received(id);
    if (!m_transfers.contains(id))
        return;
    QNetworkReply* reply = it->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && !location.isEmpty()) {
        const QUrl next = reply->url().resolved(location);
        if (!isFetchable(next) || it->redirectsLeft <= 0) {
            end(id, std::nullopt);
            return;
        }
        --it->redirectsLeft;
        it->url = next;
        it->reply = nullptr;
        reply->deleteLater();
        send(id);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        end(id, std::nullopt);
        return;
    }
    // Grown as it came: up to twice its size.
    it->bytes.squeeze();
    end(id, it->bytes, reply->rawHeader("Content-Encoding").trimmed().toLower());
}

std::optional<ResourceFetcher::Transfer> ResourceFetcher::take(quint64 id)
{
    const auto it = m_transfers.find(id);
    if (it == m_transfers.end())
        return std::nullopt;
    Transfer transfer = *it;
    m_transfers.erase(it);
    m_waiting.removeOne(id);
    if (transfer.reply) {
        transfer.reply->disconnect(this);
        transfer.reply->abort();
        transfer.reply->deleteLater();
    }
    if (transfer.timer) {
        delete transfer.timer;
        --m_running;
    }
    return transfer;
}

void ResourceFetcher::end(quint64 id, std::optional<QByteArray> bytes, const QByteArray& encoding)
{
    std::optional<Transfer> transfer = take(id);
    if (!transfer)
        return;
    disconnect(transfer->contextWatch);
    // Counted as held until they reach their caller (a decode queue counts
    // them there) or are dropped with it.
    const qint64 length = bytes ? bytes->size() : 0;
    m_deliveringBytes += length;
    const std::shared_ptr<void> delivery(nullptr, [door = QPointer<ResourceFetcher>(this), length](void*) {
        if (door)
            door->m_deliveringBytes -= length;
    });
    // Later, as from the network: the caller may start more from here.
    QTimer::singleShot(0, transfer->context,
                       [done = std::move(transfer->done), bytes = std::move(bytes), encoding, delivery] {
                           done(bytes, encoding);
                       });
    QMetaObject::invokeMethod(this, &ResourceFetcher::startWaiting, Qt::QueuedConnection);
}

void ResourceFetcher::drop(quint64 id)
{
    if (take(id))
        startWaiting();
}

void ResourceFetcher::digestLater(const QString& key, QByteArray bytes,
                                  std::function<void(const QByteArray& digest, QByteArray bytes)> then)
{
    // Megabytes of a body take this thread tens of milliseconds, many times
    // that on a busy machine, where the window would take no input.
    m_digestingBytes += bytes.size();
    ++m_digesting;
    ++m_digestsTaken;
    m_digests.start([this, key, bytes = std::move(bytes), then = std::move(then)]() mutable {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        digest.addData(key.toUtf8());
        constexpr qsizetype Chunk = 256 * 1024;
        for (qsizetype at = 0; at < bytes.size() && !m_ending; at += Chunk)
            digest.addData(QByteArrayView(bytes).sliced(at, std::min(Chunk, bytes.size() - at)));
        if (m_ending)
            return;
        // Posted before the pool's end, which the door's end waits for:
        // dropped with the door if it goes first.
        QMetaObject::invokeMethod(
            this,
            [this, result = digest.result(), bytes = std::move(bytes), then = std::move(then)]() mutable {
                m_digestingBytes -= bytes.size();
                --m_digesting;
                then(result, std::move(bytes));
                // Its bytes are let go or queued: a transfer may start.
                startWaiting();
            },
            Qt::QueuedConnection);
    });
}

void ResourceFetcher::decodeLater(Decode decode)
{
    const quint64 id = m_nextId++;
    decode.ownerWatch = connect(decode.owner, &QObject::destroyed, this, [this, id] { dropDecode(id); });
    m_decodeBytes += decode.bytes.size();
    m_decodes.insert(id, std::move(decode));
    m_decodeQueue.append(id);
    startDecodes();
}

void ResourceFetcher::startDecodes()
{
    // In the order asked; one whose page must wait for its decodes under
    // way lets those behind it go first.
    for (qsizetype at = 0; !m_decodesHeld && at < m_decodeQueue.size();) {
        // A program of its own while fewer than DecodeLimit decode; else
        // behind a decode that nothing follows yet, so that its program goes
        // on to it without waiting for this thread.
        DecoderRun* ahead = nullptr;
        const QObject* aheadPage = nullptr;
        int programs = 0;
        for (const Decode& running : std::as_const(m_decodes)) {
            if (!running.run || running.run->waiting())
                continue;
            ++programs;
            if (!ahead && running.run->canBeFollowed()) {
                ahead = running.run;
                aheadPage = running.page.data();
            }
        }
        const quint64 id = m_decodeQueue.at(at);
        const auto it = m_decodes.find(id);
        if (it == m_decodes.end()) {
            m_decodeQueue.removeAt(at);
            continue;
        }
        const QObject* page = it->page.data();
        if (pageSpent(page)) {
            m_decodeQueue.removeAt(at);
            withhold(id);
            continue;
        }
        // Bytes written behind wait in the window until the program takes
        // them: only what its pipe holds.
        if (programs < DecodeLimit)
            ahead = nullptr;
        else if (!ahead || it->bytes.size() > FollowingByteLimit)
            break;
        DecoderRun::Limits limits = fullLimits(it->box);
        const qint64 leftMs = budgetLeftMs(page);
        // Behind one of its own page, it goes on with what that one leaves
        // of its share and what is left of the page's budget.
        const bool shares = ahead && aheadPage == page;
        if (shares) {
            limits.sharedFloorMs = std::min(LeastDecodeCpuMs, limits.cpuMs);
            limits.sharedExtraMs = int(std::clamp<qint64>(leftMs, 0, limits.cpuMs));
        } else if (!nearBudget(page)) {
            limits.cpuMs = int(std::min<qint64>(limits.cpuMs, unspentMs(page)));
        } else if (leftMs < std::min(LeastDecodeCpuMs, limits.cpuMs)) {
            // Not spent: its decodes under way hold the rest.
            ++at;
            continue;
        } else {
            limits.cpuMs = int(std::min<qint64>(limits.cpuMs, leftMs));
        }
        m_decodeQueue.removeAt(at);
        // Shared with the run, not copied.
        const QByteArray& bytes = it->bytes;
        auto done = [this, id](const PanelImage::Decoded& result) { decoded(id, result); };
        if (ahead) {
            it->run = new DecoderRun(ahead, bytes, it->encoding, it->box, limits, done, this);
            connect(it->run, &DecoderRun::turnLost, this, [this, id] { requeue(id); });
        } else {
            it->run = new DecoderRun(decoderProgram(), bytes, it->encoding, it->box, limits, done, this);
        }
    }
    startWaiting();
}

void ResourceFetcher::requeue(quint64 id)
{
    const auto it = m_decodes.find(id);
    if (it == m_decodes.end())
        return;
    it->run->deleteLater();
    it->run = nullptr;
    // First again: it was next.
    m_decodeQueue.prepend(id);
    startDecodes();
}

void ResourceFetcher::prepareDecoders(int images)
{
    DecoderRun::startAhead(decoderProgram(), this, std::min(images, DecodeLimit), DecodeAddressSpace);
}

bool ResourceFetcher::pageSpent(const QObject* page) const
{
    const Page costs = m_pages.value(page);
    return costs.cpuMicroseconds / 1000 > m_pageBudgetMs - std::min(LeastDecodeCpuMs, m_decodeCpuMs)
           || costs.startMicroseconds >= qint64(std::max(StartBudgetMs, m_decodeCpuMs / 4)) * 1000;
}

DecoderRun::Limits ResourceFetcher::fullLimits(QSize box) const
{
    if (box.width() <= IconSide && box.height() <= IconSide) {
        // The time in all in the same share of what is set (tests set more).
        return {std::min(m_decodeCpuMs, LeastDecodeCpuMs),
                int(qint64(m_decodeTimeLimitMs) * IconDecodeTimeLimitMs / DecodeTimeLimitMs), DecodeAddressSpace};
    }
    return {m_decodeCpuMs, m_decodeTimeLimitMs, DecodeAddressSpace};
}

qint64 ResourceFetcher::reservedMs(const QObject* page) const
{
    qint64 reserved = 0;
    for (const Decode& decode : m_decodes) {
        if (decode.run && decode.page == page)
            reserved += decode.run->cpuReservedMs();
    }
    return reserved;
}

std::optional<DecoderRun::Limits> ResourceFetcher::decodeLimits(const QObject* page, QSize box) const
{
    if (pageSpent(page))
        return std::nullopt;
    DecoderRun::Limits limits = fullLimits(box);
    limits.cpuMs = int(std::clamp<qint64>(nearBudget(page) ? budgetLeftMs(page) : unspentMs(page), 0, limits.cpuMs));
    return limits;
}

qint64 ResourceFetcher::unspentMs(const QObject* page) const
{
    return m_pageBudgetMs - m_pages.value(page).cpuMicroseconds / 1000;
}

qint64 ResourceFetcher::budgetLeftMs(const QObject* page) const
{
    // Once what the page's decodes took and may still take is counted.
    return unspentMs(page) - reservedMs(page);
}

bool ResourceFetcher::nearBudget(const QObject* page) const
{
    // Far from it (an ordinary page, the decoders' starts and all), what
    // those under way may take is not held from the next: it gets the full
    // limit.
    return unspentMs(page) * 4 < qint64(m_pageBudgetMs) * 3;
}

void ResourceFetcher::rememberLater(const QString& key, const QByteArray& bytes, PanelImage::Outcome outcome)
{
    ++m_rememberedKeys[key];
    digestLater(key, bytes, [this, key, outcome](const QByteArray& digest, const QByteArray&) {
        remember(key, digest, outcome);
    });
}

void ResourceFetcher::remember(const QString& key, const QByteArray& digest, PanelImage::Outcome outcome)
{
    if (m_remembered.contains(digest)) {
        forgetKey(key);
        return;
    }
    m_remembered.insert(digest, outcome);
    m_rememberedOrder.append({key, digest});
    if (m_rememberedOrder.size() > RememberedLimit) {
        const auto [oldKey, oldDigest] = m_rememberedOrder.takeFirst();
        m_remembered.remove(oldDigest);
        forgetKey(oldKey);
    }
}

void ResourceFetcher::forgetKey(const QString& key)
{
    const auto it = m_rememberedKeys.find(key);
    if (it != m_rememberedKeys.end() && --*it <= 0)
        m_rememberedKeys.erase(it);
}

std::optional<ResourceFetcher::Decode> ResourceFetcher::takeDecode(quint64 id)
{
    const auto it = m_decodes.find(id);
    if (it == m_decodes.end())
        return std::nullopt;
    Decode decode = std::move(*it);
    m_decodes.erase(it);
    disconnect(decode.ownerWatch);
    return decode;
}

void ResourceFetcher::withhold(quint64 id)
{
    std::optional<Decode> taken = takeDecode(id);
    if (!taken)
        return;
    Decode& decode = *taken;
    m_decodeBytes -= decode.bytes.size();
    rememberLater(decode.key, decode.bytes, PanelImage::Outcome::Stopped);
    const auto page = m_pages.find(decode.page.data());
    if (page != m_pages.end())
        ++page->withheld;
    if (decode.owner) {
        QTimer::singleShot(0, decode.owner, [done = std::move(decode.done)] {
            done(PanelImage::Decoded{PanelImage::Outcome::Stopped, {}, {}});
        });
    }
}

void ResourceFetcher::notePage(QObject* context)
{
    if (m_pages.contains(context))
        return;
    Page page;
    page.watch = connect(context, &QObject::destroyed, this, [this, context] { m_pages.remove(context); });
    m_pages.insert(context, page);
}

void ResourceFetcher::decoded(quint64 id, const PanelImage::Decoded& result)
{
    std::optional<Decode> taken = takeDecode(id);
    if (!taken)
        return;
    Decode& decode = *taken;
    decode.run->deleteLater();
    m_decodeBytes -= decode.bytes.size();
    ++decodeCount;
    const auto page = m_pages.find(decode.page.data());
    if (page != m_pages.end()) {
        page->cpuMicroseconds += decode.run->cpuChargedMicroseconds();
        page->startMicroseconds += decode.run->startMicroseconds();
        page->stopped += result.outcome == PanelImage::Outcome::Stopped;
    }
    // Ended so by its bytes: it would again. Not what its time in all
    // ended, nor what a program that failed by itself answered.
    if ((result.outcome == PanelImage::Outcome::Stopped || result.outcome == PanelImage::Outcome::Unreadable)
        && decode.run->endedByItsBytes())
        rememberLater(decode.key, decode.bytes, result.outcome);
    decode.bytes = QByteArray();
    startDecodes();
    if (!decode.owner)
        return;
    const qint64 bytes = result.image.sizeInBytes();
    const bool costly = decode.run->cpuMicroseconds() >= qint64(LeastDecodeCpuMs) * 1000;
    if (!result.image.isNull()
        && ((decode.keep && bytes <= CachedImageLimit) || (costly && bytes <= CostlyImageLimit)))
        m_cache.insert(decode.key, new PanelImage::Decoded(result), std::max<qint64>(1, bytes / 1024));
    decode.done(result);
}

void ResourceFetcher::dropDecode(quint64 id)
{
    const auto it = m_decodes.find(id);
    if (it == m_decodes.end())
        return;
    m_decodeQueue.removeOne(id);
    if (it->run) {
        // Ended at once, whatever it is doing.
        delete it->run;
    }
    m_decodeBytes -= it->bytes.size();
    m_decodes.erase(it);
    startDecodes();
}

void ResourceFetcher::image(const QUrl& url, QSize box, bool keep, QObject* context, ImageDone done, QObject* page)
{
    const QString key = cacheKey(url, box);
    if (const PanelImage::Decoded* kept = m_cache.object(key)) {
        QTimer::singleShot(0, context, [done = std::move(done), decoded = *kept] { done(decoded); });
        return;
    }
    if (!page)
        page = context;
    notePage(page);
    Decode decode;
    decode.box = box;
    decode.key = key;
    decode.keep = keep;
    decode.owner = context;
    decode.page = page;
    decode.done = std::move(done);
    fetch(url, context, [this, decode](std::optional<QByteArray> bytes, const QByteArray& contentEncoding) mutable {
        if (!bytes) {
            decode.done(PanelImage::Decoded{PanelImage::Outcome::NotFetched, {}, {}});
            return;
        }
        if (!decode.owner)
            return;
        const std::optional<PanelImage::Encoding> encoding = encodingOf(contentEncoding);
        if (!encoding) {
            // Its decoder would not undo it: not read.
            decode.done(PanelImage::Decoded{PanelImage::Outcome::Unreadable, {}, {}});
            return;
        }
        decode.encoding = *encoding;
        // Nothing remembered of this address and box: nothing to look up.
        if (!m_rememberedKeys.contains(decode.key)) {
            decode.bytes = std::move(*bytes);
            decodeLater(std::move(decode));
            return;
        }
        digestLater(decode.key, std::move(*bytes), [this, decode](const QByteArray& digest, QByteArray bytes) mutable {
            if (!decode.owner)
                return;
            // Ended so before in this session: not decoded again.
            if (const auto it = m_remembered.constFind(digest); it != m_remembered.cend()) {
                decode.done(PanelImage::Decoded{*it, {}, {}});
                return;
            }
            decode.bytes = std::move(bytes);
            decodeLater(std::move(decode));
        });
    });
}
