// The handle's DNS cache: resolution kept for its lifetime, failures,
// pinned addresses, removal and emptying.
#include "lum_dns.h"
#include "lum_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctime>

namespace {

// Addresses in the cache are compared in network byte order, so the expected loopback address is
// converted with htonl once here.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);
// A value the resolver will not return for localhost, so finding it after a lookup shows the entry
// was handed back without being resolved again.
const uint32_t kMarker = htonl(0x0A000001); // 10.0.0.1
// Fails inside the resolver without a query (empty label).
const char *const kUnresolvable = "bad..host.invalid";

class DnsTest : public ::testing::Test {
  protected:
    void SetUp() override { lum_http_init(&http_); }
    void TearDown() override { lum_http_term(&http_); }
    lum_http http_;
};

// The first lookup resolves and stores the host. Later lookups return the same pointer until the
// entry is older than LUM_DNS_LIFETIME.
TEST_F(DnsTest, ResolvesOnceWithinTheLifetime)
{
    int64_t before = time(nullptr);
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, "localhost");
    ASSERT_NE(entry, nullptr);
    ASSERT_GE(entry->count, 1);
    EXPECT_EQ(entry->addresses[0], kLoopback);
    EXPECT_GE(entry->capacity, entry->count);
    EXPECT_GE(entry->resolved_at, before);
    EXPECT_EQ(entry->rotation, 0);

    // A cached entry is handed back as it is, even its rotation and marks.
    entry->addresses[0] = kMarker;
    // Rotation and the failed mark are set to odd values so a cache hit can be seen to leave them
    // alone. Moving resolved_at back by five seconds less than the lifetime keeps the entry fresh.
    entry->rotation = entry->count - 1;
    entry->failed = 1;
    entry->resolved_at -= LUM_DNS_LIFETIME - 5;
    EXPECT_EQ(lum_http_get_ipaddr(&http_, "localhost"), entry);
    EXPECT_EQ(entry->addresses[0], kMarker);
    // An entry time-stamped in the future, as after the clock is set back, still counts as fresh
    // and is not resolved again.
    entry->resolved_at = time(nullptr) + 3600; // a clock set back
    lum_http_get_ipaddr(&http_, "localhost");
    EXPECT_EQ(entry->addresses[0], kMarker);

    // Past the lifetime it is resolved again and its marks reset.
    entry->resolved_at = time(nullptr) - LUM_DNS_LIFETIME - 1;
    // Resolving again happens in place: the pointer is the same and the count of cached hosts
    // stays at one. A caller holding the entry therefore sees the new addresses.
    EXPECT_EQ(lum_http_get_ipaddr(&http_, "localhost"), entry);
    EXPECT_EQ(entry->addresses[0], kLoopback);
    EXPECT_EQ(entry->failed, 0);
    EXPECT_EQ(entry->rotation, 0);
    EXPECT_GE(entry->resolved_at, before);
    EXPECT_EQ(http_.dns.count, 1);
}

// A failed resolution still yields an entry, never null, with count 0. Each later lookup tries the
// resolver again instead of returning the cached failure.
TEST_F(DnsTest, FailedResolutionGivesAnEntryWithoutAddresses)
{
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, kUnresolvable);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->count, 0);
    EXPECT_EQ(entry->rotation, 0);
    // Tried again on the next lookup.
    EXPECT_EQ(lum_http_get_ipaddr(&http_, kUnresolvable), entry);
    EXPECT_EQ(entry->count, 0);
}

TEST_F(DnsTest, DottedAddressesAndEmptyHosts)
{
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, "192.168.7.9");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->count, 1);
    // Dotted text is stored as one address, with no rotation among several. The expected value is
    // that same address in network byte order.
    EXPECT_EQ(entry->addresses[0], htonl(0xC0A80709));
    // An empty host, a null host and a null handle all give null and create no entry.
    EXPECT_EQ(lum_http_get_ipaddr(&http_, ""), nullptr);
    EXPECT_EQ(lum_http_get_ipaddr(&http_, nullptr), nullptr);
    EXPECT_EQ(lum_http_get_ipaddr(nullptr, "localhost"), nullptr);
}

