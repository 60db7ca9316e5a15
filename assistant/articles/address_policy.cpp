/*
 * Decides whether a host may be fetched from: the name (brackets of an IPv6 literal removed) is
 * resolved with getaddrinfo and refused when any returned address is loopback, private,
 * link-local, shared NAT, unspecified, multicast or unique-local. IPv6 addresses that carry an
 * IPv4 address (mapped or compatible) are judged by that IPv4 address.
 */
#include "address_policy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

bool private_ipv4(uint32_t address)
{
    // a and b are the first two octets. Example: 172.20.x.x gives 20 & 0xF0 = 16, private;
    // 172.32.x.x gives 32, public. 100.64 to 100.127 match (b & 0xC0) == 64; a >= 224 takes
    // multicast and everything above it.
    uint8_t a = address >> 24, b = (address >> 16) & 0xFF;
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) ||
           (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168) ||
           (a == 100 && (b & 0xC0) == 64) || a >= 224;
}

namespace {

bool private_ipv6(const in6_addr &address)
{
    const uint8_t *bytes = address.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address)) {
        uint32_t v4;
        memcpy(&v4, bytes + 12, 4);
        return private_ipv4(ntohl(v4));
    }
    return IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address) ||
           IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_MULTICAST(&address) ||
           (bytes[0] & 0xFE) == 0xFC;
}

} // namespace

bool public_host(const std::string &host)
{
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
        return true;
    bool allowed = true;
    // The loop stops at the first refused address: one private address among many public ones
    // refuses the whole host.
    for (addrinfo *entry = list; entry && allowed; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            auto *v4 = reinterpret_cast<sockaddr_in *>(entry->ai_addr);
            allowed = !private_ipv4(ntohl(v4->sin_addr.s_addr));
        } else if (entry->ai_family == AF_INET6) {
            allowed = !private_ipv6(reinterpret_cast<sockaddr_in6 *>(entry->ai_addr)->sin6_addr);
        }
    }
    freeaddrinfo(list);
    return allowed;
}
