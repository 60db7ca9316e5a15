// The saved pages of tests/articles/pages, read whole, and their GBK form.
#ifndef CORVANA_TESTS_ARTICLES_PAGE_FILES_H
#define CORVANA_TESTS_ARTICLES_PAGE_FILES_H

#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string page_file(const std::string &name)
{
    std::ifstream in(std::string(CORVANA_ARTICLE_PAGES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// UTF-8 text in GBK, as Chinese sites still serve it.
inline std::string to_gbk(const std::string &utf8)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    std::string out(utf8.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(utf8.data()), *to = &out[0];
    size_t in_left = utf8.size(), to_left = out.size();
    iconv(converter, &in, &in_left, &to, &to_left);
    iconv_close(converter);
    out.resize(out.size() - to_left);
    return out;
}

inline std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

#endif
