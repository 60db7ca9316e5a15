// TLS for the HTTP client: process set-up and tear-down, the per-handle
// context, the client handshake with server name indication, reads and writes
// on the non-blocking socket, and the server certificate's host-name check.
#include "lum_tls.h"
#include "lum_http_wait.h"
#include "lum_tls_connection.h"

#include "nox_mutex.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

// Process-wide lock array handed to OpenSSL's locking callback. OpenSSL 3
// locks internally and ignores the callback; the array stays harmless.
nox_mutex *ssl_locks = nullptr;
int ssl_lock_count = 0;

[[maybe_unused]] void LUM_CDECL ssl_locking_callback(int mode, int n, const char *, int)
{
    if (!ssl_locks || n < 0 || n >= ssl_lock_count)
        return;
    if (mode & CRYPTO_LOCK)
        nox_mutex_lock(&ssl_locks[n]);
    else
        nox_mutex_unlock(&ssl_locks[n]);
}

// Transfer states kept between the reads of one response.
enum transfer_state {
    ready_to_read = 0,
    ready_to_write = 1,
    read_failed = 2,
    write_failed = 3,
    wants_read = 4,
    wants_write = 5,
};

constexpr int32_t io_error = -1;
constexpr int32_t io_retry = -2;
constexpr int32_t io_timeout = -1002;

// Ex-data slot of the connection that holds its read state.
int read_state_index()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int get_read_state(SSL *ssl)
{
    int index = read_state_index();
    if (index < 0)
        return wants_read;
    return static_cast<int>(reinterpret_cast<uintptr_t>(SSL_get_ex_data(ssl, index)));
}

void set_read_state(SSL *ssl, int state)
{
    int index = read_state_index();
    if (index >= 0)
        SSL_set_ex_data(ssl, index, reinterpret_cast<void *>(static_cast<uintptr_t>(state)));
}

void set_status(lum_http *http, uint32_t code)
{
    http->response.status_word = LUM_STATUS_WORD(LUM_CLASS_CONNECTION, code);
}

// File type codes of the options (0 PEM, 1 DER) as OpenSSL's; -1 for others.
int ssl_file_type(int32_t type)
{
    if (type == 0)
        return SSL_FILETYPE_PEM;
    if (type == 1)
        return SSL_FILETYPE_ASN1;
    return -1;
}

// Hands the configured pass phrase to OpenSSL. Unlike OpenSSL's default
// callback it never prompts on a terminal: without a pass phrase an
// encrypted key simply fails to load.
int LUM_CDECL passphrase_callback(char *buffer, int size, int, void *userdata)
{
    const char *phrase = static_cast<const char *>(userdata);
    if (!phrase || size <= 0)
        return 0;
    size_t length = strlen(phrase);
    if (length > static_cast<size_t>(size))
        length = static_cast<size_t>(size);
    memcpy(buffer, phrase, length);
    return static_cast<int>(length);
}

