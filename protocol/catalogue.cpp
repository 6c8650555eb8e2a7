#include "protocol/catalogue.h"

namespace kel::msg {

const char* messageName(uint8_t type) {
    switch (type) {
#define KEL_MESSAGE_NAME(type, name, _) \
    case type:                          \
        return #name;
        KEL_BOT_MESSAGES(KEL_MESSAGE_NAME)
        KEL_SERVER_MESSAGES(KEL_MESSAGE_NAME)
#undef KEL_MESSAGE_NAME
    }
    return nullptr;
}

}  // namespace kel::msg
