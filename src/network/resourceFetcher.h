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
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The one door for what the panel points at (announcement images, payment
// icons): http and https only, anything else refused without a request;
// at most ByteLimit bytes and TimeLimitMs for the whole transfer, redirects
// by the same rule; asked for uncompressed, and a body sent compressed
// anyway is inflated by its decoder; decoded at the size it is drawn in the
// decoder program, a child process held to its limits (DecoderRun), never
// in this process. A body sent with an encoding the decoder does not undo
// (gzip and deflate it does; br, or any other) is not read.
// Its network manager is its own, with a few transfers at a time, so the
// panel's calls never queue behind images. Work nobody wants any more (its
// context object gone) is dropped: a waiting transfer never starts, a
// running one is aborted, a waiting decode never runs, a running one is
// ended. Lives on the window's thread, as long as the application object;
// its end ends every decode at once.
//
// Bounds per page as well as per image (a page is the context object its
// images are asked with, as an announcement body asks all of its own, or
// the one a view's requests name): fetched bytes held for a decode, waiting
// or under way, only up to WaitingByteLimit in all (a transfer starts only
// below it, so later images wait, never lost), let go once it answered. A
// page's decodes share a budget of processor time, PageCpuBudgetMs: what
// they took counts toward it, the start of each decoder one of them made
// start included, and what those under way may still take is held from it
// (an image written behind another of its page shares what that one
// leaves). A decode in a program of its own gets the full limit while the
// page has spent less than a quarter of its budget; past that, the full
// limit while that much is left, else what is left, and with less than
// LeastDecodeCpuMs left it waits for the page's decodes under way. Once the
// page has spent its budget (or its decoders' starts StartBudgetMs) its
// remaining images are not decoded: answered Stopped at once. So a page of
// images that each stay just under the limit costs about the budget. An
// image (the SHA-256 digest of its address, box and bytes) whose decode
// ended by its bytes (stopped past its processor time or memory, or
// unreadable to the decoder's readers), or left undecoded past a budget, is
// remembered for the session and not decoded again; one stopped by its time
// in all is not (a busy or suspended machine held its decoder back). A
// decode's bytes are kept until it has answered, for that; digests are
// taken off this thread, and only where there is something to remember, or
// something remembered of the same address and box to look up: an
// ordinary page takes none. Ordinary images never come near the budget.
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
    // The least a decode is given: near what an ordinary photo needs (10 to
    // 40 ms), and enough for one of 12 megapixels as a JPEG or PNG (0.05 to
    // 0.2 s). A page with less left waits for its decodes under way, or
    // decodes no more.
    static constexpr int LeastDecodeCpuMs = 300;
    // What a page's decoders' starts may take: an ordinary page starts two
    // (some 0.1 s each); a decoder is not used again after bytes its readers
    // failed on, so a page of broken images starts one for each.
    static constexpr int StartBudgetMs = 1000;
    // A box no larger than this each way is an icon's, and its decode held
    // to an icon's limits: those of the least decode.
    static constexpr int IconSide = 128;
    static constexpr int IconDecodeTimeLimitMs = 2000;
    // Images remembered as too costly, for the session.
    static constexpr int RememberedLimit = 4096;
    // The pages of views kept, the last named first: a view names one for
    // each showing (the checkout sheet's), and a page whose showing has
    // ended has nothing left to do.
    static constexpr int ViewPageLimit = 8;
    // Fetched bytes held for decodes, waiting or under way, in all pages:
    // two bodies at the byte cap.
    static constexpr qint64 WaitingByteLimit = 2 * ByteLimit;
    // The decoder program, beside the application's executable.
    inline static constexpr char DecoderName[] = "nuvrel-image-decoder";
    // Decoded images kept for later requests: those the image provider
    // asks to keep, each at most CachedImageLimit bytes, and any whose
    // decode took LeastDecodeCpuMs or more (a page of them would cost its
    // budget again at each opening), each at most CostlyImageLimit;
    // CacheLimit together.
    static constexpr qint64 CachedImageLimit = 256 * 1024;
    static constexpr qint64 CostlyImageLimit = 1024 * 1024;
    static constexpr qint64 CacheLimit = 8 * 1024 * 1024;
    // The image provider's name: "image://panel/<address, percent-encoded>",
    // or "image://panel/<view>/<address, percent-encoded>" for the images of
    // a view that share one page (a view's name holds no slash: the checkout
    // sheet names each showing, "checkout.<n>").
    inline static constexpr char ProviderId[] = "panel";

    // The body and its Content-Encoding as sent (lower case), or nothing.
    using BytesDone = std::function<void(std::optional<QByteArray> bytes, const QByteArray& encoding)>;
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
    // The view an image provider's id names, or nothing.
    static QString imageView(const QString& id);
    // The page of that view's images, so that its budget and what it spent
    // hold across the view's requests: kept while it is one of the last
    // ViewPageLimit views named (or has decodes left).
    QObject* viewPage(const QString& view);
    // How a body sent with that Content-Encoding is handed to its decoder;
    // nothing when the decoder does not undo it.
    static std::optional<PanelImage::Encoding> encodingOf(const QByteArray& contentEncoding);

    // The body at the address, or nothing when it was refused or failed.
    // done runs once, later, on this object's thread, unless the context
    // object is destroyed first: then the transfer is dropped.
    void fetch(const QUrl& url, QObject* context, BytesDone done);
    // Fetched and decoded within the box, off this thread; kept for later
    // requests when asked to and small, or costly.
    // The page whose budget the decode counts toward is the context, or
    // the page given (one that outlives it: a view's requests, each with a
    // context of its own).
    void image(const QUrl& url, QSize box, bool keep, QObject* context, ImageDone done, QObject* page = nullptr);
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
    // The decodes of that page stopped at their limits, those not decoded
    // past its budget, what its decoders' starts took (ms), and what its
    // next decode within that box is held to (nothing: it is not decoded).
    int decodesStopped(const QObject* page) const;
    int decodesWithheld(const QObject* page) const;
    qint64 startsMs(const QObject* page) const;
    std::optional<DecoderRun::Limits> decodeLimits(const QObject* page, QSize box) const;
    // The decoder processes running now.
    QList<qint64> decoderProcesses() const;
    // Digests taken so far, and images remembered now.
    int digestsTaken() const { return m_digestsTaken; }
    int remembered() const { return int(m_remembered.size()); }
    // Tests: decodes wait to start until released.
    void holdDecodes(bool held);
    void setTimeLimits(int totalMs, int stallMs);
    // A decode's limits; the page's budget and its starts' grow with them
    // (twice a decode's, a quarter of one), never below the program's.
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
        // Kept until it has answered: it may have to be remembered by them.
        QByteArray bytes;
        PanelImage::Encoding encoding = PanelImage::Encoding::AsIs;
        QSize box;
        QString key;
        bool keep = false;
        QPointer<QObject> owner;
        QPointer<QObject> page;
        QMetaObject::Connection ownerWatch;
        ImageDone done;
        DecoderRun* run = nullptr;
    };

    // What a page's decodes cost so far; forgotten with its context.
    struct Page
    {
        int stopped = 0;
        int withheld = 0;
        qint64 cpuMicroseconds = 0;
        qint64 startMicroseconds = 0;
        QMetaObject::Connection watch;
    };

    QNetworkAccessManager* manager();
    void startWaiting();
    void send(quint64 id);
    void received(quint64 id);
    void finished(quint64 id);
    // The transfer taken out, its reply aborted; nothing when it is gone.
    std::optional<Transfer> take(quint64 id);
    void end(quint64 id, std::optional<QByteArray> bytes, const QByteArray& encoding = {});
    void drop(quint64 id);
    // The digest of the key and bytes, taken off this thread in the order
    // asked; then runs here unless the door ends first.
    void digestLater(const QString& key, QByteArray bytes,
                     std::function<void(const QByteArray& digest, QByteArray bytes)> then);
    void decodeLater(Decode decode);
    void startDecodes();
    // Its run lost its turn: first in the queue again.
    void requeue(quint64 id);
    void decoded(quint64 id, const PanelImage::Decoded& decoded);
    void dropDecode(quint64 id);
    void notePage(QObject* context);
    // Past its budget or its starts': its images are not decoded.
    bool pageSpent(const QObject* page) const;
    // The most a decode within that box is given.
    DecoderRun::Limits fullLimits(QSize box) const;
    // The decode taken out, no longer watching its owner; nothing when it
    // is gone.
    std::optional<Decode> takeDecode(quint64 id);
    // Answered Stopped without a decode, and remembered.
    void withhold(quint64 id);
    // Remembered with that outcome once digested; the key at once, so that
    // a look-up asked meanwhile (digested after it) finds it.
    void rememberLater(const QString& key, const QByteArray& bytes, PanelImage::Outcome outcome);
    void remember(const QString& key, const QByteArray& digest, PanelImage::Outcome outcome);
    void forgetKey(const QString& key);
    // What that page's decodes under way may still take, and what is left
    // of its budget besides.
    qint64 reservedMs(const QObject* page) const;
    qint64 budgetLeftMs(const QObject* page) const;
    // What the page has not spent, those under way aside; whether it has
    // spent a quarter of its budget.
    qint64 unspentMs(const QObject* page) const;
    bool nearBudget(const QObject* page) const;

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
    QCache<QString, PanelImage::Decoded> m_cache;
    QHash<const QObject*, Page> m_pages;
    // The views' pages, oldest first.
    QList<QObject*> m_viewPages;
    // Ended by their bytes or not decoded past a budget, by digest, oldest
    // first; and how many of them (or of those being digested to be) each
    // address and box has.
    QHash<QByteArray, PanelImage::Outcome> m_remembered;
    QList<QPair<QString, QByteArray>> m_rememberedOrder;
    QHash<QString, int> m_rememberedKeys;
    int m_digestsTaken = 0;
    // The bytes of decodes waiting or under way.
    qint64 m_decodeBytes = 0;
    qint64 m_deliveringBytes = 0;
    // Fetched bytes being digested, and how many bodies.
    qint64 m_digestingBytes = 0;
    int m_digesting = 0;
    // Set as the door ends: a digest under way stops at its next chunk.
    std::atomic<bool> m_ending{false};
    // Last, so ended first: its thread is done before anything it posts to
    // is gone.
    QThreadPool m_digests;
};
