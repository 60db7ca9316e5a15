// The FTP client against scripted loopback servers: exact command lines,
// the reply reader, login, the directory commands, passive and active
// transfers, and the faults (garbage and endless replies, bad PASV replies,
// data connections that never come or go silent, a server that hangs up).
// The client's socket time-outs are 1 s, so every stall costs about 1 s.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "lum_ftp.h"
#include "nox_char.h"
#include "scripted_ftp.h"

namespace {

using scripted::Peer;
using scripted::ScriptedServer;
using scripted_ftp::Control;
using scripted_ftp::DataListener;
using scripted_ftp::DataPeer;
using Clock = std::chrono::steady_clock;

// A steady clock keeps the time-out bounds below from being upset by wall-clock changes.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every byte value, zero, CR and LF included.
std::string Binary(size_t size)
{
    // Because 31 is odd, i*31 modulo 256 runs through all 256 byte values every 256 bytes. Adding
    // i/251 shifts the pattern every 251 bytes so that neighbouring blocks differ. For example, i
    // = 251 gives (7781 + 1) & 0xFF = 102.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return bytes;
}

// A server that greets, logs the client in with USER and 230, then runs body.
ScriptedServer::Script LoggedIn(std::function<void(Control &)> body)
{
    // The lambda captures body by value, so the script stays valid after LoggedIn returns. Every
    // script built here receives USER first and answers 230, which makes "USER anonymous" the
    // first request the server records.
    return [body](ScriptedServer &server, Peer &peer, int) {
        Control control(server, peer);
        control.GreetAndLogIn();
        body(control);
    };
}

class FtpTest : public ::testing::Test {
  protected:
    // Each setting below overrides a default after lum_ftp_init has succeeded: one connect attempt
    // and 1 s for connecting, sending and receiving. The host is always loopback, so only the port
    // changes per test.
    void SetUp() override
    {
        nox_socket_initialize();
        ASSERT_EQ(1, lum_ftp_init(&ftp));
        ftp.control.connect_attempts = 1;
        ftp.control.connect_timeout = 1;
        ftp.control.send_timeout = 1;
        ftp.control.recv_timeout = 1;
        nox_char_copy(&ftp.host, "127.0.0.1", -1);
    }
    void TearDown() override
    {
        // The data stream is zero-initialised where it is declared, so it is terminated the same
        // way whether or not a test filled it.
        lum_ftp_term(&ftp);
        nox_stream_term(&data);
    }

