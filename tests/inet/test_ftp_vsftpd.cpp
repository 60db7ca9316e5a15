// The FTP client against a real server (vsftpd on 127.0.0.1): folders,
// passive and active transfers of a small and a 10 MiB file compared byte
// for byte with what the server stored and sent back, and the server's
// refusals. Skipped when vsftpd is missing unless CORVANA_REQUIRE_SERVERS=1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "lum_ftp.h"
#include "nox_char.h"
#include "vsftpd_server.h"

namespace {

using real_servers::VsftpdServer;
using Clock = std::chrono::steady_clock;

// Builds the copy from pointer and length rather than up to a NUL, so reply text keeps every byte;
// a null text pointer reads from an empty literal instead.
std::string Text(const nox_string &s)
{
    return std::string(s.text ? s.text : "", s.length);
}

class VsftpdTest : public ::testing::Test {
  protected:
    // Sockets and the FTP handle are set up before the skip checks, so TearDown always has an
    // initialised handle to term, even when the test never runs.
    void SetUp() override
    {
        nox_socket_initialize();
        lum_ftp_init(&ftp);
        // On false no server is made, and server stays null.
        if (!real_servers::RequireServerOrSkip("vsftpd"))
            return;
        server = std::make_unique<VsftpdServer>();
        if (server->ok())
            return;
        // A server that failed to start means a skip only for a non-root user with servers not
        // required; otherwise the test fails with the server's error text.
        if (geteuid() != 0 && !real_servers::ServersRequired())
            GTEST_SKIP() << server->error();
        FAIL() << server->error();
    }
    // data and text start zeroed by their member initialisers, so they are termed here whether or
    // not a test filled them.
    void TearDown() override
    {
        lum_ftp_term(&ftp);
        nox_stream_term(&data);
        nox_string_term(&text);
    }

    int32_t Connect()
    {
        nox_char_copy(&ftp.host, "127.0.0.1", -1);
        ftp.port = server->port();
        return lum_ftp_connect(&ftp);
    }
    // On failure the returned text carries the server's reply, so an EXPECT_EQ against a path
    // shows why PWD failed.
    std::string Pwd()
    {
        return lum_ftp_pwd(&ftp, &text) ? Text(text) : "(PWD failed: " + Text(ftp.reply_text) + ")";
    }
    void SetData(const std::string &bytes)
    {
        nox_stream_copy(&data, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    std::string Data() const
    {
        return std::string(reinterpret_cast<const char *>(data.data), data.data ? data.length : 0);
    }
    // Stores bytes as name, checks the stored file, reads it back and
    // checks that too; returns the seconds of the store and the retrieve.
    std::pair<double, double> RoundTrip(const std::string &name, const std::string &bytes,
                                        const std::string &folder_on_disk)
    {
        SetData(bytes);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(1, lum_ftp_put(&ftp, name.c_str(), &data)) << Text(ftp.reply_text);
        double stored = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(226, ftp.reply_code);
        // Compares with the file vsftpd actually wrote under its upload folder, so a store the
        // server never finished cannot pass.
        EXPECT_TRUE(real_servers::ReadFile(folder_on_disk + "/" + name) == bytes)
            << name << " on disk differs";

        // Empties the stream before the retrieve, so no uploaded bytes left in it can pass for
        // downloaded ones.
        nox_stream_shrink(&data, 0);
        start = Clock::now();
        EXPECT_EQ(1, lum_ftp_get(&ftp, name.c_str(), &data)) << Text(ftp.reply_text);
        double retrieved = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(226, ftp.reply_code);
        EXPECT_TRUE(Data() == bytes) << name << ": " << data.length << " bytes back";
        return {stored, retrieved};
    }

    std::unique_ptr<VsftpdServer> server;
    lum_ftp ftp;
    nox_stream data{};
    nox_string text{};
};

class VsftpdModes : public VsftpdTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VsftpdModes, FoldersAndTransfersOfSmallAndLargeFiles)
{
    const bool passive = GetParam();
    // Each mode works in its own folder, so the two instances share no files on one server.
    const std::string folder = passive ? "passive" : "active";
    const std::string on_disk = server->upload_folder() + "/" + folder;
    ftp.passive = passive ? 1 : 0;