// Client method by the protocol selector. 0 negotiates any version OpenSSL
// allows; 3 (the default) negotiates TLS 1.2 or later. SSLv2 and SSLv3 (1, 2)
// no longer exist and, like any other value, give no context.
SSL_CTX *new_context_for(int32_t selector)
{
    if (selector != 0 && selector != 3)
        return nullptr;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (context && selector == 3 && !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

bool load_client_certificate(SSL_CTX *context, const lum_http_option *option)
{
    if (!option->certificate_file)
        return true;
    int type = ssl_file_type(option->certificate_type);
    return type > 0 && SSL_CTX_use_certificate_file(context, option->certificate_file, type) == 1;
}

// Without a key file of its own the key is read from the certificate file,
// with the certificate's type. The option itself is left as it is: a copy
// stored there would have no owner to free it.
bool load_client_key(SSL_CTX *context, const lum_http_option *option)
{
    const char *file = option->key_file;
    int32_t file_type = option->key_type;
    if (!file && option->certificate_file) {
        file = option->certificate_file;
        file_type = option->certificate_type;
    }
    if (!file)
        return true;
    int type = ssl_file_type(file_type);
    if (type < 0)
        return false;
    SSL_CTX_set_default_passwd_cb(context, passphrase_callback);
    SSL_CTX_set_default_passwd_cb_userdata(context, option->key_passphrase);
    return SSL_CTX_use_PrivateKey_file(context, file, type) == 1;
}

SSL_CTX *create_context(const lum_http_option *option)
{
    SSL_CTX *context = new_context_for(option->tls_protocol);
    if (!context)
        return nullptr;
    // The system's trust store (or SSL_CERT_FILE / SSL_CERT_DIR), so that a
    // caller who turns verification on can reach ordinary servers. A missing
    // store is not an error here: verification reports it.
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, option->verify_mode,
                       reinterpret_cast<SSL_verify_cb>(option->verify_callback));
    if (!load_client_certificate(context, option) || !load_client_key(context, option)) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_ctrl(context, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE, nullptr);
    SSL_CTX_ctrl(context, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    // A peer that drops the connection without a close notification ends the
    // data like a normal close (OpenSSL 3 would otherwise report an error).
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

// Exactly four dot-separated groups of decimal digits, each below 256.
bool is_ipv4_literal(const char *host)
{
    int groups = 0;
    const char *p = host;
    for (;;) {
        if (*p < '0' || *p > '9')
            return false;
        long value = 0;
        while (*p >= '0' && *p <= '9') {
            if (value < 256)
                value = value * 10 + (*p - '0');
            ++p;
        }
        if (value >= 256)
            return false;
        ++groups;
        if (*p == '\0')
            return groups == 4;
        if (*p != '.' || groups == 4)
            return false;
        ++p;
    }
}

bool set_nonblocking(int handle)
{
    int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits up to seconds (cut to the request's deadline) for the socket.
bool wait_ready(const lum_http *http, int handle, bool for_write, int32_t seconds,
                lum_wait_result *waited)
{
    *waited = lum_deadline_passed(http)
                  ? LUM_WAIT_TIMEOUT
                  : lum_wait_socket(http, handle, for_write, lum_wait_end(http, seconds));
    return *waited == LUM_WAIT_READY;
}

// Runs the client handshake to its end; every wait is bounded by the
// connect time-out.
bool handshake(const lum_http *http, SSL *ssl, int handle, int32_t seconds)
{
    for (;;) {
        ERR_clear_error();
        int result = SSL_do_handshake(ssl);
        if (result == 1 && SSL_is_init_finished(ssl))
            return true;
        int error = SSL_get_error(ssl, result);
        bool for_write;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            for_write = error == SSL_ERROR_WANT_WRITE;
        } else if (error == SSL_ERROR_SYSCALL && result == -1 &&
                   (errno == EWOULDBLOCK || errno == EAGAIN) &&
                   (SSL_want(ssl) == SSL_READING || SSL_want(ssl) == SSL_WRITING)) {
            // Wait in the direction the TLS layer asks for, so that a silent
            // peer runs into the time-out instead of a busy loop.
            for_write = SSL_want(ssl) == SSL_WRITING;
        } else {
            return false;
        }
        lum_wait_result waited;
        if (!wait_ready(http, handle, for_write, seconds, &waited))
            return false;
    }
}

SSL *open_connection(const lum_http *http, SSL_CTX *context, int handle, const char *host,
                     int32_t seconds)
{
    SSL *ssl = SSL_new(context);
    if (!ssl)
        return nullptr;
    bool ok = true;
    if (host && *host && !is_ipv4_literal(host))
        ok = SSL_set_tlsext_host_name(ssl, host) == 1;
    ok = ok && SSL_set_fd(ssl, handle) == 1;
    if (ok) {
        SSL_set_connect_state(ssl);
        ok = handshake(http, ssl, handle, seconds);
    }
    if (!ok) {
        SSL_free(ssl);
        return nullptr;
    }
    set_read_state(ssl, wants_read);
    return ssl;
}

// The certificate's names against the host, by OpenSSL's own checker: an
// IP literal only against IP entries (never a DNS name or a wildcard); a
// host name against the DNS entries, or the common name when there are
// none, with a "*" only as the whole left-most label of a name that has at
// least two more labels.
bool names_match(X509 *certificate, const char *host)
{
    ASN1_OCTET_STRING *address = a2i_IPADDRESS(host);
    if (address) {
        ASN1_OCTET_STRING_free(address);
        return X509_check_ip_asc(certificate, host, 0) == 1;
    }
    return X509_check_host(certificate, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) ==
           1;
}

bool check_host(SSL *ssl, const char *host)
{
    X509 *certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate)
        return false;
    bool ok = SSL_get_verify_result(ssl) == X509_V_OK && names_match(certificate, host);
    X509_free(certificate);
    return ok;
}

// One read of a response transfer; updates the connection's read state.
int32_t read_once(const lum_http *http, SSL *ssl, int handle, int32_t seconds, void *into, int room)
{
    int state = get_read_state(ssl);
    if (state != ready_to_read && state != wants_read && state != wants_write)
        return io_error;
    // While data flows (the last read returned some) the read is tried
    // first; a read that finds nothing leaves the state at wants_read, so
    // the next call waits. Decrypted bytes never need a wait.
    lum_wait_result waited = LUM_WAIT_READY;
    bool read_first = state == ready_to_read || SSL_pending(ssl) > 0;
    if (read_first ? lum_deadline_passed(http) != 0
                   : !wait_ready(http, handle, state == wants_write, seconds, &waited)) {
        set_read_state(ssl, read_failed);
        return read_first || waited == LUM_WAIT_TIMEOUT ? io_timeout : io_error;
    }
    ERR_clear_error();
    int result = SSL_read(ssl, into, room);
    if (result > 0) {
        set_read_state(ssl, ready_to_read);
        return result;
    }
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_ZERO_RETURN:
        set_read_state(ssl, ready_to_read);
        return result < 0 ? io_error : result;
    case SSL_ERROR_WANT_READ:
        set_read_state(ssl, wants_read);
        return io_retry;
    case SSL_ERROR_WANT_WRITE:
        set_read_state(ssl, wants_write);
        return io_retry;
    case SSL_ERROR_SYSCALL:
        if (result == 0 && ERR_peek_error() == 0) {
            set_read_state(ssl, ready_to_read);
            return 0;
        }
        break;
    default:
        break;
    }
    set_read_state(ssl, read_failed);
    return io_error;
}

// One write of a request transfer; state is the caller's write state.
int32_t write_once(const lum_http *http, SSL *ssl, int handle, int32_t seconds, const void *data,
                   int count, int *state)
{
    if (*state != ready_to_write && *state != wants_read && *state != wants_write)
        return io_error;
    lum_wait_result waited;
    if (!wait_ready(http, handle, *state != wants_read, seconds, &waited)) {
        *state = write_failed;
        return waited == LUM_WAIT_TIMEOUT ? io_timeout : io_error;
    }
    ERR_clear_error();
    int result = SSL_write(ssl, data, count);
    if (result > 0) {
        *state = ready_to_write;
        return result;
    }
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL:
        *state = write_failed;
        return io_error;
    case SSL_ERROR_WANT_READ:
        *state = wants_read;
        return io_retry;
    case SSL_ERROR_WANT_WRITE:
        *state = wants_write;
        return io_retry;
    default:
        *state = ready_to_write;
        return result;
    }
}

SSL *connection_of(lum_http *http)
{
    return http && http->tls && http->socket && http->socket->handle >= 0
               ? static_cast<SSL *>(http->tls)
               : nullptr;
}

} // namespace