    // The port is taken from the scripted server just before connecting, and the connect result of
    // 1 or 0 is passed straight back.
    int32_t ConnectTo(const ScriptedServer &server)
    {
        ftp.port = server.Port();
        return lum_ftp_connect(&ftp);
    }
    // The string is built from the stored length, so embedded zero bytes are kept and a null text
    // becomes an empty string.
    static std::string Text(const nox_string &s)
    {
        return std::string(s.text ? s.text : "", s.length);
    }
    std::string Command() const { return Text(ftp.command); }
    std::string Reply() const { return Text(ftp.reply_text); }
    std::string Data() const
    {
        // Binary payloads hold zero bytes, so the length is used instead of relying on a
        // terminator.
        return std::string(reinterpret_cast<const char *>(data.data), data.data ? data.length : 0);
    }
    void SetData(const std::string &bytes)
    {
        // The size is cast to int32_t, so payloads must stay under 2 GiB. The largest one used
        // here is 48 MiB.
        nox_stream_copy(&data, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    lum_ftp ftp;
    nox_stream data{};
};

// These checks follow SetUp, so they cover only the fields SetUp does not override. Every entry
// point refuses a null record with 0, and the void ones must simply return.
TEST_F(FtpTest, InitSetsTheDefaultsAndNullRecordsAreRefused)
{
    EXPECT_EQ(21, ftp.port);
    EXPECT_STREQ("anonymous", ftp.user);
    EXPECT_STREQ(" ", ftp.password);
    EXPECT_EQ(1, ftp.passive);
    EXPECT_EQ(LUM_FTP_TYPE_BINARY, ftp.transfer_type);
    EXPECT_EQ(0, ftp.connected);
    EXPECT_EQ(-1, ftp.control.handle);

    EXPECT_EQ(0, lum_ftp_init(nullptr));
    EXPECT_EQ(0, lum_ftp_connect(nullptr));
    EXPECT_EQ(0, lum_ftp_put(nullptr, "x", &data));
    EXPECT_EQ(0, lum_ftp_get(nullptr, "x", &data));
    EXPECT_EQ(0, lum_ftp_pwd(nullptr, nullptr));
    EXPECT_EQ(0, lum_ftp_exec(nullptr, "x"));
    EXPECT_EQ(0, lum_ftp_chdir(nullptr, "x"));
    EXPECT_EQ(0, lum_ftp_cdup(nullptr));
    EXPECT_EQ(0, lum_ftp_mkdir(nullptr, "x"));
    EXPECT_EQ(0, lum_ftp_rmdir(nullptr, "x"));
    EXPECT_EQ(0, lum_ftp_get_last_error(nullptr, nullptr, nullptr, nullptr));
    lum_ftp_disconnect(nullptr);
    lum_ftp_term(nullptr);
}

TEST_F(FtpTest, ConnectWithoutAServerOrHostFailsAndClosesTheSocket)
{
    {
        // The listener's port is bound and then released when the block ends, so nothing listens
        // there and the connect is refused.
        DataListener gone; // a port nobody listens on once it is closed
        ftp.port = gone.Port();
    }
    EXPECT_EQ(0, lum_ftp_connect(&ftp));
    EXPECT_EQ(-1, ftp.control.handle);
    EXPECT_EQ(0, ftp.connected);

    // An empty host, and after that port 0, are both refused, and the handle is left closed.
    nox_char_copy(&ftp.host, "", 0);
    EXPECT_EQ(0, lum_ftp_connect(&ftp));
    nox_char_copy(&ftp.host, "127.0.0.1", -1);
    ftp.port = 0;
    EXPECT_EQ(0, lum_ftp_connect(&ftp));
    EXPECT_EQ(-1, ftp.control.handle);
}

struct LoginCase {
    const char *name;
    std::string greeting;
    // Each reply answers one command in order: the first answers USER, the second PASS.
    std::vector<std::string> replies; // to USER, then PASS
    const char *user;                 // null keeps the default
    const char *password;
    // Holding the connection open means a garbage greeting ends through the client's receive
    // time-out rather than a hang-up.
    bool hold; // keep the connection open until the client closes it
    int32_t result;
    // The reply_code expected after connecting. It is 0 when the client refuses before sending
    // anything.
    int32_t code;
    // Every line the server received, in order. An empty list means nothing was sent.
    std::vector<std::string> commands;
};

class LoginTable : public FtpTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTable, ResultCodeAndCommands)
{
    const LoginCase &c = GetParam();
    ScriptedServer server([&c](ScriptedServer &s, Peer &peer, int) {
        Control control(s, peer);
        // Answer reads one command and then replies, so each reply in the case consumes one client
        // command.
        control.Reply(c.greeting);
        for (const std::string &reply : c.replies)
            control.Answer(reply);
        if (c.hold)
            peer.AwaitClose();
    });
    if (c.user)
        nox_char_copy(&ftp.user, c.user, -1);
    if (c.password)
        nox_char_copy(&ftp.password, c.password, -1);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(c.result, ConnectTo(server));
    // At most one 1 s stall is allowed, plus slack.
    EXPECT_LT(SecondsSince(start), 2.5);
    EXPECT_EQ(c.result, ftp.connected);
    EXPECT_EQ(c.code, ftp.reply_code);
    // A failed login must also close the socket, not just clear connected.
    if (c.result == 0) {
        EXPECT_EQ(-1, ftp.control.handle);
    }
    // Terminating the client closes its socket, which releases a holding script's AwaitClose so
    // that Stop can finish.
    lum_ftp_term(&ftp); // lets a holding script end
    server.Stop();
    EXPECT_EQ(c.commands, server.Requests());
}

const std::string kReady = "220 ready\r\n";
const std::string kIn = "230 logged in\r\n";

// Only a line of exactly three digits and a blank ends a reply. "220" without a blank, "2200",
// "22", text and a leading blank all continue it. A user name containing CR LF is refused before
// USER is sent, which leaves code 0 and an empty command list.
const LoginCase kLogins[] = {
    {"UserAnsweredWith230", kReady, {kIn}, nullptr, nullptr, false, 1, 230, {"USER anonymous\r\n"}},
    {"UserThenPass",
     kReady,
     {"331 password please\r\n", kIn},
     "bob",
     "secret",
     false,
     1,
     230,
     {"USER bob\r\n", "PASS secret\r\n"}},
    {"DefaultPasswordIsOneBlank",
     kReady,
     {"331 any password\r\n", kIn},
     nullptr,
     nullptr,
     false,
     1,
     230,
     {"USER anonymous\r\n", "PASS  \r\n"}},
    {"MultiLineGreetingIsOneReply",
     "220-Welcome\r\n220-second line\r\n220 ready\r\n",
     {kIn},
     nullptr,
     nullptr,
     false,
     1,
     230,
     {"USER anonymous\r\n"}},
    {"OnlyThreeDigitsAndABlankEndAReply",
     "220-a\r\n220\r\n2200 no\r\n22 no\r\nabc no\r\n 220 no\r\n220-no\r\n220 ready\r\n",
     {kIn},
     nullptr,
     nullptr,
     false,
     1,
     230,
     {"USER anonymous\r\n"}},
    {"WrongPassword",
     kReady,
     {"331 password please\r\n", "530 Login incorrect.\r\n"},
     "bob",
     "wrong",
     false,
     0,
     530,
     {"USER bob\r\n", "PASS wrong\r\n"}},
    {"UserRefused",
     kReady,
     {"530 This server is anonymous only.\r\n"},
     "bob",
     nullptr,
     false,
     0,
     530,
     {"USER bob\r\n"}},
    {"UserAsksForAnAccount",
     kReady,
     {"332 account please\r\n"},
     nullptr,
     nullptr,
     false,
     0,
     332,
     {"USER anonymous\r\n"}},
    {"GreetingNot220", "421 too many users\r\n", {}, nullptr, nullptr, false, 0, 421, {}},
    {"GarbageGreetingTimesOut",
     "hello there\r\n",
     {},
     nullptr,
     nullptr,
     true,
     0,
     LUM_FTP_NO_REPLY,
     {}},
    {"GreetingCutOff", "220-Welcome\r\n", {}, nullptr, nullptr, false, 0, LUM_FTP_NO_REPLY, {}},
    {"ControlBytesInUserNameAreNotSent", kReady, {}, "bob\r\nDELE x", nullptr, true, 0, 0, {}},
};

// Each instance is named after its case, so a failure names the row.
INSTANTIATE_TEST_SUITE_P(Ftp, LoginTable, ::testing::ValuesIn(kLogins),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpTest, RepliesSplitOverManyReceivesAreReadWhole)
{
    ScriptedServer server([](ScriptedServer &s, Peer &peer, int) {
        Control control(s, peer);
        // The greeting and, below, the 230 arrive spread over several sends, so the reader must
        // join receives until a final line arrives.
        peer.SendInPieces("220-Wel\r\n220 ready\r\n", 3, 10);
        // The USER line is read without an answer so that the 230 can be sent in pieces.
        control.Command();
        peer.SendInPieces("230 logged in\r\n", 1, 5);
    });
    EXPECT_EQ(1, ConnectTo(server));
    // Only the final reply is kept in reply_text; the greeting is not.
    EXPECT_EQ("230 logged in\r\n", Reply());
}

struct CommandCase {
    const char *name;
    std::function<int32_t(lum_ftp *)> call;
    std::string reply;
    int32_t result;
    std::string line;
    int32_t code;
};

class CommandTable : public FtpTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, LineReplyAndLastError)
{
    const CommandCase &c = GetParam();
    // Request(1) is the line after USER, which is the command under test.
    ScriptedServer server(LoggedIn([&c](Control &control) { control.Answer(c.reply); }));
    ASSERT_EQ(1, ConnectTo(server));
    EXPECT_EQ(c.result, c.call(&ftp));
    server.Stop();
    EXPECT_EQ(c.line, server.Request(1));

