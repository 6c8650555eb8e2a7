#include "protocol/catalogue.h"

namespace kel::msg {

const char* messageName(uint8_t type) {
    switch (type) {
#define KEL_BOT_NAME(type, name, channel, flags) \
    case type:                                   \
        return #name;
#define KEL_SERVER_NAME(type, name) \
    case type:                               \
        return #name;
        KEL_BOT_MESSAGES(KEL_BOT_NAME)
        KEL_SERVER_MESSAGES(KEL_SERVER_NAME)
#undef KEL_BOT_NAME
#undef KEL_SERVER_NAME
    }
    return nullptr;
}

}  // namespace kel::msg