extern "C" {

int32_t LUM_API lum_http_ssl_init(void)
{
    if (RAND_status() != 1) {
        char file[256] = "";
        if (RAND_file_name(file, sizeof file) && file[0])
            RAND_load_file(file, 16384);
        if (RAND_status() != 1 && RAND_status() != 1)
            RAND_poll();
        ERR_clear_error();
        if (RAND_status() != 1)
            return 0;
    }
    SSL_library_init();
    SSL_load_error_strings();
    OpenSSL_add_all_algorithms();
    SSL_library_init();
    // A second set-up without a tear-down keeps the locks it has.
    if (!ssl_locks) {
        int count = CRYPTO_num_locks();
        if (count < 1)
            count = 1;
        ssl_locks = static_cast<nox_mutex *>(OPENSSL_malloc(sizeof(nox_mutex) * count));
        if (!ssl_locks)
            return 0;
        for (int i = 0; i < count; ++i)
            nox_mutex_init(&ssl_locks[i]);
        ssl_lock_count = count;
    }
    CRYPTO_set_locking_callback(ssl_locking_callback);
    return 1;
}

void LUM_API lum_http_ssl_term(void)
{
    CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < ssl_lock_count; ++i)
        nox_mutex_term(&ssl_locks[i]);
    OPENSSL_free(ssl_locks);
    ssl_locks = nullptr;
    ssl_lock_count = 0;
}

