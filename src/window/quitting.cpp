#include "quitting.h"

#include "backend/announcementBodyView.h"
#include "network/resourceFetcher.h"

#include <cstdio>
#include <cstdlib>

namespace Quitting {

int endApplication(std::unique_ptr<QApplication> app, int result)
{
    if (AnnouncementBodyView::shapingUnderWay()) {
        // Nothing of the process is left to save: its files are written as
        // they change, and decoders end with it.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    // The door ends before the pages that asked it for images: ended after
    // them, with the application object, it would take each page's end for
    // room and start the next transfers and decoders while Qt is already
    // torn down.
    qDeleteAll(app->findChildren<ResourceFetcher*>(Qt::FindDirectChildrenOnly));
    app.reset();
    return result;
}

} // namespace Quitting
