#pragma once

#include "decoderRun.h"
#include "panelImage.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The one door for what the panel points at (announcement images, payment
// icons): http and https only, anything else refused without a request;
// at most ByteLimit bytes and TimeLimitMs for the whole transfer, redirects
// by the same rule; decoded at the size it is drawn in the decoder program,
// a child process held to its limits (DecoderRun), never in this process.
// Its network manager is its own, with a few transfers at a time, so the
// panel's calls never queue behind images. Work nobody wants any more (its
// context object gone) is dropped: a waiting transfer never starts, a
// running one is aborted, a waiting decode never runs, a running one is
// ended. Lives on the window's thread, as long as the application object;
// its end ends every decode at once.
//
// Bounds per page as well as per image (a page is the context object its
// images are asked with, as an announcement body asks all of its own):
// fetched bytes wait for a decoder only up to WaitingByteLimit in all (a
// transfer starts only below it, so later images wait, never lost), and are
// let go once a decoder has them. A page's decodes share a budget of
// processor time, PageCpuBudgetMs: what they took counts toward it, and
// what those under way may still take is held from it (an image written
// behind another of its page shares what that one leaves, and what is left
// of the budget), so that a page of images that each stay just under the
// limit costs about the budget.
// Once a page has spent it, or had CostlyAllowance decodes stopped at their
// limits, its later ones are held to the short limits, near what an
// ordinary image needs, so a costly page holds the images behind it for
// little more than that each. Ordinary images never come near the budget.
class ResourceFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ByteLimit = 8 * 1024 * 1024;
    static constexpr int TimeLimitMs = 20000;
    // The longest a transfer may go without a byte.
    static constexpr int StallLimitMs = 10000;
    static constexpr int TransferLimit = 4;
    static constexpr int RedirectLimit = 5;
    // Decoder programs decoding at a time, each decode within the processor
    // time, the time in all and the address space below; each program has
    // at most one more decode written behind its own (DecoderRun), so it
    // never waits on this thread for its next image.
    static constexpr int DecodeLimit = 2;
    // The most bytes written behind a decode (what the program's pipe
    // holds); larger ones wait for a program.
    static constexpr qint64 FollowingByteLimit = 1024 * 1024 - 64;
    static constexpr int DecodeCpuSeconds = 4;
    static constexpr int DecodeTimeLimitMs = 8000;
    static constexpr qint64 DecodeAddressSpace = qint64(1) << 30;
    // A page's processor time for its decodes: two decodes at their limit,
    // some forty times what 32 photos take.
    static constexpr int PageCpuBudgetMs = 2 * DecodeCpuSeconds * 1000;
    // What a page's decodes are held to past its budget or its costly
    // ones: near what an ordinary photo needs (10 to 40 ms), and enough for
    // one of 12 megapixels as a JPEG or PNG (0.05 to 0.2 s); a progressive
    // one of 25 megapixels takes 0.6 to 1 s.
    static constexpr int ShortDecodeCpuMs = 300;
    static constexpr int ShortDecodeTimeLimitMs = 2000;
    static constexpr int CostlyAllowance = 1;
    // Fetched bytes waiting for a decoder, in all pages: two bodies at the
    // byte cap.
    static constexpr qint64 WaitingByteLimit = 2 * ByteLimit;
    // The decoder program, beside the application's executable.
    inline static constexpr char DecoderName[] = "nuvrel-image-decoder";
    // Decoded images kept for the image provider: each at most
    // CachedImageLimit bytes, CacheLimit together.
    static constexpr qint64 CachedImageLimit = 256 * 1024;
    static constexpr qint64 CacheLimit = 8 * 1024 * 1024;
    // The image provider's name: "image://panel/<address, percent-encoded>".
    inline static constexpr char ProviderId[] = "panel";

    using BytesDone = std::function<void(std::optional<QByteArray>)>;
    using ImageDone = std::function<void(const PanelImage::Decoded&)>;

    explicit ResourceFetcher(QObject* parent = nullptr);
    ~ResourceFetcher() override;

    static ResourceFetcher* getInstance();
    // The decoder program run: by default the one beside the executable.
    static QString decoderProgram();
    static void setDecoderProgram(const QString& path);
    static bool isFetchable(const QUrl& url);
    static QString imageSource(const QString& address);
    static QString imageAddress(const QString& id);

    // The body at the address, or nothing when it was refused or failed.
    // done runs once, later, on this object's thread, unless the context
    // object is destroyed first: then the transfer is dropped.
    void fetch(const QUrl& url, QObject* context, BytesDone done);
    // Fetched and decoded within the box, off this thread; kept for later
    // requests when asked to and small.
    void image(const QUrl& url, QSize box, bool keep, QObject* context, ImageDone done);
    // A page that shows this many images opens: the decoders they need
    // (at most DecodeLimit) start now, beside its shaping and transfers,
    // not once its first bytes are in. Those running already count.
    void prepareDecoders(int images);

    // What tests look at: every address handed to the network, the bytes
    // received, the decodes that ran to their end, whether work is left.
    QStringList requested() const { return m_requested; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    static qint64 decodesFinished();
    bool idle() const;
    int decodesPending() const { return int(m_decodes.size()); }
    // Fetched bytes held now: received by transfers under way, or waiting
    // for a decoder.
    qint64 bytesHeld() const;
    int transfersRunning() const { return m_running; }
    // The decodes of that page stopped at their limits, and what its next
    // one is held to.
    int decodesStopped(const QObject* page) const;
    DecoderRun::Limits decodeLimits(const QObject* page) const;
    // The decoder processes running now.
    QList<qint64> decoderProcesses() const;
    // Tests: decodes wait to start until released.
    void holdDecodes(bool held);
    void setTimeLimits(int totalMs, int stallMs);
    void setDecodeLimits(int cpuSeconds, int timeMs);
    void setPageBudget(int cpuMs);

private:
    struct Transfer
    {
        QUrl url;
        QObject* context = nullptr;
        QMetaObject::Connection contextWatch;
        BytesDone done;
        QNetworkReply* reply = nullptr;
        QTimer* timer = nullptr;
        QByteArray bytes;
        int redirectsLeft = RedirectLimit;
    };

    struct Decode
    {
        QByteArray bytes;
        QSize box;
        QString key;
        bool keep = false;
        QPointer<QObject> owner;
        QMetaObject::Connection ownerWatch;
        ImageDone done;
        DecoderRun* run = nullptr;
    };

    // What a page's decodes cost so far; forgotten with its context.
    struct Page
    {
        int stopped = 0;
        qint64 cpuMicroseconds = 0;
        QMetaObject::Connection watch;
    };

    QNetworkAccessManager* manager();
    void startWaiting();
    void send(quint64 id);
    void received(quint64 id);
    void finished(quint64 id);
    // The transfer taken out, its reply aborted; nothing when it is gone.
    std::optional<Transfer> take(quint64 id);
    void end(quint64 id, std::optional<QByteArray> bytes);
    void drop(quint64 id);
    void decodeLater(Decode decode);
    void startDecodes();
    void requeue(quint64 id, const QByteArray& bytes);
    void decoded(quint64 id, const PanelImage::Decoded& decoded);
    void dropDecode(quint64 id);
    void notePage(QObject* context);
    // Past its budget or its costly decodes: held to the short limits.
    bool pageSpent(const QObject* page) const;
    DecoderRun::Limits shortLimits() const;
    // What that page's decodes under way may still take, and what is left
    // of its budget besides.
    qint64 reservedMs(const QObject* page) const;
    qint64 budgetLeftMs(const QObject* page) const;

    QNetworkAccessManager* m_manager = nullptr;
    QHash<quint64, Transfer> m_transfers;
    QList<quint64> m_waiting;
    int m_running = 0;
    quint64 m_nextId = 1;
    int m_timeLimitMs = TimeLimitMs;
    int m_stallLimitMs = StallLimitMs;
    QStringList m_requested;
    qint64 m_bytesReceived = 0;
    QHash<quint64, Decode> m_decodes;
    QList<quint64> m_decodeQueue;
    bool m_decodesHeld = false;
    int m_decodeCpuMs = DecodeCpuSeconds * 1000;
    int m_decodeTimeLimitMs = DecodeTimeLimitMs;
    int m_pageBudgetMs = PageCpuBudgetMs;
    QCache<QString, QImage> m_cache;
    QHash<const QObject*, Page> m_pages;
    qint64 m_queuedBytes = 0;
    qint64 m_deliveringBytes = 0;
};
