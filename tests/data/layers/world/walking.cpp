#include "world/walking.h"
#include "core/bot_record.h"
#include "identity/identity.h"
