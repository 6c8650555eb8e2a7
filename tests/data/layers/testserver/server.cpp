#include "protocol/layout.h"
#include "coop/lobby.h"