    ASSERT_EQ(1, Connect()) << Text(ftp.reply_text);
    // "upload/passive" is relative to the login folder, which the expected PWD of
    // "/upload/passive" shows to be "/".
    EXPECT_EQ(1, lum_ftp_mkdir(&ftp, ("upload/" + folder).c_str())) << Text(ftp.reply_text);
    EXPECT_EQ(1, lum_ftp_chdir(&ftp, ("upload/" + folder).c_str())) << Text(ftp.reply_text);
    EXPECT_EQ("/upload/" + folder, Pwd());

    RoundTrip("small.bin", real_servers::content::Binary(1000), on_disk);
    const size_t big = 10u << 20;
    std::pair<double, double> seconds =
        RoundTrip("big.bin", real_servers::content::Binary(big), on_disk);
    // 10u << 20 above is 10485760 bytes; the rate is 10 MiB over the measured seconds, so 0.5 s
    // prints 20 MiB/s. It is printed, never asserted.
    std::printf("[  rate    ] %s: 10 MiB stored in %.3f s (%.0f MiB/s), retrieved in %.3f s "
                "(%.0f MiB/s)\n",
                folder.c_str(), seconds.first, 10 / seconds.first, seconds.second,
                10 / seconds.second);

    EXPECT_EQ(1, lum_ftp_cdup(&ftp)) << Text(ftp.reply_text);
    EXPECT_EQ("/upload", Pwd());
    // The files are deleted on disk directly, since the client is not asked to delete them, and
    // RMD needs an empty folder.
    std::filesystem::remove(on_disk + "/small.bin");
    std::filesystem::remove(on_disk + "/big.bin");
    EXPECT_EQ(1, lum_ftp_rmdir(&ftp, folder.c_str())) << Text(ftp.reply_text);
    EXPECT_FALSE(std::filesystem::exists(on_disk));

    lum_ftp_disconnect(&ftp);
    EXPECT_EQ("QUIT\r\n", Text(ftp.command));
    EXPECT_EQ(221, ftp.reply_code);
    EXPECT_EQ(0, ftp.connected);
}

INSTANTIATE_TEST_SUITE_P(Ftp, VsftpdModes, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Passive" : "Active"; });

// Any user other than anonymous gets 530, and the failed connect leaves connected at 0 and the
// control socket closed (handle -1).
TEST_F(VsftpdTest, UserOtherThanAnonymousIsRefusedWith530)
{
    nox_char_copy(&ftp.user, "alice", -1);
    nox_char_copy(&ftp.password, "wrong", -1);
    EXPECT_EQ(0, Connect());
    EXPECT_EQ(530, ftp.reply_code) << Text(ftp.reply_text);
    EXPECT_EQ(0, ftp.connected);
    EXPECT_EQ(-1, ftp.control.handle);
}

TEST_F(VsftpdTest, RefusedUploadGivesTheServersCodeAndKeepsTheSession)
{
    ASSERT_EQ(1, Connect()) << Text(ftp.reply_text);
    // Passive runs first, then active, on one session; each refusal must leave the control
    // connection usable for the next command.
    for (int32_t passive : {1, 0}) {
        ftp.passive = passive;
        SetData("not welcome");
        EXPECT_EQ(0, lum_ftp_put(&ftp, "outside.bin", &data)); // the root is not writable
        EXPECT_EQ(553, ftp.reply_code) << Text(ftp.reply_text);
        EXPECT_EQ(0, lum_ftp_get(&ftp, "missing.bin", &data));
        EXPECT_EQ(550, ftp.reply_code) << Text(ftp.reply_text);
        EXPECT_EQ(0, lum_ftp_chdir(&ftp, "missing"));
        EXPECT_EQ(550, ftp.reply_code);
        EXPECT_EQ("/", Pwd());
    }
    // The refused store must not leave even an empty file in the root.
    EXPECT_FALSE(std::filesystem::exists(server->root() + "/outside.bin"));
}

} // namespace
