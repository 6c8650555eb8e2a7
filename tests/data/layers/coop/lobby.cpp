#include "core/bot_record.h"
#include "world/walking.h"
