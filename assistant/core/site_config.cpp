// Reading the site configuration file and the files it names.
#include "site_config.h"

#include "nox_char.h"
#include "nox_dir.h"
#include "regular_file.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>

namespace {

// Largest configuration or template file read.
constexpr size_t kConfFileLimit = 16 * 1024 * 1024;

// Reads path whole into out; a file that is there but cannot be taken is
// named in problems.
bool read_conf_path(const char *path, nox_string *out, std::string *problems)
{
    RegularFileResult result = read_regular_file(path, kConfFileLimit, out);
    if (problems && result != RegularFileResult::kDone && result != RegularFileResult::kMissing)
        *problems += std::string(path) + ": " + regular_file_problem(result) + ", not read\n";
    return result == RegularFileResult::kDone;
}

// A value "$FILE$(name)" stands for the whole content of conf_dir/name.
constexpr char kFileMarker[] = "$FILE$(";
constexpr size_t kFileMarkerLength = sizeof kFileMarker - 1;

struct TextElement {
    const char *name;
    nox_string PostConfig::*field;
};

const TextElement kTextElements[] = {
    {"useragent", &PostConfig::useragent},     {"posturl", &PostConfig::posturl},
    {"postrefer", &PostConfig::postrefer},     {"charset", &PostConfig::charset},
    {"posttype", &PostConfig::posttype},       {"postmodule", &PostConfig::postmodule},
    {"postsuccess", &PostConfig::postsuccess},
};

bool name_is(const char *name, const char *expected)
{
    return nox_char_icompare(name, expected, -1) == 0;
}

// First attribute of the name in any case; an empty handle when none.
pugi::xml_attribute attribute(pugi::xml_node node, const char *name)
{
    for (pugi::xml_attribute a : node.attributes())
        if (name_is(a.name(), name))
            return a;
    return pugi::xml_attribute();
}

// Leading decimal number of the text, 0 when there is none.
int32_t text_number(const char *text)
{
    return nox_char_get_number(text, 0);
}

// Reads conf_dir/name (length bytes of name) whole into out; out is empty
// when the file cannot be read. The name is used as it stands: the
// configuration folder is local data of the program.
void read_conf_file(const char *conf_dir, const char *name, int32_t length, nox_string *out,
                    std::string *problems)
{
    nox_string_copy(out, "", 0);
    // An empty name would make the path the folder itself.
    if (length <= 0)
        return;
    nox_string file_name;
    nox_string_init(&file_name);
    nox_string path;
    nox_string_init(&path);
    if (nox_string_copy(&file_name, name, length) == length) {
        nox_dir_merge(&path, conf_dir, file_name.text);
        read_conf_path(path.text, out, problems);
    }
    nox_string_term(&path);
    nox_string_term(&file_name);
}

// The postparam value: the text itself or, for "$FILE$(name)", the file.
void read_param_value(const char *conf_dir, const char *value, nox_string *out,
                      std::string *problems)
{
    size_t length = strlen(value);
    if (length > kFileMarkerLength && value[length - 1] == ')' &&
        strncmp(value, kFileMarker, kFileMarkerLength) == 0) {
        read_conf_file(conf_dir, value + kFileMarkerLength,
                       static_cast<int32_t>(length - kFileMarkerLength - 1), out, problems);
        return;
    }
    nox_string_copy(out, value, static_cast<int32_t>(length));
}

void read_postparam(PostConfig *config, const char *conf_dir, pugi::xml_node element,
                    std::string *problems)
{
    pugi::xml_attribute name = attribute(element, "name");
    if (!name)
        return;
    NameValue *pair = record_list_append(&config->postparams, name_value_init);
    if (!pair)
        return;
    nox_string_copy(&pair->name, name.value(), -1);
    read_param_value(conf_dir, attribute(element, "value").value(), &pair->value, problems);
    pugi::xml_attribute len = attribute(element, "len");
    pair->len = len ? text_number(len.value()) : 0;
}

// A number outside the 16-bit range is clamped to it.
int16_t to_int16(int32_t value)
{
    if (value > INT16_MAX)
        return INT16_MAX;
    if (value < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(value);
}

void read_element(PostConfig *config, const char *conf_dir, pugi::xml_node element,
                  std::string *problems)
{
    const char *name = element.name();
    if (name_is(name, "postparam")) {
        read_postparam(config, conf_dir, element, problems);
        return;
    }
    if (name_is(name, "postsoap")) {
        config->postsoap = to_int16(text_number(element.text().get()));
        return;
    }
    for (const TextElement &known : kTextElements) {
        if (name_is(name, known.name)) {
            nox_string_copy(&(config->*known.field), element.text().get(), -1);
            return;
        }
    }
}

pugi::xml_node root_element(const pugi::xml_document &document)
{
    for (pugi::xml_node node : document.children())
        if (node.type() == pugi::node_element && name_is(node.name(), "root"))
            return node;
    return pugi::xml_node();
}

} // namespace

int32_t load_site_config(PostConfig *config, const char *conf_dir, std::string *problems)
{
    if (!config || !conf_dir)
        return pugi::status_file_not_found;
    nox_string path;
    nox_string_init(&path);
    nox_dir_merge(&path, conf_dir, kSiteConfigFileName);
    nox_string text;
    nox_string_init(&text);
    bool read = read_conf_path(path.text, &text, problems);
    nox_string_term(&path);
    if (!read) {
        nox_string_term(&text);
        return pugi::status_file_not_found;
    }

    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_string(text.text ? text.text : "");
    nox_string_term(&text);
    if (!result)
        return result.status;

    pugi::xml_node root = root_element(document);
    for (pugi::xml_node element : root.children())
        if (element.type() == pugi::node_element)
            read_element(config, conf_dir, element, problems);

    if (!nox_string_is_empty(&config->postmodule))
        read_conf_file(conf_dir, config->postmodule.text, config->postmodule.length,
                       &config->postmodule_text, problems);
    return result.status;
}
