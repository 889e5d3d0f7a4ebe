#include "quitting.h"

#include "backend/announcementBodyView.h"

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
    app.reset();
    return result;
}

} // namespace Quitting
