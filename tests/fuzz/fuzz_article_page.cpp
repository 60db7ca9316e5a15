// Fuzzes the page-to-article path: charset discovery and conversion, the
// HTML parser, metadata, dates, page links and body extraction. The first
// byte picks the header charset the page arrives with.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "article_dates.h"
#include "article_reader.h"
#include "page_charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 18))
        return 0;
    static const char *const charsets[] = {"", "utf-8", "gbk", "big5", "iso-8859-1", "bogus"};
    std::string header = charsets[data[0] % 6];
    std::string page(reinterpret_cast<const char *>(data + 1), size - 1);

    ArticleReply reply = article_from_page(page, header, "http://news.example.cn/a/b_2.html?id=1");
    if (reply.retcode == 1) {
        // A served article always carries its content and flags.
        if (reply.fields.size() < 10)
            abort();
        for (const auto &field : reply.fields) {
            if (!is_valid_utf8(field.second))
                abort(); // the reply is JSON text: UTF-8 only
        }
    } else if (reply.retmsg.empty() || !reply.fields.empty()) {
        abort();
    }
    int64_t millis = find_date_millis(page.substr(0, 4096), 480);
    (void)millis;
    return 0;
}
