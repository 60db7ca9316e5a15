/*
 * Decodes the form the worker posts, builds the JSON reply and gzips it. The form decoder replaces
 * "+" before unescaping, and the reply carries article fields only for retcode 1. gzip compresses
 * in one zlib call into a buffer sized from deflateBound.
 */
#include "article_protocol.h"

#include <cjson/cJSON.h>
#include <libxml/uri.h>
#include <zlib.h>

#include <cstdlib>

namespace {

std::string form_decode(std::string value)
{
    // "+" is replaced before %XX is decoded, so "%2B" still yields a literal "+".
    for (char &c : value) {
        if (c == '+')
            c = ' ';
    }
    // libxml2's unescaper turns %XX into its byte and leaves a lone "%".
    char *decoded = xmlURIUnescapeString(value.c_str(), static_cast<int>(value.size()), nullptr);
    std::string out = decoded ? decoded : "";
    xmlFree(decoded);
    return out;
}

} // namespace

ArticleRequest parse_article_form(const std::string &body)
{
    ArticleRequest request;
    size_t at = 0;
    // A trailing "&" or an empty pair decodes to an empty name and is ignored; when a name
    // repeats, the last value wins.
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        std::string pair = body.substr(at, end - at);
        size_t equals = pair.find('=');
        std::string name = form_decode(pair.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : form_decode(pair.substr(equals + 1));
        if (name == "urlname")
            request.urlname = value;
        else if (name == "hkey")
            request.hkey = value;
        else if (name == "urltitle")
            request.urltitle = value;
        at = end + 1;
    }
    return request;
}

std::string reply_json(const ArticleReply &reply)
{
    cJSON *document = cJSON_CreateObject();
    cJSON_AddNumberToObject(document, "retcode", reply.retcode);
    cJSON_AddStringToObject(document, "retmsg", reply.retmsg.c_str());
    cJSON *data = cJSON_AddArrayToObject(document, "data");
    // A refusal keeps "data" as an empty array; fields are written as strings in their stored
    // order.
    if (reply.retcode == 1) {
        cJSON *article = cJSON_CreateObject();
        for (const auto &[key, value] : reply.fields)
            cJSON_AddStringToObject(article, key.c_str(), value.c_str());
        // Milliseconds, as a number: the worker divides numbers by 1000.
        if (reply.urltime >= 0)
            cJSON_AddNumberToObject(article, "urltime", static_cast<double>(reply.urltime));
        cJSON_AddItemToArray(data, article);
    }
    char *printed = cJSON_PrintUnformatted(document);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(document);
    return text;
}

std::string gzip(const std::string &text)
{
    z_stream stream{};
    // windowBits 15 + 16 asks zlib for a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return "";
    // deflateBound plus slack makes room for the whole stream, so one deflate with Z_FINISH is
    // expected to end in Z_STREAM_END; any other result gives "".
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : "";
}
