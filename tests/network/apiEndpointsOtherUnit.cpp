#include "apiEndpointsOtherUnit.h"

#include "apiEndpoints.h"

// A second unit that includes the endpoint header, as the handlers do.
QList<const QString*> endpointsSeenByOtherUnit()
{
    return {&ApiEndpoints::BaseURL, &ApiEndpoints::Auth::Login, &ApiEndpoints::Subscribe::Config,
            &ApiEndpoints::Ticket::Follow};
}
