// A GoogleTest fixture around one lum_http handle for the HTTP client tests:
// time-outs of 1 s and one connect try so that failures stay fast, a body
// string, and readers for texts and the status word. Registers the socket
// set-up (no SIGPIPE) as a global environment.
#ifndef CORVANA_TESTS_SUPPORT_HTTP_HANDLE_FIXTURE_H
#define CORVANA_TESTS_SUPPORT_HTTP_HANDLE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "lum_inet.h"
#include "nox_socket.h"

namespace http_fixture {

class SocketEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { nox_socket_initialize(); }
    void TearDown() override { nox_socket_finalize(); }
};

inline ::testing::Environment *const socket_environment =
    ::testing::AddGlobalTestEnvironment(new SocketEnvironment);

inline std::string Text(const nox_string &text)
{
    return text.text ? std::string(text.text, static_cast<size_t>(text.length)) : std::string();
}

struct Word {
    uint32_t status_class;
    uint32_t code;
    bool operator==(const Word &other) const
    {
        return status_class == other.status_class && code == other.code;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Word &word)
{
    return out << word.status_class << "/" << word.code;
}

class HttpHandleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lum_http_init(&http);
        http.socket->connect_attempts = 1;
        http.socket->connect_timeout = 1;
        http.socket->send_timeout = 1;
        http.socket->recv_timeout = 1;
        nox_string_init(&body);
    }
    void TearDown() override
    {
        lum_http_term(&http);
        nox_string_term(&body);
    }

    Word StatusWord() const
    {
        return {LUM_STATUS_CLASS(http.response.status_word),
                LUM_STATUS_CODE(http.response.status_word)};
    }
    std::string Body() const { return Text(body); }

    lum_http http;
    nox_string body;
};

} // namespace http_fixture

#endif
