// Fuzzes template expansion and direct-post body building. Fields (split at
// 0x1F): template, post type, charset, article title, article content, then
// name/value pairs used as post parameters and as CMS classData.
#include <cstdint>
#include <vector>

#include "assist_records.h"
#include "fuzz_fields.h"
#include "post_body.h"

namespace {

constexpr size_t kFieldCount = 13;

void add_pair(nox_lists *list, const std::string &name, const std::string &value)
{
    NameValue *pair = record_list_append(list, name_value_init);
    if (!pair)
        return;
    set_text(&pair->name, name);
    set_text(&pair->value, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    std::vector<std::string> fields = split_fields(data, size, kFieldCount);

    ArticleRecord article;
    article_record_init(&article);
    set_text(&article.urltitle, fields[3]);
    set_text(&article.content, fields[4]);
    set_text(&article.authors, "\xe4\xbd\x9c\xe8\x80\x85"); // a UTF-8 name
    CmsSettings cms;
    cms_settings_init(&cms);
    set_text(&cms.account_name, "editor");
    set_text(&cms.account_password, "secret");
    PostConfig config;
    post_config_init(&config);
    set_text(&config.posttype, fields[1]);
    set_text(&config.charset, fields[2]);
    for (size_t i = 5; i + 1 < kFieldCount; i += 2) {
        if (fields[i].empty())
            continue;
        add_pair(&config.postparams, fields[i], fields[i + 1]);
        add_pair(&cms.class_data, fields[i], fields[i + 1]);
    }

    nox_string out;
    nox_string_init(&out);
    // An exact-size copy, so a read past the length is caught.
    std::vector<char> text(fields[0].begin(), fields[0].end());
    expand_template(&article, &cms, config.charset.text, text.data(), int32_t(text.size()), &out);
    build_post_body(&config, &cms, &article, &out);
    set_text(&config.postmodule_text, fields[0]);
    build_post_body(&config, &cms, &article, &out);
    nox_string_term(&out);

    post_config_term(&config);
    cms_settings_term(&cms);
    article_record_term(&article);
    return 0;
}
