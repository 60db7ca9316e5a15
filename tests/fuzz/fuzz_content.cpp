// Fuzzes article preparation. The first byte is the keyword limit; the rest
// splits at 0x1F into: content, keywords, publication time, keyword
// splitter, page separator, time format, article address, service tid.
#include <cstdint>
#include <cstdlib>

#include "assist_records.h"
#include "content_prepare.h"
#include "fuzz_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    std::vector<std::string> fields = split_fields(data + 1, size - 1, 8);

    ArticleRecord article;
    article_record_init(&article);
    set_text(&article.content, fields[0]);
    set_text(&article.keywords, fields[1]);
    set_text(&article.urltime, fields[2]);
    set_text(&article.urlname, fields[6]);
    ContentOptions options;
    content_options_init(&options);
    options.keyword_limit = data[0];
    set_text(&options.keyword_splitter, fields[3]);
    set_text(&options.page_separator, fields[4]);
    set_text(&options.time_format, fields[5]);
    ServiceEndpoint endpoint;
    service_endpoint_init(&endpoint);
    set_text(&endpoint.tid, fields[7]);
    set_text(&endpoint.home, "http://127.0.0.1:8080/");

    prepare_content(&article, &options, &endpoint);
    if (options.keyword_limit > 8)
        abort();

    service_endpoint_term(&endpoint);
    content_options_term(&options);
    article_record_term(&article);
    return 0;
}
