// Sockets over loopback: connect (refused, timed out, retried), listen and
// accept, messages with time-outs, the framed command exchange and its
// corrupted frames, name resolution and the socket pool. Every peer is on
// 127.0.0.1 and every time-out is 1 second.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nox_memory.h"
#include "nox_socket.h"
#include "nox_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot move the measured time.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const uint32_t loopback = htonl(INADDR_LOOPBACK);

// Process set-up for the whole program, as the assistant does it.
class SocketEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(1, nox_socket_initialize()); }
    void TearDown() override { nox_socket_finalize(); }
};
// This registers the environment while static objects are built, before any test runs. googletest
// takes ownership of the pointer.
[[maybe_unused]] const auto *environment =
    ::testing::AddGlobalTestEnvironment(new SocketEnvironment);

// The open directory's own descriptor and the dot entries are counted too. They add the same
// amount on every call, so only differences matter.
int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        ++count;
    if (dir)
        closedir(dir);
    return count;
}

bool is_blocking(int handle)
{
    return (fcntl(handle, F_GETFL, 0) & O_NONBLOCK) == 0;
}

// A plain listening socket on 127.0.0.1 with a port the system chose.
class Listener {
  public:
    explicit Listener(int backlog = 16)
    {
        handle_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = loopback;
        // Port 0 lets the system pick a free port, and getsockname reads the choice back.
        bind(handle_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(handle_, backlog);
        socklen_t size = sizeof address;
        getsockname(handle_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(handle_); }
    uint16_t port() const { return port_; }
    // The next queued connection, -1 when none came in time.
    int accept_one(int wait_ms = 2000) const
    {
        // Waiting with poll first keeps accept4 from blocking when no client arrives.
        pollfd entry = {handle_, POLLIN, 0};
        if (poll(&entry, 1, wait_ms) != 1)
            return -1;
        return accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int handle_ = -1;
    uint16_t port_ = 0;
};

// All three time-outs are cut to 1 second, so failing and timing tests finish quickly.
void init_fast(nox_socket *record, uint16_t port)
{
    nox_socket_init(record);
    record->address = loopback;
    record->port = port;
    record->connect_timeout = 1;
    record->send_timeout = 1;
    record->recv_timeout = 1;
}

std::string text_of(const nox_stream &stream)
{
    return std::string(reinterpret_cast<const char *>(stream.data), stream.length);
}

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Writes the low byte first, so 14 becomes 0E 00 00 00.
void put_le32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A command frame built by hand: header fields as given, then the payload.
std::vector<uint8_t> frame(uint32_t magic, uint32_t crc, uint16_t command, int32_t length,
                           const std::vector<uint8_t> &payload)
{
    // The header is 4 + 4 + 2 + 4 = 14 bytes. The length is written as given, apart from the
    // payload's real size, so a frame can announce a wrong length.
    std::vector<uint8_t> out;
    put_le32(out, magic);
    put_le32(out, crc);
    out.push_back(static_cast<uint8_t>(command));
    out.push_back(static_cast<uint8_t>(command >> 8));
    put_le32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Uses the same nox_stream_crc32 routine whose result a correct frame carries in its CRC field.
uint32_t crc_of(const std::vector<uint8_t> &bytes)
{
    nox_stream stream;
    nox_stream_init(&stream);
    nox_stream_copy(&stream, bytes.data(), static_cast<int32_t>(bytes.size()));
    uint32_t crc = nox_stream_crc32(&stream);
    nox_stream_term(&stream);
    return crc;
}

// Every socket test must leave the descriptor table as it found it.
class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        descriptors_ = open_descriptors();
        nox_stream_init(&stream);
    }
    void TearDown() override
    {
        nox_stream_term(&stream);
        EXPECT_EQ(descriptors_, open_descriptors()) << "a descriptor leaked";
    }
    nox_stream stream;

  private:
    int descriptors_ = 0;
};

// A connected pair: client through nox_socket_connect, server accepted from
// a plain loopback listener; both are nox_socket records.
class SocketPairTest : public SocketTest {
  protected:
    void SetUp() override
    {
        SocketTest::SetUp();
        // The server record is initialised before any assertion, so TearDown can close it even if
        // SetUp stops early.
        nox_socket_init(&server);
        listener = std::make_unique<Listener>();
        init_fast(&client, listener->port());
        ASSERT_EQ(1, nox_socket_open(&client));
        ASSERT_EQ(1, nox_socket_connect(&client));
        init_fast(&server, 0);
        // The accepted handle goes straight into the record, which never went through
        // nox_socket_open.
        server.handle = listener->accept_one();
        ASSERT_GE(server.handle, 0);
    }
    void TearDown() override
    {
        // Both records and the listener are closed before the base TearDown counts descriptors, so
        // the count can match SetUp's.
        nox_socket_close(&client);
        nox_socket_close(&server);
        listener.reset();
        SocketTest::TearDown();
    }
    void peer_writes(const std::vector<uint8_t> &bytes)
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE.
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  send(server.handle, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }
    std::unique_ptr<Listener> listener;
    nox_socket client;
    nox_socket server;
};

} // namespace

TEST(SocketSetup, SigpipeIsIgnoredWhileSetUpAndRestoredAfterTheLast)
{
    struct sigaction current;
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(SIG_IGN, current.sa_handler); // set up by the environment
    EXPECT_EQ(1, nox_socket_initialize());
    // This finalize balances the test's own set-up and returns 0.
    EXPECT_EQ(0, nox_socket_finalize());
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(SIG_IGN, current.sa_handler); // one set-up is still open
    EXPECT_EQ(0, nox_socket_finalize());
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(SIG_DFL, current.sa_handler);
    EXPECT_EQ(-1, nox_socket_finalize()); // no set-up left
    // Set up once more, so the environment's TearDown still has a set-up to finalize.
    EXPECT_EQ(1, nox_socket_initialize());
}

TEST_F(SocketTest, InitSetsTheDefaults)
{
    nox_socket record;
    // Filling with 0x5A shows that init really writes each field checked below.
    memset(&record, 0x5A, sizeof record);
    nox_socket_init(&record);
    EXPECT_EQ(-1, record.handle);
    EXPECT_EQ(0u, record.address);
    EXPECT_EQ(0, record.port);
    EXPECT_EQ(10, record.backlog);
    EXPECT_EQ(3, record.connect_attempts);
    EXPECT_EQ(5, record.connect_timeout);
    EXPECT_EQ(5, record.send_timeout);
    EXPECT_EQ(10, record.recv_timeout);
    EXPECT_EQ(0, record.in_use);
    EXPECT_EQ(0u, record.user);
}

TEST_F(SocketTest, ClosedAndNullRecordsGiveNeutralResultsAtOnce)
{
    nox_socket record;
    init_fast(&record, 9);
    int32_t command = 77;
    auto start = Clock::now();
    EXPECT_EQ(0, nox_socket_is_open(&record));
    EXPECT_EQ(0, nox_socket_option(&record));
    EXPECT_EQ(0, nox_socket_connect(&record));
    EXPECT_EQ(-1, record.handle); // connect opens nothing by itself
    EXPECT_EQ(0, nox_socket_listen(&record));
    EXPECT_EQ(nullptr, nox_socket_accept(&record));
    EXPECT_EQ(-1, nox_socket_send_message(&record, &stream));
    EXPECT_EQ(-1, nox_socket_recv_message(&record, 100, &stream));
    EXPECT_EQ(-1, nox_socket_send_command(&record, 1, &stream));
    EXPECT_EQ(-1, nox_socket_recv_command(&record, &command, &stream));
    // A failed command receive still sets the command to -1.
    EXPECT_EQ(-1, command);
    nox_socket_close(&record);
    nox_socket_term(&record);
    EXPECT_EQ(-1, record.handle);

    EXPECT_EQ(0, nox_socket_open(nullptr));
    EXPECT_EQ(0, nox_socket_connect(nullptr));
    EXPECT_EQ(-1, nox_socket_send_message(nullptr, &stream));
    EXPECT_EQ(-1, nox_socket_recv_command(nullptr, nullptr, &stream));
    nox_socket_init(nullptr);
    nox_socket_close(nullptr);
    // None of these calls waits for a time-out.
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST_F(SocketTest, OpenTwiceClosesTheFirstHandle)
{
    nox_socket record;
    nox_socket_init(&record);
    int before = open_descriptors();
    ASSERT_EQ(1, nox_socket_open(&record));
    ASSERT_EQ(1, nox_socket_open(&record));
    // The second open closes the first handle, so only one more descriptor is open than before.
    EXPECT_EQ(before + 1, open_descriptors());
    nox_socket_term(&record);
    EXPECT_EQ(-1, record.handle);
}

TEST_F(SocketTest, ConnectRefusedFailsFastAndLeavesABlockingHandle)
{
    // A bound socket that does not listen answers every SYN with a reset.
    int bound = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = loopback;
    ASSERT_EQ(0, bind(bound, reinterpret_cast<sockaddr *>(&address), sizeof address));
    socklen_t size = sizeof address;
    getsockname(bound, reinterpret_cast<sockaddr *>(&address), &size);

    nox_socket record;
    init_fast(&record, ntohs(address.sin_port));
    ASSERT_EQ(1, nox_socket_open(&record));
    auto start = Clock::now();
    // Three tries of 1 second each would take 3 s, but a refused connection ends without waiting
    // for the time-out.
    EXPECT_EQ(0, nox_socket_connect(&record));
    EXPECT_LT(seconds_since(start), 0.9);
    ASSERT_GE(record.handle, 0); // the caller closes the last try's socket
    EXPECT_TRUE(is_blocking(record.handle));
    nox_socket_close(&record);
    close(bound);
}

TEST_F(SocketTest, ZeroAttemptsOrTheBroadcastAddressTryNothing)
{
    Listener listener;
    nox_socket record;
    init_fast(&record, listener.port());
    ASSERT_EQ(1, nox_socket_open(&record));
    int handle = record.handle;
    record.connect_attempts = 0;
    // With 0 attempts, connect fails without trying.
    EXPECT_EQ(0, nox_socket_connect(&record));
    record.connect_attempts = 3;
    record.address = 0xFFFFFFFFu;
    EXPECT_EQ(0, nox_socket_connect(&record));
    EXPECT_EQ(handle, record.handle);
    EXPECT_LT(listener.accept_one(100), 0) << "nothing may have connected";
    nox_socket_close(&record);
}

// Linux drops a SYN while the listener's accept queue is full, so a client
// waits for an answer that never comes: the loopback form of a silent host.
TEST_F(SocketTest, ConnectTimesOutOnEachTryAgainstAFullBacklog)
{
    Listener listener(0); // a backlog of 0 still queues one connection
    nox_socket filler;
    init_fast(&filler, listener.port());
    ASSERT_EQ(1, nox_socket_open(&filler));
    // The filler is never accepted, so it takes the only queue place.
    ASSERT_EQ(1, nox_socket_connect(&filler));

    nox_socket record;
    init_fast(&record, listener.port());
    record.connect_attempts = 2;
    ASSERT_EQ(1, nox_socket_open(&record));
    auto start = Clock::now();
    EXPECT_EQ(0, nox_socket_connect(&record));
    double elapsed = seconds_since(start);
    EXPECT_GE(elapsed, 1.9); // two tries of one second each
    EXPECT_LT(elapsed, 4.0);
    EXPECT_TRUE(is_blocking(record.handle));
    nox_socket_close(&record);
    nox_socket_close(&filler);
}

TEST_F(SocketTest, ListenAcceptAndIdleState)
{
    nox_socket server;
    nox_socket_init(&server);
    ASSERT_EQ(1, nox_socket_open(&server));
    ASSERT_EQ(1, nox_socket_listen(&server));
    // The record's port was 0, so listen bound a port the system chose and stored it in the
    // record.
    ASSERT_NE(0, server.port); // the port the system chose

    nox_socket client;
    init_fast(&client, server.port);
    ASSERT_EQ(1, nox_socket_open(&client));
    ASSERT_EQ(1, nox_socket_connect(&client));
    EXPECT_TRUE(is_blocking(client.handle));

    // nox_socket_accept allocates the record it returns. This test closes it and releases it with
    // nox_free.
    nox_socket *accepted = nox_socket_accept(&server);
    ASSERT_NE(nullptr, accepted);
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(client.handle, reinterpret_cast<sockaddr *>(&local), &size);
    EXPECT_EQ(loopback, accepted->address);
    // The accepted record holds the peer's address and port, which here is the client's local
    // port.
    EXPECT_EQ(ntohs(local.sin_port), accepted->port);
    EXPECT_EQ(10, accepted->backlog);
    EXPECT_EQ(3, accepted->connect_attempts);
    EXPECT_EQ(5, accepted->send_timeout);
    EXPECT_EQ(10, accepted->recv_timeout);
    EXPECT_EQ(0, accepted->in_use);

    // is_open returns 1 only while the connection is up and nothing is waiting to be read.
    EXPECT_EQ(1, nox_socket_is_open(&client)); // idle
    ASSERT_EQ(1, send(accepted->handle, "x", 1, MSG_NOSIGNAL));
    pollfd entry = {client.handle, POLLIN, 0};
    // poll waits until the byte has arrived before the next check.
    poll(&entry, 1, 1000);
    EXPECT_EQ(0, nox_socket_is_open(&client)); // data waiting

    // option makes the handle non-blocking and sets SO_SNDTIMEO from send_timeout.
    ASSERT_EQ(1, nox_socket_option(&client));
    EXPECT_FALSE(is_blocking(client.handle));
    timeval limit{};
    size = sizeof limit;
    getsockopt(client.handle, SOL_SOCKET, SO_SNDTIMEO, &limit, &size);
    EXPECT_EQ(1, limit.tv_sec); // the record's seconds, as seconds

    nox_socket_close(accepted);
    nox_free(accepted);
    nox_socket_close(&client);
    nox_socket_close(&server);
}

TEST_F(SocketPairTest, MessagesArriveAndEachReceiveReplacesTheStream)
{
    nox_stream_copy(&stream, "hello world", 11);
    EXPECT_EQ(11, nox_socket_send_message(&client, &stream));
    nox_stream received;
    nox_stream_init(&received);
    // A receive takes at most count bytes, which is 5 of the 11 here.
    EXPECT_EQ(5, nox_socket_recv_message(&server, 5, &received));
    EXPECT_EQ("hello", text_of(received));
    // The next receive replaces the stream with the other 6 bytes, after making room for 100.
    EXPECT_EQ(6, nox_socket_recv_message(&server, 100, &received));
    EXPECT_EQ(" world", text_of(received));
    EXPECT_GE(received.capacity, 100);
    // A negative count fails at once.
    EXPECT_EQ(-1, nox_socket_recv_message(&server, -1, &received));
    nox_stream_term(&received);
}

TEST_F(SocketPairTest, ExhaustedMemoryFailsWithoutReadingOrLeaking)
{
    // A well-formed frame is already waiting, so any failure can only come from memory.
    peer_writes(frame(0xFFFFFFFEu, 0, 3, 100, pattern(100)));
    nox_stream fresh;
    nox_stream_init(&fresh);
    int32_t command = 0;
    nox_heap_fail_after(0);
    EXPECT_EQ(-1, nox_socket_recv_message(&client, 100, &fresh)); // not a "closed" 0
    // A command receive without memory fails with -1 as well.
    EXPECT_EQ(-1, nox_socket_recv_command(&client, &command, &fresh));
    nox_heap_fail_after(-1);
    nox_stream_term(&fresh);

    nox_socket listening;
    nox_socket_init(&listening);
    ASSERT_EQ(1, nox_socket_open(&listening));
    ASSERT_EQ(1, nox_socket_listen(&listening));
    nox_socket late;
    init_fast(&late, listening.port);
    ASSERT_EQ(1, nox_socket_open(&late));
    ASSERT_EQ(1, nox_socket_connect(&late));
    nox_heap_fail_after(0);
    EXPECT_EQ(nullptr, nox_socket_accept(&listening)); // the accepted handle is closed
    nox_heap_fail_after(-1);
    nox_socket_close(&late);
    nox_socket_close(&listening);
}

TEST_F(SocketPairTest, ReceiveTimesOutThenSeesThePeerClose)
{
    auto start = Clock::now();
    // -1002 is the result when the 1-second receive time-out expires with nothing received.
    EXPECT_EQ(-1002, nox_socket_recv_message(&client, 100, &stream));
    double elapsed = seconds_since(start);
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 3.0);
    EXPECT_EQ(1, nox_socket_is_open(&client));

    nox_socket_close(&server);
    EXPECT_EQ(0, nox_socket_is_open(&client)); // end of stream waiting
    // End of stream gives 0 and leaves an empty stream.
    EXPECT_EQ(0, nox_socket_recv_message(&client, 100, &stream));
    EXPECT_EQ(0, stream.length);
}

TEST_F(SocketPairTest, SendingToAClosedPeerFailsWithoutASignal)
{
    nox_socket_close(&server);
    nox_stream_copy(&stream, "ping", 4);
    int32_t result = 0;
    // The first send may still be accepted; the reset makes a later one fail.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        // Up to 50 tries, 5 ms apart, give the peer's reset time to arrive. The process must
        // survive, because no SIGPIPE is raised.
        result = nox_socket_send_message(&client, &stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(-1, result);
}

TEST_F(SocketPairTest, SendToAPeerThatNeverReadsEndsAfterTheTimeOut)
{
    // 32 MiB is far more than the loopback buffers hold while the server never reads.
    const int32_t size = 32 << 20;
    nox_stream_expand(&stream, size);
    // Expanding and then shrinking leaves a stream whose length is 32 MiB.
    nox_stream_shrink(&stream, size);
    ASSERT_EQ(size, stream.length);
    auto start = Clock::now();
    // The send returns how many bytes it got out before its 1-second time-out.
    int32_t result = nox_socket_send_message(&client, &stream);
    EXPECT_GT(result, 0);
    EXPECT_LT(result, size); // what fitted into the buffers
    EXPECT_LT(seconds_since(start), 4.0);
}

TEST_F(SocketPairTest, CommandFrameOf20000BytesRoundTrips)
{
    std::vector<uint8_t> payload = pattern(20000);
    // 14 + 8178 = 8192, so the frame leaves in three sends of 8192, 8192 and 3630 bytes.
    nox_stream_copy(&stream, payload.data(), 20000);
    // 14 + 8178 bytes, then 8192 and 3630 payload bytes: the last send.
    EXPECT_EQ(3630, nox_socket_send_command(&client, 0xBEEF, &stream));

    nox_stream received;
    nox_stream_init(&received);
    int32_t command = 0;
    // A successful command receive returns a positive count.
    EXPECT_GT(nox_socket_recv_command(&server, &command, &received), 0);
    EXPECT_EQ(0xBEEF, command);
    ASSERT_EQ(20000, received.length);
    EXPECT_EQ(0, memcmp(payload.data(), received.data, 20000));
    nox_stream_term(&received);
}

TEST_F(SocketPairTest, CommandFrameLayoutOnTheWire)
{
    nox_stream_copy(&stream, "123456789", 9);
    // 23 = 14 header bytes plus 9 payload bytes.
    EXPECT_EQ(23, nox_socket_send_command(&client, 7, &stream));
    // The expected header is magic, CRC, command 7 and length 9, all little-endian.
    std::vector<uint8_t> expected = frame(0xFFFFFFFEu, 0xCBF43926u, 7, 9, {});
    expected.insert(expected.end(), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    std::vector<uint8_t> wire(64);
    ssize_t got = 0;
    // TCP may deliver the 23 bytes in pieces, so the test keeps receiving until all have arrived.
    while (got < 23) {
        ssize_t n = recv(server.handle, wire.data() + got, wire.size() - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    wire.resize(got);
    EXPECT_EQ(expected, wire);
}

TEST_F(SocketPairTest, FramesSentBackToBackAreReadOneAtATime)
{
    // A null stream sends a header-only frame of 14 bytes.
    EXPECT_EQ(14, nox_socket_send_command(&client, 1, nullptr)); // empty payload
    nox_stream_copy(&stream, "second", 6);
    // 20 = 14 + 6.
    EXPECT_EQ(20, nox_socket_send_command(&client, 2, &stream));

    nox_stream received;
    nox_stream_init(&received);
    int32_t command = 0;
    // The first receive stops at the end of the first frame and leaves the second frame on the
    // socket.
    EXPECT_EQ(14, nox_socket_recv_command(&server, &command, &received));
    EXPECT_EQ(1, command);
    EXPECT_EQ(0, received.length);
    EXPECT_GT(nox_socket_recv_command(&server, &command, &received), 0);
    EXPECT_EQ(2, command);
    EXPECT_EQ("second", text_of(received));
    nox_stream_term(&received);
}

TEST_F(SocketPairTest, AFrameArrivingInSmallPiecesIsReassembled)
{
    std::vector<uint8_t> payload = pattern(3000);
    std::vector<uint8_t> bytes = frame(0xFFFFFFFEu, crc_of(payload), 9, 3000, payload);
    std::thread writer([&] {
        // Cuts inside the header and inside the payload.
        size_t cuts[] = {0, 6, 13, 500, bytes.size()};
        // The pieces are 6, 7, 487 and 2514 bytes of the 3014-byte frame. The first ends inside
        // the CRC field, and the second ends one byte short of the full header.
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            send(server.handle, bytes.data() + cuts[i], cuts[i + 1] - cuts[i], MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int32_t command = 0;
    EXPECT_GT(nox_socket_recv_command(&client, &command, &stream), 0);
    writer.join();
    EXPECT_EQ(9, command);
    ASSERT_EQ(3000, stream.length);
    EXPECT_EQ(0, memcmp(payload.data(), stream.data, 3000));
}

namespace {

struct BadFrame {
    const char *name;
    std::vector<uint8_t> bytes; // what the peer sends
    bool peer_closes;           // else the peer stalls with the socket open
    bool waits;                 // the result comes only after the time-out
    int32_t result;
    int32_t command; // the out-parameter afterwards
};

const std::vector<uint8_t> some_payload = pattern(100);
const uint32_t some_crc = crc_of(some_payload);

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> altered(std::vector<uint8_t> bytes, size_t at)
{
    // Flips the lowest bit of a single byte.
    bytes[at] ^= 0x01;
    return bytes;
}

// A correct 114-byte frame with command 5, from which the damaged cases are cut or altered.
const std::vector<uint8_t> good = frame(0xFFFFFFFEu, some_crc, 5, 100, some_payload);

std::vector<BadFrame> bad_frames()
{
    // Byte 5 lies in the CRC field, byte 60 lies in the payload, and 13 bytes are one short of a
    // header. The command is 5 only once a complete header with the right magic has been read.
    return {
        {"NothingThenClose", {}, true, false, 0, -1},
        {"NothingThenStall", {}, false, true, -1002, -1},
        {"WrongMagic", frame(0xFFFFFFFFu, some_crc, 5, 100, some_payload), true, false, -1003, -1},
        {"ShortHeaderThenClose", truncated(good, 13), true, false, -1004, -1},
        {"ShortHeaderThenStall", truncated(good, 13), false, true, -1004, -1},
        {"AlteredPayload", altered(good, 60), true, false, -1005, 5},
        {"AlteredCrc", altered(good, 5), true, false, -1005, 5},
        {"LengthNeverArrivesThenStall", frame(0xFFFFFFFEu, some_crc, 5, 20000, some_payload), false,
         true, -1004, 5},
        {"LengthCutByClose", frame(0xFFFFFFFEu, some_crc, 5, 20000, some_payload), true, false,
         -1004, 5},
        {"NegativeLength", frame(0xFFFFFFFEu, some_crc, 5, -1, some_payload), false, false, -1004,
         5},
        {"HugeLength", frame(0xFFFFFFFEu, some_crc, 5, INT32_MAX, some_payload), false, false,
         -1004, 5},
        {"JustOverTheLimit",
         frame(0xFFFFFFFEu, some_crc, 5, NOX_SOCKET_COMMAND_MAX_PAYLOAD + 1, some_payload), false,
         false, -1004, 5},
        {"LimitAnnouncedButCut",
         frame(0xFFFFFFFEu, some_crc, 5, NOX_SOCKET_COMMAND_MAX_PAYLOAD, some_payload), true, false,
         -1004, 5},
    };
}

class BadFrameTest : public SocketPairTest, public ::testing::WithParamInterface<BadFrame> {};

} // namespace

TEST_P(BadFrameTest, EndsWithItsCodeInBoundedTimeAndMemory)
{
    const BadFrame &bad = GetParam();
    if (!bad.bytes.empty())
        peer_writes(bad.bytes);
    if (bad.peer_closes)
        nox_socket_close(&server);
    int32_t command = 0;
    auto start = Clock::now();
    EXPECT_EQ(bad.result, nox_socket_recv_command(&client, &command, &stream));
    double elapsed = seconds_since(start);
    // Cases that wait must end between 0.9 and 3 s, and all others within 0.5 s.
    EXPECT_LT(elapsed, bad.waits ? 3.0 : 0.5);
    if (bad.waits) {
        EXPECT_GE(elapsed, 0.9);
    }
    EXPECT_EQ(bad.command, command);
    // The stream stays at most 1 MiB, whatever length the header announced.
    EXPECT_LE(stream.capacity, 1 << 20); // nothing sized by the announced length
}

INSTANTIATE_TEST_SUITE_P(Frames, BadFrameTest, ::testing::ValuesIn(bad_frames()),
                         [](const auto &info) { return std::string(info.param.name); });

class ResolveTest : public ::testing::Test {
  protected:
    void TearDown() override { nox_free(addresses); }
    uint32_t *addresses = nullptr;
    int32_t count = 0;
};

TEST_F(ResolveTest, DottedAddressReplacesTheArrayWithOneEntry)
{
    using Resolver = int32_t(NOX_API *)(const char *, uint32_t **, int32_t *);
    // Both resolvers must give the same results.
    for (Resolver resolve : {nox_socket_get_ipaddr, nox_socket_get_ipaddr2}) {
        uint32_t *before = static_cast<uint32_t *>(nox_malloc(4 * sizeof(uint32_t)));
        nox_free(addresses);
        addresses = before;
        count = 4;
        // The resolvers return 0 on success.
        EXPECT_EQ(0, resolve("127.0.0.1", &addresses, &count));
        EXPECT_NE(before, addresses); // a fresh array, the old one released
        ASSERT_EQ(1, count);
        EXPECT_EQ(loopback, addresses[0]);
    }
}

TEST_F(ResolveTest, LocalhostResolvesToLoopbackKeepingALargeEnoughArray)
{
    using Resolver = int32_t(NOX_API *)(const char *, uint32_t **, int32_t *);
    for (Resolver resolve : {nox_socket_get_ipaddr, nox_socket_get_ipaddr2}) {
        nox_free(addresses);
        addresses = nullptr;
        count = 0;
        ASSERT_EQ(0, resolve("localhost", &addresses, &count));
        ASSERT_NE(nullptr, addresses);
        ASSERT_GE(count, 1);
        EXPECT_EQ(loopback, addresses[0]);

        uint32_t *roomy = static_cast<uint32_t *>(nox_malloc(16 * sizeof(uint32_t)));
        nox_free(addresses);
        addresses = roomy;
        count = 16;
        ASSERT_EQ(0, resolve("localhost", &addresses, &count));
        // An array of 16 is large enough, so it is kept and only the count changes.
        EXPECT_EQ(roomy, addresses);
        EXPECT_GE(count, 1);
        EXPECT_LT(count, 16);
    }
}

TEST_F(ResolveTest, BadInputFailsAndLeavesTheArrayAlone)
{
    addresses = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t)));
    addresses[0] = 42;
    count = 1;
    // None of these failures may touch count or the array, which the checks below confirm.
    EXPECT_NE(0, nox_socket_get_ipaddr(nullptr, &addresses, &count));
    EXPECT_NE(0, nox_socket_get_ipaddr2("", &addresses, &count));
    EXPECT_NE(0, nox_socket_get_ipaddr("::1", &addresses, &count)); // no IPv4 form
    EXPECT_NE(0, nox_socket_get_ipaddr("127.0.0.1", nullptr, &count));
    EXPECT_NE(0, nox_socket_get_ipaddr("127.0.0.1", &addresses, nullptr));
    EXPECT_EQ(1, count);
    EXPECT_EQ(42u, addresses[0]);
    // Any family: an IPv6-only answer succeeds with no IPv4 entries.
    EXPECT_EQ(0, nox_socket_get_ipaddr2("::1", &addresses, &count));
    // Success with a count of 0, because no IPv4 entry was found.
    EXPECT_EQ(0, count);
}

class SocketsPoolTest : public ::testing::Test {
  protected:
    void SetUp() override { nox_sockets_init(&pool); }
    void TearDown() override { nox_sockets_term(&pool); }
    nox_sockets pool;
};

TEST_F(SocketsPoolTest, HandsOutFreeRecordsInOrder)
{
    EXPECT_EQ(nullptr, nox_sockets_new(&pool)); // empty pool
    nox_sockets_expand(&pool, 2);
    nox_socket *first = nox_sockets_new(&pool);
    nox_socket *second = nox_sockets_new(&pool);
    // Free records are handed out from the lowest index.
    EXPECT_EQ(&pool.sockets[0], first);
    EXPECT_EQ(&pool.sockets[1], second);
    EXPECT_EQ(nullptr, nox_sockets_new(&pool));
    EXPECT_EQ(1, nox_sockets_is_use(&pool, first));
    nox_sockets_free(&pool, first);
    EXPECT_EQ(0, nox_sockets_is_use(&pool, first));
    EXPECT_EQ(first, nox_sockets_new(&pool));
    // A null record is reported as in use, and freeing it does nothing.
    EXPECT_EQ(1, nox_sockets_is_use(&pool, nullptr));
    nox_sockets_free(&pool, nullptr);
}

TEST_F(SocketsPoolTest, ExpandKeepsTheRecordsAndGivesNewOnesTheDefaults)
{
    nox_sockets_expand(&pool, 2);
    nox_socket *first = nox_sockets_new(&pool);
    first->user = 42;
    first->port = 8080;
    // Growing the pool keeps the first record's fields, in_use included.
    nox_sockets_expand(&pool, 5);
    ASSERT_EQ(5, pool.count);
    EXPECT_EQ(42u, pool.sockets[0].user);
    EXPECT_EQ(8080, pool.sockets[0].port);
    EXPECT_EQ(1, pool.sockets[0].in_use);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(-1, pool.sockets[i].handle);
        EXPECT_EQ(3, pool.sockets[i].connect_attempts);
        EXPECT_EQ(0, pool.sockets[i].in_use);
    }
    nox_socket *records = pool.sockets;
    // A count that is not larger keeps both the count and the array.
    nox_sockets_expand(&pool, 3); // not larger: no change
    EXPECT_EQ(5, pool.count);
    EXPECT_EQ(records, pool.sockets);
}

TEST_F(SocketsPoolTest, ConcurrentTakersGetEachRecordOnce)
{
    nox_sockets_expand(&pool, 400);
    std::vector<std::vector<nox_socket *>> taken(4);
    std::vector<std::thread> threads;
    for (auto &mine : taken)
        threads.emplace_back([this, &mine] {
            // Each thread keeps taking records until the pool returns null.
            while (nox_socket *record = nox_sockets_new(&pool))
                mine.push_back(record);
        });
    for (auto &thread : threads)
        thread.join();
    std::set<nox_socket *> all;
    for (const auto &mine : taken)
        all.insert(mine.begin(), mine.end());
    // 400 distinct pointers mean every one of the 400 records reached some thread.
    EXPECT_EQ(400u, all.size());
}
