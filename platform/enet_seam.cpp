// libenet's two socket calls, defined here so that the program's own come
// first: libenet calls them through its procedure linkage table, and the
// program exports them (CMakeLists.txt: kel_enet_seam). Only kel_bot and the
// tests link this file; the socket layer passes every socket it was not
// given on to libenet's own functions.
#include <enet/enet.h>

#include "platform/socket_layer.h"

extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
    return kel::SocketLayer::instance().send(socket, address, buffers, bufferCount);
}

extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
    return kel::SocketLayer::instance().receive(socket, address, buffers, bufferCount);
}
