#pragma once
#include "core/bot_record.h"
