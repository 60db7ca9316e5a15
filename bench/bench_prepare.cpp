// Preparing a 200 KB article for the CMS with the sanitiser that makes its
// markup inert, against the preparation alone: the price of the sanitiser.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "content_prepare.h"
#include "target_processing.h"

namespace {

// A platform article: styled paragraphs, pictures the proxy rewrites, links,
// a table and page tags, repeated to about 200 KB.
std::string article_markup()
{
    const std::string block =
        "<section style=\"margin:0 8px\"><h2>小标题 Heading</h2>"
        "<p style=\"line-height:1.75;color:#333\"><span>这是一段文章正文, with some English "
        "text &amp; entities&nbsp;and <strong>bold</strong>, <em>emphasis</em> and a "
        "<a href=\"https://news.example.com/a?id=1&amp;p=2\">link</a>.</span></p>"
        "<p><img src=\"http://mmbiz.example.com/pic/abc.jpg?wx_fmt=jpeg\" alt=\"图\" "
        "data-ratio=\"0.75\" onerror=\"x()\"></p>"
        "<ul><li>第一项</li><li>second item</li></ul>"
        "<table><tr><td>单元</td><td>cell</td></tr></table>"
        "<blockquote>引用 quoted text</blockquote></section>"
        "<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>";
    std::string html;
    while (html.size() < 200 * 1000)
        html += block;
    return html;
}

struct Article {
    ArticleRecord record;
    ContentOptions options;
    ServiceEndpoint endpoint;

    explicit Article(const std::string &content)
    {
        article_record_init(&record);
        content_options_init(&options);
        service_endpoint_init(&endpoint);
        nox_string_copy(&record.content, content.data(), static_cast<int32_t>(content.size()));
        nox_string_copy(&record.urlname, "https://mp.weixin.qq.com/s/abc", -1);
        nox_string_copy(&record.urltime, "1493654400", -1);
        nox_string_copy(&options.time_format, "DEFAULT", -1);
        nox_string_copy(&options.page_separator, "<hr class=\"page\">", -1);
        nox_string_copy(&endpoint.home, "http://svc.example.com", -1);
        nox_string_copy(&endpoint.tid, "T1", -1);
    }
    ~Article()
    {
        article_record_term(&record);
        content_options_term(&options);
        service_endpoint_term(&endpoint);
    }
};

template <bool kSanitize> void prepare_article(benchmark::State &state)
{
    const std::string content = article_markup();
    // Each pass prepares a fresh copy; making and releasing it is not timed.
    for (auto _ : state) {
        state.PauseTiming();
        auto article = std::make_unique<Article>(content);
        state.ResumeTiming();
        bool ok =
            kSanitize
                ? prepare_inert_content(&article->record, &article->options, &article->endpoint)
                : prepare_content(&article->record, &article->options, &article->endpoint);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        article.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(prepare_article<true>)->Name("prepare_sanitize_200KB/nox");
BENCHMARK(prepare_article<false>)->Name("prepare_sanitize_200KB/prepare_only");
