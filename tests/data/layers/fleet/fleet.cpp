#include "world/walking.h"
#include "identity/identity.h"
#include "coop/lobby.h"
