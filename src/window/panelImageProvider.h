#pragma once

#include <QQuickAsyncImageProvider>

// "image://panel/<address, percent-encoded>": every image the panel points
// at, through the one door (ResourceFetcher), decoded at the size asked
// for; "image://panel/<view>/<address>" for a view whose images share one
// page's budget (the checkout sheet's payment icons, a view per showing:
// PanelImages.viewSource). An announcement
// body's images come as its view decoded them. What
// is refused or fails is an empty image: the page shows its placeholder.
// QML never loads a panel address itself.
class PanelImageProvider : public QQuickAsyncImageProvider
{
public:
    // Asked for without a size: decoded within this box.
    static constexpr int DefaultSide = 256;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;
};