    nox_string command{}, reply{};
    int32_t code = 0;
    // The last-error call returns the reply code and copies the command line and reply text. With
    // null outputs it still returns the code.
    EXPECT_EQ(c.code, lum_ftp_get_last_error(&ftp, &command, &reply, &code));
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.line, Text(command));
    EXPECT_EQ(c.reply, Text(reply));
    EXPECT_EQ(c.code, lum_ftp_get_last_error(&ftp, nullptr, nullptr, nullptr));
    nox_string_term(&command);
    nox_string_term(&reply);
}

// Success depends on the command: CDUP takes 200 or 250, MKD needs 257, so 250 fails. CWD with an
// empty name sends no trailing blank. The exec call prefixes SITE EXEC, and a multi-line reply is
// judged by its final line.
const CommandCase kCommands[] = {
    {"Chdir", [](lum_ftp *f) { return lum_ftp_chdir(f, "dir one"); }, "250 ok\r\n", 1,
     "CWD dir one\r\n", 250},
    {"ChdirRefused", [](lum_ftp *f) { return lum_ftp_chdir(f, "nope"); },
     "550 Failed to change directory.\r\n", 0, "CWD nope\r\n", 550},
    {"ChdirEmptyHasNoBlank", [](lum_ftp *f) { return lum_ftp_chdir(f, ""); }, "501 what\r\n", 0,
     "CWD\r\n", 501},
    {"ChdirMultiLineReply", [](lum_ftp *f) { return lum_ftp_chdir(f, "d"); },
     "250-first\r\n250-second\r\n250 done\r\n", 1, "CWD d\r\n", 250},
    {"Cdup", [](lum_ftp *f) { return lum_ftp_cdup(f); }, "250 ok\r\n", 1, "CDUP\r\n", 250},
    {"CdupAnswered200", [](lum_ftp *f) { return lum_ftp_cdup(f); }, "200 ok\r\n", 1, "CDUP\r\n",
     200},
    {"CdupRefused", [](lum_ftp *f) { return lum_ftp_cdup(f); }, "550 no\r\n", 0, "CDUP\r\n", 550},
    {"Mkdir", [](lum_ftp *f) { return lum_ftp_mkdir(f, "new"); }, "257 \"/new\" created\r\n", 1,
     "MKD new\r\n", 257},
    {"MkdirAnswered250", [](lum_ftp *f) { return lum_ftp_mkdir(f, "new"); }, "250 ok\r\n", 0,
     "MKD new\r\n", 250},
    {"Rmdir", [](lum_ftp *f) { return lum_ftp_rmdir(f, "old"); }, "250 removed\r\n", 1,
     "RMD old\r\n", 250},
    {"Exec", [](lum_ftp *f) { return lum_ftp_exec(f, "ls -l"); }, "200 done\r\n", 1,
     "SITE EXEC ls -l\r\n", 200},
    {"ExecRefused", [](lum_ftp *f) { return lum_ftp_exec(f, "rm"); }, "500 no\r\n", 0,
     "SITE EXEC rm\r\n", 500},
};

