// Connecting an HTTP handle: DNS cache lookup with address rotation, the
// TCP connection, the CONNECT tunnel through a proxy and the TLS handshake;
// sending the request and receiving over TCP or TLS; closing.
#include "lum_http_internal.h"
#include "lum_text.h"
#include "lum_tls_connection.h"

namespace {

bool is_https(const lum_http *http)
{
    return http->url.scheme == LUM_SCHEME_HTTPS;
}

// Tries each address once, starting at the entry's rotation index, which
// moves past every address that failed and so persists for the next
// request. Every address gets a fresh socket.
bool connect_any(lum_http *http, lum_dns_entry *entry)
{
    nox_socket *socket = http->socket;
    int32_t count = entry->count;
    if (entry->rotation < 0 || entry->rotation >= count)
        entry->rotation = 0;
    for (int32_t tried = 0; tried < count; ++tried) {
        if (tried > 0 && !nox_socket_open(socket))
            return false;
        socket->address = entry->addresses[entry->rotation];
        if (lum_http_socket_connect(http)) {
            entry->failed = 0;
            return true;
        }
        entry->rotation = (entry->rotation + 1) % count;
    }
    return false;
}

int32_t tunnel_fail(lum_http *http, int32_t result)
{
    return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_PROXY, result);
}

// The CONNECT request for the URL's host and port, in one buffer.
void compose_connect(lum_http *http, nox_stream *out)
{
    nox_string *text = reinterpret_cast<nox_string *>(out);
    nox_string_copy(text, "CONNECT ", 8);
    nox_string_append(text, http->url.host.text, http->url.host.length);
    nox_string_append_char(text, ':');
    nox_string_append_number(text, http->url.port);
    nox_string_append(text, " HTTP/1.0\r\nUser-Agent: ", -1);
    nox_string_append(text, http->request.user_agent.text, http->request.user_agent.length);
    nox_string_append(text, "\r\n", 2);
    const lum_mime *authorization = lum_request_find(&http->request, "Proxy-Authorization");
    if (authorization) {
        nox_string_append(text, authorization->first.text, authorization->first.length);
        nox_string_append(text, ": ", 2);
        nox_string_append(text, authorization->second.text, authorization->second.length);
        nox_string_append(text, "\r\n", 2);
    }
    nox_string_append(text, "\r\n", 2);
}

// Receives the proxy's reply up to its blank line into reply.
int32_t receive_proxy_reply(lum_http *http, nox_string *reply)
{
    nox_stream *piece = &http->buffer;
    for (;;) {
        int32_t received = lum_http_socket_receive(http, LUM_HEADER_PIECE, piece);
        if (received == NOX_SOCKET_TIMEOUT)
            return tunnel_fail(http, LUM_RESULT_TIMEOUT);
        if (received <= 0)
            return tunnel_fail(http, LUM_RESULT_RECEIVE);
        int32_t from = reply->length > 2 ? reply->length - 2 : 0;
        if (!lum_string_add_piece(reply, piece))
            return tunnel_fail(http, LUM_RESULT_TOO_BIG);
        if (lum_http_header_end(reply->text, reply->length, from) >= 0)
            return LUM_RESULT_OK;
        if (reply->length > LUM_PROXY_REPLY_LIMIT)
            return tunnel_fail(http, LUM_RESULT_TOO_BIG);
    }
}

int32_t open_tunnel(lum_http *http)
{
    compose_connect(http, &http->buffer);
    const nox_stream *request = &http->buffer;
    if (lum_http_socket_send(http, request->data, request->length) != request->length)
        return tunnel_fail(http, LUM_RESULT_SEND);
    nox_string reply;
    nox_string_init(&reply);
    int32_t result = receive_proxy_reply(http, &reply);
    if (result == LUM_RESULT_OK && lum_http_status_code(reply.text, reply.length) != 200)
        result = tunnel_fail(http, LUM_RESULT_HANDSHAKE);
    nox_string_term(&reply);
    return result;
}

} // namespace

extern "C" {

int32_t lum_http_connect(lum_http *http)
{
    bool proxied = !nox_string_is_empty(&http->option.proxy_host);
    const nox_string *host = proxied ? &http->option.proxy_host : &http->url.host;
    int32_t port = proxied ? http->option.proxy_port : http->url.port;
    lum_dns_entry *entry = lum_http_get_ipaddr(http, host->text);
    // Connections are never reused: whatever is open goes first.
    invalidate_persistent(http);
    if (!entry || entry->count <= 0 || !entry->addresses)
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_RESOLVE, LUM_RESULT_RESOLVE);
    if (!nox_socket_open(http->socket))
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_SOCKET, LUM_RESULT_SOCKET);
    // A proxy port outside the TCP range can accept nothing.
    bool port_valid = port >= 0 && port <= 65535;
    http->socket->port = static_cast<uint16_t>(port_valid ? port : 0);
    if (!port_valid || !connect_any(http, entry)) {
        entry->failed = 1;
        invalidate_persistent(http);
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_CONNECT, LUM_RESULT_CONNECT);
    }
    if (!is_https(http))
        return LUM_RESULT_OK;
    if (proxied) {
        int32_t result = open_tunnel(http);
        if (result != LUM_RESULT_OK)
            return result;
    }
    return lum_tls_connect(http);
}

int32_t lum_http_send(lum_http *http)
{
    int32_t result = lum_http_serialise(http);
    if (result != LUM_RESULT_OK)
        return result;
    const nox_stream *buffer = &http->buffer;
    // A request that went out only in part cannot be answered: a failure.
    bool sent = is_https(http)
                    ? lum_tls_send_all(http, buffer->data, buffer->length) == 0
                    : lum_http_socket_send(http, buffer->data, buffer->length) == buffer->length;
    if (!sent)
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_SEND, LUM_RESULT_SEND);
    return LUM_RESULT_OK;
}

int32_t lum_http_receive(lum_http *http, int32_t max_length, nox_stream *stream)
{
    if (is_https(http))
        return lum_tls_recv(http, max_length, stream);
    return lum_http_socket_receive(http, max_length, stream);
}

void LUM_API invalidate_persistent(lum_http *http)
{
    if (!http)
        return;
    http->kept = 0;
    if (http->tls)
        lum_tls_close(http);
    nox_socket_close(http->socket);
}

} // extern "C"
