// What the network lines share: a socket for a line's address, an address as text.
#pragma once
#include <sys/socket.h>

#include <string>

#include "platform/host/fd.h"
#include "platform/host/lines/lineform.h"

namespace platform {

// A socket of `type` bound (`passive`) or connected to the form's address; invalid with
// `why` set on failure.
Fd networkSocket(const LineForm& form, int type, bool passive, std::string& why);

// "127.0.0.1:5025", "[::1]:5025".
std::string addressText(const sockaddr* address, socklen_t length);

}  // namespace platform