INSTANTIATE_TEST_SUITE_P(Ftp, CommandTable, ::testing::ValuesIn(kCommands),
                         [](const auto &info) { return std::string(info.param.name); });

struct PwdCase {
    const char *name;
    std::string reply;
    int32_t result;
    std::string directory;
};

class PwdTable : public FtpTest, public ::testing::WithParamInterface<PwdCase> {};

TEST_P(PwdTable, DirectoryBetweenFirstAndLastQuote)
{
    const PwdCase &c = GetParam();
    ScriptedServer server(LoggedIn([&c](Control &control) { control.Answer(c.reply); }));
    ASSERT_EQ(1, ConnectTo(server));
    // The directory is preset so that a failure can be seen to leave it untouched.
    nox_string directory{};
    nox_string_copy(&directory, "unchanged", -1);
    EXPECT_EQ(c.result, lum_ftp_pwd(&ftp, &directory));
    EXPECT_EQ(c.directory, Text(directory));
    EXPECT_EQ("PWD\r\n", Command());
    nox_string_term(&directory);
}

// The directory runs from the first quote to the last quote, and a doubled quote inside it stands
// for one quote: "/a""b" gives /a"b.
const PwdCase kPwds[] = {
    {"Quoted", "257 \"/home/user\" is the current directory\r\n", 1, "/home/user"},
    {"Root", "257 \"/\"\r\n", 1, "/"},
    {"FirstAndLastQuote", "257 \"/a\" and \"b\" \r\n", 1, "/a\" and \"b"},
    {"DoubledQuoteStandsForOne", "257 \"/a\"\"b\" is current\r\n", 1, "/a\"b"},
    {"SingleQuoteFails", "257 \"/home/user is current\r\n", 0, "unchanged"},
    {"NoQuoteFails", "257 /home/user\r\n", 0, "unchanged"},
    {"Not257Fails", "550 no directory\r\n", 0, "unchanged"},
};

