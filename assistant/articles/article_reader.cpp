/*
 * Turns a request or fetched bytes into an ArticleReply. Pages are converted to UTF-8 through
 * page_charset and page_to_utf8, then extracted. read_article fetches the first page and follows
 * next-page links through one lum_session, joining page bodies with kPageTag. The loop stops at a
 * repeated address, kMaxArticlePages or the article_seconds deadline. Fetch statuses and
 * extraction failures become refusal codes, each carrying a fixed Chinese message.
 */
#include "article_reader.h"

#include "article_extract.h"
#include "lum_http_status.h"
#include "page_charset.h"

#include <chrono>
#include <set>

namespace {

struct RefusalText {
    int code;
    const char *message;
};

const RefusalText kRefusals[] = {
    {kRefusedNoAddress, "请求中没有文章地址"},
    {kRefusedBadAddress, "文章地址无效：只支持 http 和 https 网址"},
    {kRefusedPrivateAddress, "文章地址指向本机或内部网络，不允许读取"},
    {kRefusedFetchFailed, "文章页面无法获取"},
    {kRefusedTooLarge, "文章页面太大（超过 16 MiB）"},
    {kRefusedRedirectLoop, "文章页面重定向次数过多"},
    {kRefusedNotHtml, "文章地址指向的不是网页"},
    {kRefusedEmptyPage, "文章页面是空的"},
    {kRefusedNoArticle, "页面中没有找到文章（可能是目录页或需要登录）"},
};

// The message comes from kRefusals; a code not listed gets an empty message, and detail is always
// appended.
ArticleReply refusal(int code, const std::string &detail = "")
{
    ArticleReply reply;
    reply.retcode = code;
    for (const RefusalText &entry : kRefusals) {
        if (entry.code == code)
            reply.retmsg = entry.message;
    }
    reply.retmsg += detail;
    return reply;
}

int refusal_of(FetchStatus status)
{
    switch (status) {
    case FetchStatus::bad_address:
        return kRefusedBadAddress;
    case FetchStatus::forbidden:
        return kRefusedPrivateAddress;
    case FetchStatus::too_large:
        return kRefusedTooLarge;
    case FetchStatus::redirect_loop:
        return kRefusedRedirectLoop;
    case FetchStatus::not_html:
        return kRefusedNotHtml;
    case FetchStatus::empty:
        return kRefusedEmptyPage;
    default:
        return kRefusedFetchFailed;
    }
}

std::string failure_detail(const FetchedPage &page)
{
    // Codes from 5100 to 5599 are shown as an HTTP status by subtracting LUM_CODE_HTTP_STATUS;
    // other positive codes are shown as they are, and zero or less adds nothing.
    if (page.code >= 5100 && page.code < 5600)
        return "（HTTP " + std::to_string(page.code - LUM_CODE_HTTP_STATUS) + "）";
    if (page.code > 0)
        return "（错误 " + std::to_string(page.code) + "）";
    return "";
}

bool page_article(const std::string &bytes, const std::string &header_charset,
                  const std::string &url, PageArticle &page)
{
    std::string html;
    page_to_utf8(bytes, page_charset(bytes, header_charset), html);
    return extract_page(html, url, page);
}

ArticleReply reply_of(const PageArticle &first, const std::string &content, int pages,
                      const std::string &page_urls)
{
    ArticleReply reply;
    const ArticleMetadata &meta = first.meta;
    reply.urltime = meta.time_ms;
    // urltitle must stay first: read_article fills fields[0] from the request when the extracted
    // title is empty.
    reply.fields = {
        {"urltitle", meta.title},
        {"subtitle", meta.subtitle},
        {"sitename", meta.sitename},
        {"srcname", meta.srcname},
        {"authors", meta.authors},
        {"keywords", meta.keywords},
        {"abstract_content", meta.abstract},
        {"coverpic", meta.coverpic},
        {"content", content},
        {"imageflag", content.find("<img ") != std::string::npos ? "1" : "0"},
        {"tableflag", content.find("<table") != std::string::npos ? "1" : "0"},
        {"pagecount", std::to_string(pages)},
        {"pageno", "1"},
        {"pageurls", page_urls},
    };
    return reply;
}

} // namespace

ArticleReply article_from_page(const std::string &bytes, const std::string &header_charset,
                               const std::string &url)
{
    PageArticle page;
    // A page that is empty or only whitespace is refused before any charset work.
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos)
        return refusal(kRefusedEmptyPage);
    if (!page_article(bytes, header_charset, url, page))
        return refusal(kRefusedNoArticle);
    return reply_of(page, page.body.html, 1, url);
}

ArticleReply read_article(const ArticleRequest &request, const FetchLimits &limits)
{
    if (request.urlname.empty())
        return refusal(kRefusedNoAddress);
    auto started = std::chrono::steady_clock::now();
    // One session serves every page fetch, and it is ended after the loop whichever branch ran.
    lum_session session;
    lum_session_init(&session);
    FetchedPage fetched;
    FetchStatus status = fetch_page(request.urlname, limits, &session, fetched);
    ArticleReply reply;
    PageArticle first;
    if (status != FetchStatus::ok) {
        reply = refusal(refusal_of(status),
                        status == FetchStatus::failed ? failure_detail(fetched) : "");
    } else if (!page_article(fetched.bytes, fetched.charset, fetched.url, first)) {
        reply = refusal(kRefusedNoArticle);
    } else {
        std::string content = first.body.html, page_urls = fetched.url;
        // Both the requested and the final (possibly redirected) address are marked seen, so a
        // next link back to either ends the loop.
        std::set<std::string> seen = {request.urlname, fetched.url};
        int pages = 1;
        // Later pages are joined while they hold more of the article; a page
        // that fails ends the article there rather than refusing it.
        auto deadline = started + std::chrono::seconds(limits.article_seconds);
        for (std::string next = first.next_page; !next.empty() && pages < kMaxArticlePages &&
                                                 std::chrono::steady_clock::now() < deadline;) {
            if (!seen.insert(next).second)
                break;
            PageArticle later;
            // fetched is reused, so after this call fetched.url holds the later page's final
            // address for page_urls.
            if (fetch_page(next, limits, &session, fetched) != FetchStatus::ok ||
                !page_article(fetched.bytes, fetched.charset, fetched.url, later))
                break;
            content += kPageTag + later.body.html;
            page_urls += ";" + fetched.url;
            ++pages;
            next = later.next_page;
        }
        reply = reply_of(first, content, pages, page_urls);
    }
    lum_session_term(&session);
    if (reply.retcode == 1) {
        // An empty extracted title falls back to the caller's urltitle; urlname and hkey are then
        // put ahead of all fields.
        if (reply.fields[0].second.empty())
            reply.fields[0].second = request.urltitle;
        reply.fields.insert(reply.fields.begin(),
                            {{"urlname", request.urlname}, {"hkey", request.hkey}});
    }
    return reply;
}
