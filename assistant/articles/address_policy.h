// Which hosts the article service may fetch from.
#ifndef CORVANA_ADDRESS_POLICY_H
#define CORVANA_ADDRESS_POLICY_H

#include <cstdint>
#include <string>

// False when host is, or resolves to, an address of this machine or a
// private network (loopback, RFC 1918, link-local, carrier-grade NAT,
// unique-local IPv6, unspecified, multicast): the service must not become a
// way into the user's own network. A host that does not resolve is allowed
// here; the fetch then fails on its own.
bool public_host(const std::string &host);

// Whether an IPv4 address (host byte order) is one public_host refuses.
bool private_ipv4(uint32_t address);

#endif