INSTANTIATE_TEST_SUITE_P(Ftp, PwdTable, ::testing::ValuesIn(kPwds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpTest, BadArgumentsAndTransferTypesSendNothing)
{
    // 4 bytes for "CWD ", 4090 for the name and 2 for CR LF make 4096, the longest line sent. One
    // more byte is refused.
    const std::string longest(4096 - 6, 'd'); // "CWD " + name + CR LF = 4096 bytes
    ScriptedServer server(LoggedIn([](Control &control) { control.Answer("250 ok\r\n"); }));
    ASSERT_EQ(1, ConnectTo(server));
    SetData("bytes");

    EXPECT_EQ(0, lum_ftp_chdir(&ftp, "a\r\nDELE x"));
    // A name containing CR or LF is refused before sending. The built line stays in command, but
    // reply_code is 0.
    EXPECT_EQ("CWD a\r\nDELE x\r\n", Command()); // kept to show what was refused
    EXPECT_EQ(0, ftp.reply_code);
    EXPECT_EQ(0, lum_ftp_mkdir(&ftp, "a\nb"));
    EXPECT_EQ(0, lum_ftp_rmdir(&ftp, "x\r"));
    EXPECT_EQ(0, lum_ftp_exec(&ftp, "ls\r\nQUIT"));
    EXPECT_EQ(0, lum_ftp_put(&ftp, "f\nx", &data));
    EXPECT_EQ(0, lum_ftp_get(&ftp, "f\r\nRETR y", &data));
    EXPECT_EQ(0, lum_ftp_chdir(&ftp, (longest + "d").c_str()));
    EXPECT_EQ(0, lum_ftp_chdir(&ftp, nullptr));
    EXPECT_EQ(0, lum_ftp_put(&ftp, nullptr, &data));
    EXPECT_EQ(0, lum_ftp_get(&ftp, "f", nullptr));
    EXPECT_EQ(0, lum_ftp_pwd(&ftp, nullptr));
    // Types 2 and -1 are refused before TYPE is even built, so command stays empty.
    for (int32_t type : {2, -1}) {
        ftp.transfer_type = type;
        EXPECT_EQ(0, lum_ftp_put(&ftp, "f", &data));
        EXPECT_EQ(0, lum_ftp_get(&ftp, "f", &data));
        EXPECT_EQ("", Command());
    }
    // After all the refusals the control connection is still up and the data stream is unchanged.
    EXPECT_EQ(1, ftp.connected);
    EXPECT_EQ("bytes", Data());

    EXPECT_EQ(1, lum_ftp_chdir(&ftp, longest.c_str()));
    server.Stop();
    // Of all the calls above, only the longest CWD that fits reached the server.
    EXPECT_EQ((std::vector<std::string>{"USER anonymous\r\n", "CWD " + longest + "\r\n"}),
              server.Requests());
}

TEST_F(FtpTest, PassivePutSendsTheStreamToTheControlHost)
{
    const std::string payload = Binary(200000);
    std::string received;
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        // The client connects to the control host and uses only the port from the PASV reply, so
        // this address must have no effect.
        control.Answer(listener.PasvReply("10,255,0,7")); // an address the client must ignore
        // STOR is read before accepting, because the client connects for data only after PASV.
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        control.Reply("150 send it\r\n");
        if (peer)
            received = peer->ReadAll();
        control.Reply("226 stored\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    SetData(payload);
    // A file name containing a blank is sent as is.
    EXPECT_EQ(1, lum_ftp_put(&ftp, "up load.bin", &data));
    EXPECT_EQ(226, ftp.reply_code);
    server.Stop();
    EXPECT_EQ((std::vector<std::string>{"USER anonymous\r\n", "TYPE I\r\n", "PASV\r\n",
                                        "STOR up load.bin\r\n"}),
              server.Requests());
    // Comparing with == keeps gtest from printing 200 KB on a mismatch; only the size is shown.
    EXPECT_TRUE(received == payload) << received.size() << " bytes received";
}

TEST_F(FtpTest, PassiveGetAppendsInAsciiType)
{
    const std::string payload = Binary(300000);
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 ascii\r\n");
        DataListener listener;
        control.Answer(listener.PasvReply());
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        control.Reply("125 already open\r\n");
        if (peer)
            peer->Send(payload);
        // Closing the data connection marks the end of the file before the final reply is sent.
        peer.reset();
        control.Reply("250 done\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    ftp.transfer_type = LUM_FTP_TYPE_ASCII;
    SetData("prefix:");
    // A get appends to the stream, so the prefix must survive. ASCII type sends TYPE A, and 125
    // and 250 are accepted as the preliminary and final replies.
    EXPECT_EQ(1, lum_ftp_get(&ftp, "file.txt", &data));
    EXPECT_TRUE(Data() == "prefix:" + payload) << data.length << " bytes";
    server.Stop();
    EXPECT_EQ((std::vector<std::string>{"USER anonymous\r\n", "TYPE A\r\n", "PASV\r\n",
                                        "RETR file.txt\r\n"}),
              server.Requests());
}

// A small file: the data and both replies are there before the client reads
// its preliminary reply, and the final reply arrives in the same segment.
TEST_F(FtpTest, FinalReplyInTheSameSegmentAsThePreliminaryOne)
{
    ScriptedServer server(LoggedIn([](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        control.Answer(listener.PasvReply());
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        if (peer)
            peer->Send("tiny");
        peer.reset();
        // Both replies arrive in one send. The client must take the 226 from what it has already
        // buffered; the 0.9 s bound shows it did not wait for a time-out.
        control.Reply("150 here\r\n226 done\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, lum_ftp_get(&ftp, "tiny.txt", &data));
    EXPECT_LT(SecondsSince(start), 0.9);
    EXPECT_EQ("tiny", Data());
    EXPECT_EQ("226 done\r\n", Reply());
}

// Active mode: the server connects to the address of PORT.
struct ActiveCase {
    const char *name;
    const char *local_address; // null: the local end of the control connection
    bool put;
};

class ActiveTable : public FtpTest, public ::testing::WithParamInterface<ActiveCase> {};

TEST_P(ActiveTable, PortAnnouncesTheListener)
{
    const ActiveCase &c = GetParam();
    const std::string payload = Binary(150000);
    std::string received;
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 binary\r\n");
        // Answer returns the command it read, here the PORT line, whose port the server connects
        // to.
        std::string port_line = control.Answer("200 PORT ok\r\n");
        control.Command();
        std::unique_ptr<DataPeer> peer =
            scripted_ftp::ConnectTo(scripted_ftp::PortOfLine(port_line));
        control.Reply("150 connected\r\n");
        if (peer && c.put)
            received = peer->ReadAll();
        else if (peer)
            peer->Send(payload);
        peer.reset();
        control.Reply("226 done\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    ftp.passive = 0;
    if (c.local_address)
        nox_char_copy(&ftp.local_address, c.local_address, -1);
    if (c.put) {
        SetData(payload);
        EXPECT_EQ(1, lum_ftp_put(&ftp, "a.bin", &data));
    } else {
        EXPECT_EQ(1, lum_ftp_get(&ftp, "a.bin", &data));
        EXPECT_TRUE(Data() == payload) << data.length << " bytes";
    }
    server.Stop();
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(4u, requests.size());
    // The port is announced as high byte, low byte. For example, 50000 gives 195,80 because
    // 195*256 + 80 = 50000. The address is 127,0,0,1 both when given and when taken from the
    // loopback control connection.
    uint16_t port = scripted_ftp::PortOfLine(requests[2]);
    EXPECT_NE(0, port);
    EXPECT_EQ("PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
                  "\r\n",
              requests[2]);
    EXPECT_EQ(c.put ? "STOR a.bin\r\n" : "RETR a.bin\r\n", requests[3]);
    if (c.put) {
        EXPECT_TRUE(received == payload) << received.size() << " bytes received";
    }
}

const ActiveCase kActive[] = {
    {"PutWithTheCallersAddress", "127.0.0.1", true},
    {"GetWithTheControlConnectionsAddress", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Ftp, ActiveTable, ::testing::ValuesIn(kActive),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpTest, ActiveConnectionThatNeverComesFailsAndKeepsTheControlInStep)
{
    bool refused_later = false;
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 binary\r\n");
        std::string port_line = control.Answer("200 PORT ok\r\n");
        control.Answer("150 opening\r\n");
        // The server waits 1.3 s before connecting, so a refused connection shows that the client
        // closed its listener when its 1 s accept wait ended.
        Peer::Pause(1300); // past the client's 1 s wait: its listener must be gone
        refused_later = scripted_ftp::ConnectTo(scripted_ftp::PortOfLine(port_line)) == nullptr;
        control.Reply("425 Failed to establish connection.\r\n");
        control.Answer("250 ok\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    ftp.passive = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, lum_ftp_get(&ftp, "never.bin", &data));
    double elapsed = SecondsSince(start);
    EXPECT_GT(elapsed, 0.9);
    EXPECT_LT(elapsed, 2.5);
    // reply_code records the failed data connection while reply_text holds the 425 the client
    // still read.
    EXPECT_EQ(NOX_SOCKET_TIMEOUT, ftp.reply_code);
    EXPECT_EQ("425 Failed to establish connection.\r\n", Reply());
    // Because the 425 was consumed, the next reply lines up with CWD.
    EXPECT_EQ(1, lum_ftp_chdir(&ftp, "next"));
    server.Stop();
    EXPECT_TRUE(refused_later);
}

TEST_F(FtpTest, ActiveModeWithABadLocalAddressSendsNoPort)
{
    ScriptedServer server(LoggedIn([](Control &control) { control.Answer("200 binary\r\n"); }));
    ASSERT_EQ(1, ConnectTo(server));
    ftp.passive = 0;
    nox_char_copy(&ftp.local_address, "127.0.0", -1);
    EXPECT_EQ(0, lum_ftp_get(&ftp, "f.bin", &data));
    // The bad address makes the PORT line unsendable. It is built but not sent, and reply_code
    // stays 0.
    EXPECT_EQ("PORT 127.0.0\r\n", Command());
    EXPECT_EQ(0, ftp.reply_code);
    server.Stop();
    EXPECT_EQ((std::vector<std::string>{"USER anonymous\r\n", "TYPE I\r\n"}), server.Requests());
}

// The server stops reading: the upload stalls past the send time-out. The
// server then takes what arrived and says 226, but the file is cut off.
TEST_F(FtpTest, StalledUploadIsNotReportedStored)
{
    // 48 MiB is well past what socket buffers absorb, so sending blocks once the server stops
    // reading.
    const std::string payload = Binary(48u << 20);
    size_t received = 0;
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        control.Answer(listener.PasvReply());
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        control.Reply("150 send it\r\n");
        // The pause outlasts the client's 1 s send time-out.
        Peer::Pause(1500);
        if (peer)
            received = peer->ReadAll().size();
        control.Reply("226 stored\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    SetData(payload);
    Clock::time_point start = Clock::now();
    // The put fails on the time-out even though the server later answers 226.
    EXPECT_EQ(0, lum_ftp_put(&ftp, "big.bin", &data));
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(NOX_SOCKET_TIMEOUT, ftp.reply_code);
    EXPECT_EQ("226 stored\r\n", Reply()); // read all the same: the control stays in step
    EXPECT_EQ(1, ftp.connected);
    server.Stop();
    EXPECT_LT(received, payload.size());
}

struct PasvCase {
    const char *name;
    std::string reply; // P1 and P2 stand for the listener's port numbers
    int32_t code;
};

class PasvTable : public FtpTest, public ::testing::WithParamInterface<PasvCase> {};

std::string WithPort(std::string text, uint16_t port)
{
    // Only the first P1 and the first P2 are replaced, by the high and low bytes of the port. For
    // example, 40000 gives 156 and 64 because 156*256 + 64 = 40000.
    for (auto [mark, value] : {std::pair<std::string, int>{"P1", port / 256}, {"P2", port % 256}}) {
        size_t at = text.find(mark);
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(value));
    }
    return text;
}

TEST_P(PasvTable, BadReplyFailsBeforeAnyDataConnection)
{
    const PasvCase &c = GetParam();
    bool connected = false;
    ScriptedServer server(LoggedIn([&](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        control.Answer(WithPort(c.reply, listener.Port()));
        // A short accept wait checks that the client never opened the data connection.
        connected = listener.Accept(300) != nullptr;
    }));
    ASSERT_EQ(1, ConnectTo(server));
    SetData("bytes");
    EXPECT_EQ(0, lum_ftp_put(&ftp, "f.bin", &data));
    EXPECT_EQ(c.code, ftp.reply_code);
    EXPECT_EQ("PASV\r\n", Command());
    EXPECT_EQ(1, ftp.connected);
    server.Stop();
    EXPECT_FALSE(connected);
    EXPECT_EQ(3u, server.Requests().size()); // USER, TYPE, PASV: no STOR
}

// The reply must hold exactly six numbers from 0 to 255 inside parentheses, and the port must be
// nonzero. Otherwise the put fails with the server's reply code kept.
const PasvCase kPasv[] = {
    {"FiveNumbers", "227 Entering Passive Mode (127,0,0,P1,P2).\r\n", 227},
    {"SevenNumbers", "227 Entering Passive Mode (127,0,0,1,1,P1,P2).\r\n", 227},
    {"PortNumberAbove255", "227 Entering Passive Mode (127,0,0,1,P1,256).\r\n", 227},
    {"AddressNumberAbove255", "227 Entering Passive Mode (300,0,0,1,P1,P2).\r\n", 227},
    {"PortZero", "227 Entering Passive Mode (127,0,0,1,0,0).\r\n", 227},
    {"NotANumber", "227 Entering Passive Mode (127,0,0,1,P1,x).\r\n", 227},
    {"EmptyNumber", "227 Entering Passive Mode (127,0,0,1,,P2).\r\n", 227},
    {"NegativeNumber", "227 Entering Passive Mode (127,0,0,1,-1,P2).\r\n", 227},
    {"NoParentheses", "227 Entering Passive Mode 127,0,0,1,P1,P2\r\n", 227},
    {"CloseBeforeOpen", "227 ) Entering Passive Mode (127,0,0,1,P1,P2\r\n", 227},
    {"Unclosed", "227 Entering Passive Mode (127,0,0,1,P1,P2\r\n", 227},
    {"Not227", "500 PASV not understood\r\n", 500},
};

INSTANTIATE_TEST_SUITE_P(Ftp, PasvTable, ::testing::ValuesIn(kPasv),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpTest, PassiveConnectionThatCannotBeMadeFailsBeforeRetr)
{
    uint16_t closed_port;
    {
        DataListener gone;
        closed_port = gone.Port();
    }
    ScriptedServer server(LoggedIn([closed_port](Control &control) {
        control.Answer("200 binary\r\n");
        control.Answer("227 Entering Passive Mode (127,0,0,1," + std::to_string(closed_port / 256) +
                       "," + std::to_string(closed_port % 256) + ")\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    EXPECT_EQ(0, lum_ftp_get(&ftp, "f.bin", &data));
    // The data connect fails before RETR is sent, so only USER, TYPE and PASV reach the server.
    EXPECT_EQ(NOX_SOCKET_NOT_READY, ftp.reply_code);
    server.Stop();
    EXPECT_EQ(3u, server.Requests().size());
}

TEST_F(FtpTest, SilentDataConnectionEndsAfterTheTimeOutAndTheFinalReplyIsRead)
{
    ScriptedServer server(LoggedIn([](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        control.Answer(listener.PasvReply());
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        control.Reply("150 here it comes\r\n");
        if (peer) {
            peer->Send("partial");
            // After the first bytes the data connection goes quiet, and the client's 1 s receive
            // time-out ends the transfer.
            peer->AwaitClose(); // silent until the client gives up
        }
        control.Reply("426 Connection closed; transfer aborted.\r\n");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, lum_ftp_get(&ftp, "slow.bin", &data));
    double elapsed = SecondsSince(start);
    EXPECT_GT(elapsed, 0.9);
    EXPECT_LT(elapsed, 2.5);
    EXPECT_EQ(426, ftp.reply_code);
    // Bytes received before the stall are kept, and the control connection stays up.
    EXPECT_EQ("partial", Data());
    EXPECT_EQ(1, ftp.connected);
}

TEST_F(FtpTest, ServerHangingUpMidCommandFailsWithNoReply)
{
    // The script reads CWD and returns, which closes the control connection without a reply.
    ScriptedServer server(LoggedIn([](Control &control) { control.Command(); }));
    ASSERT_EQ(1, ConnectTo(server));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, lum_ftp_chdir(&ftp, "dir"));
    // A hang-up is seen at once, well under the 1 s time-out.
    EXPECT_LT(SecondsSince(start), 0.9);
    EXPECT_EQ(LUM_FTP_NO_REPLY, ftp.reply_code);
    EXPECT_EQ("CWD dir\r\n", Command());
    EXPECT_EQ(0, ftp.connected);
    EXPECT_EQ(-1, ftp.control.handle);
    // The next command fails at once on the closed connection.
    EXPECT_EQ(0, lum_ftp_cdup(&ftp));
    // The command line is still recorded even though nothing could be sent.
    EXPECT_EQ(NOX_SOCKET_ERROR, ftp.reply_code);
    EXPECT_EQ("CDUP\r\n", Command());
}

TEST_F(FtpTest, ServerHangingUpAfterTheDataFailsTheTransfer)
{
    // The script ends without a final reply, so the received data is kept but the transfer fails
    // and the client disconnects.
    ScriptedServer server(LoggedIn([](Control &control) {
        control.Answer("200 binary\r\n");
        DataListener listener;
        control.Answer(listener.PasvReply());
        control.Command();
        std::unique_ptr<DataPeer> peer = listener.Accept();
        control.Reply("150 here\r\n");
        if (peer)
            peer->Send("all of it");
    }));
    ASSERT_EQ(1, ConnectTo(server));
    EXPECT_EQ(0, lum_ftp_get(&ftp, "f.bin", &data));
    EXPECT_EQ(LUM_FTP_NO_REPLY, ftp.reply_code);
    EXPECT_EQ("all of it", Data());
    EXPECT_EQ(0, ftp.connected);
}

struct FloodCase {
    const char *name;
    std::string piece; // sent over and over
};

class FloodTable : public FtpTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTable, ReplyWithoutAnEndIsBounded)
{
    const FloodCase &c = GetParam();
    ScriptedServer server(LoggedIn([&c](Control &control) {
        control.Command();
        // The flood stops after 8 MiB or when a send fails because the client has closed.
        for (size_t sent = 0; sent < (8u << 20) && control.Reply(c.piece); sent += c.piece.size()) {
        }
    }));
    ASSERT_EQ(1, ConnectTo(server));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, lum_ftp_chdir(&ftp, "dir"));
    // Finishing in under 0.9 s shows the reply limit ended the read, not a time-out. Up to one
    // 4096-byte receive past the limit is kept.
    EXPECT_LT(SecondsSince(start), 0.9);
    EXPECT_EQ(LUM_FTP_NO_REPLY, ftp.reply_code);
    EXPECT_GE(ftp.reply_text.length, LUM_FTP_REPLY_LIMIT);
    EXPECT_LE(ftp.reply_text.length, LUM_FTP_REPLY_LIMIT + 4096);
    EXPECT_EQ(0, ftp.connected);
}

// Endless continuation lines, bytes with no line feed, and a final-looking line whose line feed
// never comes.
const FloodCase kFloods[] = {
    {"EndlessMultiLineReply", "250-and there is more to say about this\r\n"},
    {"GarbageWithoutLineFeeds", std::string(1000, 'x')},
    {"LineThatNeverEnds", "250 this line goes on" + std::string(977, ' ')},
};

INSTANTIATE_TEST_SUITE_P(Ftp, FloodTable, ::testing::ValuesIn(kFloods),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpTest, DisconnectSendsQuitOnlyWhenConnected)
{
    ScriptedServer server(LoggedIn([](Control &control) {
        // The reply has no CR LF, so the server closing the connection is what ends it.
        control.Answer("221 bye"); // and the server closes: no line feed needed
    }));
    ASSERT_EQ(1, ConnectTo(server));
    lum_ftp_disconnect(&ftp);
    EXPECT_EQ(0, ftp.connected);
    EXPECT_EQ(-1, ftp.control.handle);
    EXPECT_EQ("QUIT\r\n", Command());
    EXPECT_EQ("221 bye", Reply());
    EXPECT_EQ(221, ftp.reply_code);
    // Only a connected client sends QUIT, so the reply code from the first disconnect is left as
    // it was.
    lum_ftp_disconnect(&ftp); // not connected: nothing is sent
    EXPECT_EQ(221, ftp.reply_code);
    server.Stop();
    EXPECT_EQ((std::vector<std::string>{"USER anonymous\r\n", "QUIT\r\n"}), server.Requests());
}

} // namespace
