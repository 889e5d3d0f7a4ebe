#pragma once

// Every record of the panel's replies and their readers.
#include "apiAccount.h"
#include "apiReply.h"
#include "apiStore.h"
#include "apiSubscribe.h"
#include "apiTicket.h"
