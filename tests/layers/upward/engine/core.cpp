#include "engine/core.h"
#include "account/session.h"