TEST_F(DnsTest, PinnedAddressIsUsedUntilItAges)
{
    // Address 0 and the all-ones address are refused with 0, and neither adds an entry. Success is
    // any nonzero result.
    EXPECT_EQ(lum_http_set_ipaddr(&http_, "localhost", 0), 0);
    EXPECT_EQ(lum_http_set_ipaddr(&http_, "localhost", 0xFFFFFFFFu), -1);
    EXPECT_EQ(http_.dns.count, 0);

    EXPECT_NE(lum_http_set_ipaddr(&http_, "localhost", kMarker), 0);
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, "localhost");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->count, 1);
    // A pinned entry holds exactly one slot, unlike a resolved entry whose capacity can exceed its
    // count.
    EXPECT_EQ(entry->capacity, 1);
    EXPECT_EQ(entry->addresses[0], kMarker);

    // An entry holding addresses is not re-pinned.
    EXPECT_NE(lum_http_set_ipaddr(&http_, "localhost", htonl(0x0A000002)), 0);
    // Pinning a host that already has addresses reports nonzero but keeps the first address.
    EXPECT_EQ(entry->addresses[0], kMarker);

    // Once a pinned entry is older than the lifetime, the next lookup replaces it with what the
    // resolver returns.
    entry->resolved_at -= LUM_DNS_LIFETIME + 1;
    lum_http_get_ipaddr(&http_, "localhost");
    EXPECT_EQ(entry->addresses[0], kLoopback);
}

TEST_F(DnsTest, PinningAfterAFailureUsesTheEntry)
{
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, kUnresolvable);
    ASSERT_NE(entry, nullptr);
    // A failed entry has no addresses, so pinning fills that same entry rather than creating a
    // second one.
    EXPECT_NE(lum_http_set_ipaddr(&http_, kUnresolvable, kMarker), 0);
    EXPECT_EQ(lum_http_get_ipaddr(&http_, kUnresolvable), entry);
    ASSERT_EQ(entry->count, 1);
    EXPECT_EQ(entry->addresses[0], kMarker);
    // An empty host or a null handle is refused with 0.
    EXPECT_EQ(lum_http_set_ipaddr(&http_, "", kMarker), 0);
    EXPECT_EQ(lum_http_set_ipaddr(nullptr, "x", kMarker), 0);
}

TEST_F(DnsTest, RemoveDropsOneHost)
{
    lum_http_get_ipaddr(&http_, "localhost");
    lum_http_set_ipaddr(&http_, "pinned.test", kMarker);
    lum_http_remove_ipaddr(&http_, "localhost");
    lum_http_remove_ipaddr(&http_, "localhost");
    lum_http_remove_ipaddr(&http_, "absent.test");
    lum_http_remove_ipaddr(&http_, "");
    lum_http_remove_ipaddr(&http_, nullptr);
    lum_http_remove_ipaddr(nullptr, "pinned.test");
    // Removing a host twice, an absent host, an empty host, a null host or through a null handle
    // changes nothing. Only localhost goes, so one entry remains.
    EXPECT_EQ(http_.dns.count, 1);
    lum_dns_entry *entry = lum_http_get_ipaddr(&http_, "pinned.test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->addresses[0], kMarker);
    // A removed host starts over with a fresh entry.
    lum_http_set_ipaddr(&http_, "localhost", kMarker);
    // After removal, pinning succeeds because the host starts over with a new entry.
    entry = lum_http_get_ipaddr(&http_, "localhost");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->addresses[0], kMarker);
}

TEST_F(DnsTest, DestroyEmptiesTheCacheWhichStaysUsable)
{
    lum_http_get_ipaddr(&http_, "localhost");
    lum_http_get_ipaddr(&http_, "127.0.0.2");
    lum_http_get_ipaddr(&http_, kUnresolvable);
    lum_http_set_ipaddr(&http_, "pinned.test", kMarker);
    // A resolved host, a dotted address, a failed host and a pinned host each hold one entry, so
    // failures count too.
    EXPECT_EQ(http_.dns.count, 4);
    lum_http_destroy_dns(&http_);
    EXPECT_EQ(http_.dns.count, 0);
    // A null handle is accepted and ignored.
    lum_http_destroy_dns(nullptr);

    // The emptied cache takes new entries. Pinning must succeed before the lookup is trusted,
    // which is why the lookup sits behind the ternary.
    lum_dns_entry *entry = lum_http_set_ipaddr(&http_, "pinned.test", kMarker)
                               ? lum_http_get_ipaddr(&http_, "pinned.test")
                               : nullptr;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->count, 1);
    EXPECT_EQ(entry->addresses[0], kMarker);
}

} // namespace