int32_t lum_tls_connect(lum_http *http)
{
    if (!http)
        return LUM_RESULT_TLS_CONTEXT;
    if (!http->tls_context) {
        http->tls_context = create_context(&http->option);
        if (!http->tls_context) {
            ERR_clear_error();
            set_status(http, LUM_CODE_TLS_CONTEXT);
            return LUM_RESULT_TLS_CONTEXT;
        }
    }
    if (http->tls) {
        // Left over from an earlier connection: it cannot be shut down cleanly.
        SSL_free(static_cast<SSL *>(http->tls));
        http->tls = nullptr;
    }
    nox_socket *socket = http->socket;
    SSL *ssl = nullptr;
    if (socket && socket->handle >= 0 && set_nonblocking(socket->handle))
        ssl = open_connection(http, static_cast<SSL_CTX *>(http->tls_context), socket->handle,
                              http->url.host.text, socket->connect_timeout);
    ERR_clear_error();
    if (!ssl) {
        set_status(http, LUM_CODE_TLS_HANDSHAKE);
        return LUM_RESULT_HANDSHAKE;
    }
    http->tls = ssl;
    if (http->option.verify_host) {
        const char *host = http->url.host.text ? http->url.host.text : "";
        if (!check_host(ssl, host)) {
            ERR_clear_error();
            set_status(http, LUM_CODE_CERTIFICATE);
            return LUM_RESULT_CERTIFICATE;
        }
    }
    return LUM_RESULT_OK;
}

int32_t lum_tls_send_all(lum_http *http, const void *data, int32_t length)
{
    SSL *ssl = connection_of(http);
    if (!ssl || length < 0 || (!data && length > 0))
        return -1;
    const uint8_t *next = static_cast<const uint8_t *>(data);
    int state = wants_write;
    while (length > 0) {
        int32_t written = write_once(http, ssl, http->socket->handle, http->socket->send_timeout,
                                     next, length, &state);
        if (written == io_retry)
            continue;
        if (written <= 0) {
            ERR_clear_error();
            return -1;
        }
        next += written;
        length -= written;
    }
    // The response that follows is a new read transfer.
    set_read_state(ssl, wants_read);
    return 0;
}

int32_t lum_tls_recv(lum_http *http, int32_t max_length, nox_stream *stream)
{
    SSL *ssl = connection_of(http);
    if (!ssl || !stream || max_length <= 0)
        return -1;
    nox_stream_expand(stream, max_length);
    nox_stream_shrink(stream, 0);
    int32_t room = max_length < stream->capacity ? max_length : stream->capacity;
    if (!stream->data || room <= 0)
        return -1; // exhausted memory: a read of 0 would look like a close
    int32_t result =
        read_once(http, ssl, http->socket->handle, http->socket->recv_timeout, stream->data, room);
    if (result > 0)
        nox_stream_shrink(stream, result);
    else if (result == io_error)
        ERR_clear_error();
    return result;
}

void lum_tls_close(lum_http *http)
{
    if (!http || !http->tls)
        return;
    SSL *ssl = static_cast<SSL *>(http->tls);
    // One try at the close notification, only while the socket is still
    // ours; it is non-blocking, so a peer that is gone or slow does not hold
    // the close up.
    bool socket_open = http->socket && http->socket->handle >= 0;
    if (socket_open && SSL_is_init_finished(ssl) && get_read_state(ssl) != read_failed)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
    http->tls = nullptr;
}

void lum_tls_free_context(lum_http *http)
{
    if (!http || !http->tls_context)
        return;
    SSL_CTX_free(static_cast<SSL_CTX *>(http->tls_context));
    http->tls_context = nullptr;
}

} // extern "C"
