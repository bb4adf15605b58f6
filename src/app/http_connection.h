#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

#include "app/routes.h"

namespace k31::app {

inline constexpr std::uint32_t headerLimit = 64 * 1024;

// Answers the requests of one client connection until it closes, fails or asks to close.
// Memory stays bounded whatever the client sends.
void serveConnection(boost::asio::ip::tcp::socket socket, const RouteTable& routes);

}  // namespace k31::app
