// Request parsing: a full request, the validity rules, target ids and states,
// account pairs, keyword limits, type tests, duplicate and any-case member
// names, and bounded parsing of untrusted text.
#include "request_parse.h"

#include "content_prepare.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Initialises the task on construction and terminates it on destruction. Copying is deleted so the
// terminate step runs once.
struct Task {
    ReprintTask t;
    Task() { reprint_task_init(&t); }
    ~Task() { reprint_task_term(&t); }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    int32_t parse(const std::string &json)
    {
        // Passes the explicit byte count, so the text needs no terminator.
        return parse_request_text(&t, json.data(), static_cast<int32_t>(json.size()));
    }
};

std::string str(const nox_string &s)
{
    // A null text maps to the empty string.
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

// Returns a fill target's selectors in list order, with null entries as "".
std::vector<std::string> css_of(const FillTarget *target)
{
    std::vector<std::string> out;
    nox_list_pos pos = nox_list_get_head_position(&target->css);
    while (pos) {
        const char *text = nox_list_get_next(&target->css, &pos);
        out.push_back(text ? text : "");
    }
    return out;
}

struct TargetView {
    int32_t id;
    int32_t state;
    std::string url, title, hkey;
};

std::vector<TargetView> targets_of(const ReprintTask &task)
{
    std::vector<TargetView> out;
    for (ReprintTarget *t : RecordRange<ReprintTarget>(&task.targets))
        out.push_back({t->id, t->state, str(t->article.urlname), str(t->article.urltitle),
                       str(t->article.hkey)});
    return out;
}

// Returns the class-data pairs in order and checks that each parsed pair carries a len of 0.
std::vector<std::pair<std::string, std::string>> class_data_of(const ReprintTask &task)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (NameValue *pair : RecordRange<NameValue>(&task.cms.class_data)) {
        out.emplace_back(str(pair->name), str(pair->value));
        EXPECT_EQ(pair->len, 0);
    }
    return out;
}

// The "name" and "password" class-data pairs are expected to fill the account fields, and the
// second target has no url.
const char kFullRequest[] = R"({
  "type": "REPRINT",
  "data": {
    "core": {"home": "http://127.0.0.1:8080", "tid": "T-1", "api": {"rtt_url": "/api/rtt"}},
    "target": [
      {"url": "http://a/1", "title": "First", "hkey": "h1"},
      {"title": "No address", "hkey": "h2"},
      {"url": "http://a/3", "title": "Third"}
    ],
    "cms": {
      "class": "1",
      "classData": [
        {"key": "name", "value": "editor"},
        {"key": "channel", "value": "news"},
        {"key": "password", "value": "secret"},
        {"key": "site", "value": "7"}
      ],
      "content": {"keywords": 3, "keywordSplitter": ",", "timeFormat": "%Y-%m-%d",
                  "pageSeparator": "<hr>"},
      "editUrl": "http://cms/edit",
      "fillin": {
        "template": [
          {"field": "urltitle", "target": [{"type": "innerText", "css": ["#title"]}]},
          {"field": "content", "target": [{"type": "innerHTML", "css": ["iframe#edit", "body"]},
                                          {"css": ["#backup"]}]},
          {"target": []}
        ],
        "code": {"before": "a();", "after": "b();"}
      }
    }
  }
})";

TEST(ParseRequest, FullRequestFillsEveryField)
{
    Task task;
    ASSERT_EQ(task.parse(kFullRequest), 1);
    const ReprintTask &t = task.t;
    EXPECT_EQ(str(t.type), "REPRINT");
    EXPECT_EQ(str(t.endpoint.home), "http://127.0.0.1:8080");
    EXPECT_EQ(str(t.endpoint.tid), "T-1");
    EXPECT_EQ(str(t.endpoint.rtt_url), "/api/rtt");

    std::vector<TargetView> targets = targets_of(t);
    ASSERT_EQ(targets.size(), 3u);
    // Ids start at 1 in array order. The target without a url gets kTargetNoAddress instead of
    // kTargetToFetch.
    EXPECT_EQ(targets[0].id, 1);
    EXPECT_EQ(targets[0].state, kTargetToFetch);
    EXPECT_EQ(targets[0].url, "http://a/1");
    EXPECT_EQ(targets[0].title, "First");
    EXPECT_EQ(targets[0].hkey, "h1");
    EXPECT_EQ(targets[1].id, 2);
    EXPECT_EQ(targets[1].state, kTargetNoAddress);
    EXPECT_EQ(targets[1].url, "");
    EXPECT_EQ(targets[1].title, "No address");
    EXPECT_EQ(targets[2].id, 3);
    EXPECT_EQ(targets[2].state, kTargetToFetch);
    EXPECT_EQ(targets[2].hkey, "");

    EXPECT_EQ(str(t.cms.cms_class), "1");
    EXPECT_EQ(str(t.cms.account_name), "editor");
    EXPECT_EQ(str(t.cms.account_password), "secret");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The two account pairs are taken out of class data; the others stay in request order.
    EXPECT_EQ(class_data_of(t), (Pairs{{"channel", "news"}, {"site", "7"}}));
    EXPECT_EQ(t.options.keyword_limit, 3);
    EXPECT_EQ(str(t.options.keyword_splitter), ",");
    EXPECT_EQ(str(t.options.time_format), "%Y-%m-%d");
    EXPECT_EQ(str(t.options.page_separator), "<hr>");
    EXPECT_EQ(str(t.cms.edit_url), "http://cms/edit");
    EXPECT_EQ(str(t.cms.script_before), "a();");
    EXPECT_EQ(str(t.cms.script_after), "b();");

    std::vector<FillTemplate *> fills;
    for (FillTemplate *fill : RecordRange<FillTemplate>(&t.cms.fill_templates))
        fills.push_back(fill);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(str(fills[0]->field), "urltitle");
    ASSERT_EQ(fills[0]->targets.count, 1);
    FillTarget *title = reinterpret_cast<FillTarget *>(nox_lists_get_head(&fills[0]->targets));
    EXPECT_EQ(str(title->type), "innerText");
    EXPECT_EQ(css_of(title), std::vector<std::string>{"#title"});
    EXPECT_EQ(str(fills[1]->field), "content");
    ASSERT_EQ(fills[1]->targets.count, 2);
    FillTarget *body = reinterpret_cast<FillTarget *>(nox_lists_get_head(&fills[1]->targets));
    FillTarget *backup = reinterpret_cast<FillTarget *>(nox_lists_get_tail(&fills[1]->targets));
    EXPECT_EQ(str(body->type), "innerHTML");
    EXPECT_EQ(css_of(body), (std::vector<std::string>{"iframe#edit", "body"}));
    EXPECT_EQ(str(backup->type), "");
    EXPECT_EQ(css_of(backup), std::vector<std::string>{"#backup"});
    // A template without a field is still kept.
    EXPECT_EQ(str(fills[2]->field), "");
    EXPECT_EQ(fills[2]->targets.count, 0);
}

// Edits of the full request and whether the result is still valid.
struct ValidityCase {
    // An edit applied to the parsed full request, and the validity parse_request must report for
    // the result.
    const char *label;
    std::function<void(cJSON *root)> edit;
    int32_t valid;
};

// Follows the names from the root through nested objects, using cJSON's lookup, which matches
// names in any case.
cJSON *at(cJSON *root, std::initializer_list<const char *> path)
{
    cJSON *node = root;
    for (const char *name : path)
        node = cJSON_GetObjectItem(node, name);
    return node;
}

void remove(cJSON *root, std::initializer_list<const char *> path, const char *name)
{
    cJSON_DeleteItemFromObject(at(root, path), name);
}

void replace(cJSON *root, std::initializer_list<const char *> path, const char *name, cJSON *item)
{
    // Replaces the first member with that name by the new item, which the document then holds.
    cJSON_ReplaceItemInObject(at(root, path), name, item);
}

void PrintTo(const ValidityCase &c, std::ostream *os)
{
    *os << c.label;
}

class Validity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(Validity, DecidesOnTheCompleteRequest)
{
    const ValidityCase &c = GetParam();
    cJSON *root = cJSON_Parse(kFullRequest);
    ASSERT_NE(root, nullptr);
    c.edit(root);
    Task task;
    // The edited document is handed to parse_request, which the null-argument test shows releases
    // it.
    EXPECT_EQ(parse_request(&task.t, root), c.valid) << c.label;
}

// The type must equal REPRINT in any case, while a string-typed number is invalid and a value of
// another kind is skipped. Core needs string tid, home and rtt_url, with an empty tid refused. At
// least one target object is required, but it need not have a url. editUrl must be a string;
// fillin may be absent.
const ValidityCase kValidityCases[] = {
    {"unchanged", [](cJSON *) {}, 1},
    {"no type keeps the preset", [](cJSON *r) { remove(r, {}, "type"); }, 1},
    {"lower-case type", [](cJSON *r) { replace(r, {}, "type", cJSON_CreateString("reprint")); }, 1},
    {"type 1 is the text 1", [](cJSON *r) { replace(r, {}, "type", cJSON_CreateNumber(1)); }, 0},
    {"other type", [](cJSON *r) { replace(r, {}, "type", cJSON_CreateString("REPRINTS")); }, 0},
    {"type of a wrong kind is skipped",
     [](cJSON *r) { replace(r, {}, "type", cJSON_CreateTrue()); }, 1},
    {"no data", [](cJSON *r) { remove(r, {}, "data"); }, 0},
    {"data not an object", [](cJSON *r) { replace(r, {}, "data", cJSON_CreateArray()); }, 0},
    {"no tid",
     [](cJSON *r) {
         remove(r, {"data", "core"}, "tid");
     },
     0},
    {"empty tid",
     [](cJSON *r) {
         replace(r, {"data", "core"}, "tid", cJSON_CreateString(""));
     },
     0},
    {"tid a number",
     [](cJSON *r) {
         replace(r, {"data", "core"}, "tid", cJSON_CreateNumber(7));
     },
     0},
    {"no home",
     [](cJSON *r) {
         remove(r, {"data", "core"}, "home");
     },
     0},
    {"no rtt_url",
     [](cJSON *r) {
         remove(r, {"data", "core", "api"}, "rtt_url");
     },
     0},
    {"api not an object",
     [](cJSON *r) {
         replace(r, {"data", "core"}, "api", cJSON_CreateString("/api/rtt"));
     },
     0},
    {"no core", [](cJSON *r) { remove(r, {"data"}, "core"); }, 0},
    {"no targets", [](cJSON *r) { replace(r, {"data"}, "target", cJSON_CreateArray()); }, 0},
    {"targets not objects",
     [](cJSON *r) {
         cJSON *list = cJSON_CreateArray();
         cJSON_AddItemToArray(list, cJSON_CreateString("http://a/1"));
         cJSON_AddItemToArray(list, cJSON_CreateArray());
         replace(r, {"data"}, "target", list);
     },
     0},
    {"only a target without url",
     [](cJSON *r) {
         cJSON *list = cJSON_CreateArray();
         cJSON_AddItemToArray(list, cJSON_CreateObject());
         replace(r, {"data"}, "target", list);
     },
     1},
    {"no editUrl",
     [](cJSON *r) {
         remove(r, {"data", "cms"}, "editUrl");
     },
     0},
    {"editUrl an array",
     [](cJSON *r) {
         replace(r, {"data", "cms"}, "editUrl", cJSON_CreateArray());
     },
     0},
    {"no cms", [](cJSON *r) { remove(r, {"data"}, "cms"); }, 0},
    {"no fillin",
     [](cJSON *r) {
         remove(r, {"data", "cms"}, "fillin");
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Validity, ::testing::ValuesIn(kValidityCases));

TEST(ParseRequest, TargetIdsCountObjectElementsOnly)
{
    Task task;
    // Of eight elements only four are objects, and they get ids 1 to 4. The url 7 has the wrong
    // type and is skipped, so the any-case "URL" supplies "u3"; an empty url counts as no address.
    // The result is 0 because core is missing.
    ASSERT_EQ(task.parse(R"({"data":{"target":[5, {"url":"u1"}, "x", [], {"title":"t"},
                            null, {"URL":"u3","url":7}, {"url":""}]}})"),
              0);
    std::vector<TargetView> targets = targets_of(task.t);
    ASSERT_EQ(targets.size(), 4u);
    const int32_t states[] = {kTargetToFetch, kTargetNoAddress, kTargetToFetch, kTargetNoAddress};
    for (size_t i = 0; i < targets.size(); i++) {
        EXPECT_EQ(targets[i].id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(targets[i].state, states[i]) << "target " << i + 1;
    }
    EXPECT_EQ(targets[2].url, "u3");
}

TEST(ParseRequest, TargetsPastTheLimitAreCountedNotTaken)
{
    std::string request = R"({"type":"REPRINT","data":{"core":{"home":"h","tid":"t",
        "api":{"rtt_url":"/r"}},"cms":{"editUrl":"e"},"target":[)";
    // Writes kRequestTargetLimit + 5 targets, the first without a leading comma.
    for (int i = 0; i < kRequestTargetLimit + 5; i++)
        request += std::string(i ? "," : "") + R"({"url":"u"})";
    request += "]}}";
    Task task;
    ASSERT_EQ(task.parse(request), 1);
    // The first kRequestTargetLimit targets are kept and the five beyond are only counted, and the
    // request stays valid.
    EXPECT_EQ(task.t.targets.count, kRequestTargetLimit);
    EXPECT_EQ(task.t.targets_refused, 5);
}

TEST(ParseRequest, OverlongSplitterAndSeparatorAreIgnored)
{
    // A text of exactly kContentOptionTextLimit bytes is accepted; one byte more is ignored,
    // leaving the field empty.
    const std::string fits(kContentOptionTextLimit, 's');
    const std::string too_long(kContentOptionTextLimit + 1, 'l');
    Task task;
    task.parse(R"({"data":{"cms":{"content":{"keywordSplitter":")" + fits +
               R"(","pageSeparator":")" + too_long + R"("}}}})");
    EXPECT_EQ(str(task.t.options.keyword_splitter), fits);
    EXPECT_EQ(str(task.t.options.page_separator), "");
}

TEST(ParseRequest, ClassDataFillsAccountInAnyCaseAndKeepsTheRest)
{
    Task task;
    task.parse(R"({"data":{"cms":{"classData":[
        {"key":"Name","value":"first"},
        {"key":"PASSWORD","value":"pw"},
        {"key":"NAME","value":"second"},
        {"key":"name","value":5},
        {"key":"user"},
        {"value":"orphan"},
        ["key","value"],
        "name",
        {"KEY":"Mode","VALUE":"a","value":"b"},
        {"key":"","value":""}
    ]}}})");
    // Keys match in any case and the last string value wins, so "second" replaces "first". The
    // number 5 is skipped.
    EXPECT_EQ(str(task.t.cms.account_name), "second");
    EXPECT_EQ(str(task.t.cms.account_password), "pw");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Pairs lacking a key or a value, and non-object elements, are dropped. The last "value"
    // member wins over "VALUE", and an empty key and value are kept.
    EXPECT_EQ(class_data_of(task.t), (Pairs{{"Mode", "b"}, {"", ""}}));
}

struct KeywordCase {
    const char *content; // the "content" member's JSON
    int expected;
};

void PrintTo(const KeywordCase &c, std::ostream *os)
{
    *os << c.content;
}

class KeywordLimit : public ::testing::TestWithParam<KeywordCase> {};

// The value is clamped to 32 bits and then its low byte taken. So 261 = 256 + 5 gives 5 and -1
// gives 255. 1e300 clamps to 2147483647, whose low byte is 255, while -1e300 clamps to INT32_MIN,
// whose low byte is 0. Strings are read from their leading digits after spaces, and 3.9 truncates
// to 3.
TEST_P(KeywordLimit, TakesTheLowByte)
{
    Task task;
    task.parse(std::string(R"({"data":{"cms":{"content":)") + GetParam().content + "}}}");
    EXPECT_EQ(task.t.options.keyword_limit, GetParam().expected) << GetParam().content;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordLimit,
    ::testing::Values(KeywordCase{R"({"keywords":261})", 5},
                      KeywordCase{R"({"keywords":"261"})", 5}, KeywordCase{R"({"keywords":8})", 8},
                      KeywordCase{R"({"keywords":3.9})", 3}, KeywordCase{R"({"keywords":-1})", 255},
                      KeywordCase{R"({"keywords":" 12abc"})", 12},
                      KeywordCase{R"({"keywords":"abc"})", 0}, KeywordCase{R"({"keywords":""})", 0},
                      // Out-of-range values are clamped to 32 bits first.
                      KeywordCase{R"({"keywords":1e300})", 255},
                      KeywordCase{R"({"keywords":-1e300})", 0},
                      KeywordCase{R"({"keywords":"99999999999"})", 255},
                      // Wrong types and a missing member keep the preset 5.
                      KeywordCase{R"({"keywords":true})", 5}, KeywordCase{R"({"keywords":[7]})", 5},
                      KeywordCase{R"({})", 5}, KeywordCase{R"([{"keywords":7}])", 5},
                      KeywordCase{R"("keywords")", 5},
                      // The last member of a usable type counts.
                      KeywordCase{R"({"keywords":2,"KEYWORDS":"4","Keywords":null})", 4}));

TEST(ParseRequest, TypeNumberBecomesItsIntegerText)
{
    const std::pair<const char *, const char *> cases[] = {
        {"1", "1"}, {"-2", "-2"}, {"3.7", "3"}, {"1e300", "2147483647"}, {"-1e300", "-2147483648"}};
    for (const auto &c : cases) {
        Task task;
        task.parse(std::string(R"({"type":)") + c.first + "}");
        EXPECT_EQ(str(task.t.type), c.second) << c.first;
    }
}

TEST(ParseRequest, ClassTakesOnlyAStringValue)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"("class":"1")", "1"},
        {R"("class":1)", ""},
        {R"("class":"1","class":null)", ""},
        {R"("class":{},"CLASS":"2")", "2"},
        {R"("classData":[])", ""},
    };
    for (const auto &c : cases) {
        Task task;
        // The last any-case "class" member decides even when it is not a string, which empties the
        // field. "classData" does not count as "class".
        task.parse(std::string(R"({"data":{"cms":{)") + c.first + "}}}");
        EXPECT_EQ(str(task.t.cms.cms_class), c.second) << c.first;
    }
}

TEST(ParseRequest, WrongTypesAreSkippedAndLaterDuplicatesOverwrite)
{
    Task task;
    // A value of the wrong type is skipped and keeps the earlier one, while a later usable one, in
    // any case, overwrites it. So "home" stays "h1", "TID" gives "t2" and "before" gives "y". A
    // number for timeFormat and a null for after leave those fields empty.
    task.parse(R"({"data":{
        "core":{"home":"h1","home":5,"tid":"t1","TID":"t2","api":{"rtt_url":"/a"},"api":"x"},
        "cms":{"editUrl":"e1","editurl":{"x":1},
               "content":{"keywordSplitter":";","keywordSplitter":[","],"timeFormat":1},
               "fillin":{"template":[
                   7,
                   {"field":3,"target":{"css":["#a"]}},
                   {"field":"f","target":[1,{"type":2,"css":["a",1,null,"","b",["c"]]}]}],
                 "code":{"before":"x","before":"y","after":null}}}}})");
    const ReprintTask &t = task.t;
    EXPECT_EQ(str(t.endpoint.home), "h1");
    EXPECT_EQ(str(t.endpoint.tid), "t2");
    EXPECT_EQ(str(t.endpoint.rtt_url), "/a");
    EXPECT_EQ(str(t.cms.edit_url), "e1");
    EXPECT_EQ(str(t.options.keyword_splitter), ";");
    EXPECT_EQ(str(t.options.time_format), "");
    EXPECT_EQ(str(t.cms.script_before), "y");
    EXPECT_EQ(str(t.cms.script_after), "");

    // Non-object templates and targets are skipped; a field or target list of
    // the wrong type leaves the template empty.
    ASSERT_EQ(t.cms.fill_templates.count, 2);
    auto *first = reinterpret_cast<FillTemplate *>(nox_lists_get_head(&t.cms.fill_templates));
    auto *second = reinterpret_cast<FillTemplate *>(nox_lists_get_tail(&t.cms.fill_templates));
    EXPECT_EQ(str(first->field), "");
    EXPECT_EQ(first->targets.count, 0);
    EXPECT_EQ(str(second->field), "f");
    ASSERT_EQ(second->targets.count, 1);
    auto *target = reinterpret_cast<FillTarget *>(nox_lists_get_head(&second->targets));
    EXPECT_EQ(str(target->type), "");
    // Only strings become selectors, empty ones included, in order.
    EXPECT_EQ(css_of(target), (std::vector<std::string>{"a", "", "b"}));
}

TEST(ParseRequest, DuplicateObjectsTakeTheLastWhole)
{
    Task task;
    // A later duplicate object replaces the earlier one whole rather than merging into it, so tid
    // is lost. The non-object "core":7 is skipped, and the second target array replaces the first.
    task.parse(R"({"data":{"core":{"home":"h1","tid":"t1"},"core":{"home":"h2"},"core":7,
                            "target":[{"url":"a"}],"target":[{"url":"b"},{"url":"c"}]}})");
    EXPECT_EQ(str(task.t.endpoint.home), "h2");
    EXPECT_EQ(str(task.t.endpoint.tid), "");
    std::vector<TargetView> targets = targets_of(task.t);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].url, "b");
    EXPECT_EQ(targets[1].url, "c");
}

TEST(ParseRequest, MemberNamesMatchInAnyCase)
{
    Task task;
    ASSERT_EQ(task.parse(R"({"TYPE":"Reprint","Data":{
        "CORE":{"Home":"h","TID":"t","API":{"RTT_URL":"/r"}},
        "TARGET":[{"URL":"u","Title":"ti","HKEY":"k"}],
        "CMS":{"CLASS":"1","CLASSDATA":[{"KEY":"name","VALUE":"n"}],
               "CONTENT":{"KEYWORDS":6,"KEYWORDSPLITTER":"|","TIMEFORMAT":"tf","PAGESEPARATOR":"ps"},
               "EDITURL":"e",
               "FILLIN":{"TEMPLATE":[{"FIELD":"content","TARGET":[{"TYPE":"innerHTML","CSS":["#c"]}]}],
                         "CODE":{"BEFORE":"b","AFTER":"a"}}}}})"),
              1);
    const ReprintTask &t = task.t;
    // The type keeps its original case.
    EXPECT_EQ(str(t.type), "Reprint");
    EXPECT_EQ(str(t.endpoint.rtt_url), "/r");
    std::vector<TargetView> targets = targets_of(t);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].title, "ti");
    EXPECT_EQ(targets[0].hkey, "k");
    EXPECT_EQ(str(t.cms.cms_class), "1");
    EXPECT_EQ(str(t.cms.account_name), "n");
    EXPECT_EQ(t.options.keyword_limit, 6);
    EXPECT_EQ(str(t.options.keyword_splitter), "|");
    EXPECT_EQ(str(t.options.time_format), "tf");
    EXPECT_EQ(str(t.options.page_separator), "ps");
    EXPECT_EQ(str(t.cms.script_before), "b");
    EXPECT_EQ(str(t.cms.script_after), "a");
    ASSERT_EQ(t.cms.fill_templates.count, 1);
    auto *fill = reinterpret_cast<FillTemplate *>(nox_lists_get_head(&t.cms.fill_templates));
    EXPECT_EQ(str(fill->field), "content");
    ASSERT_EQ(fill->targets.count, 1);
    auto *target = reinterpret_cast<FillTarget *>(nox_lists_get_head(&fill->targets));
    EXPECT_EQ(str(target->type), "innerHTML");
    EXPECT_EQ(css_of(target), std::vector<std::string>{"#c"});
}

TEST(ParseRequest, NullArgumentsAreInvalidAndTheDocumentIsReleased)
{
    Task task;
    EXPECT_EQ(parse_request(&task.t, nullptr), 0);
    // The leak checker sees it if this document is not released.
    EXPECT_EQ(parse_request(nullptr, cJSON_Parse(kFullRequest)), 0);
    EXPECT_EQ(parse_request_text(nullptr, "{}", 2), 0);
    EXPECT_EQ(parse_request_text(&task.t, nullptr, 5), 0);
    EXPECT_EQ(parse_request_text(&task.t, "{}", 0), 0);
    EXPECT_EQ(parse_request_text(&task.t, "{}", -1), 0);
    // None of the refused calls added targets to the task.
    EXPECT_EQ(task.t.targets.count, 0);
}

TEST(ParseRequestText, ReadsOnlyTheGivenBytes)
{
    const std::string full = kFullRequest;
    // Exactly the request's bytes on the heap, with no terminator after them.
    std::vector<char> exact(full.begin(), full.end());
    Task whole;
    EXPECT_EQ(parse_request_text(&whole.t, exact.data(), static_cast<int32_t>(exact.size())), 1);

    // Bytes beyond the length are not part of the request.
    const std::string padded = full + "garbage";
    Task prefix;
    EXPECT_EQ(parse_request_text(&prefix.t, padded.data(), static_cast<int32_t>(full.size())), 1);

    // Every cut of the request is unparsable and read within its length.
    for (size_t cut = 1; cut < full.size(); cut += 7) {
        std::vector<char> piece(full.begin(), full.begin() + static_cast<long>(cut));
        Task task;
        EXPECT_EQ(parse_request_text(&task.t, piece.data(), static_cast<int32_t>(cut)), 0) << cut;
    }
}

TEST(ParseRequestText, RejectsTextThatIsNotJson)
{
    // Plain text, a top-level string or array, and JSON cut short by an embedded zero byte are all
    // refused.
    const std::string cases[] = {"not json",
                                 "{",
                                 "\"REPRINT\"",
                                 "[]",
                                 std::string("{\0}", 3),
                                 std::string("{\"type\":\"REPRINT\",\"data\":{\0", 27)};
    for (const std::string &text : cases) {
        Task task;
        EXPECT_EQ(task.parse(text), 0) << text;
    }
    Task nested;
    // 100,000 nested arrays must be refused with 0.
    EXPECT_EQ(nested.parse(std::string(100000, '[') + std::string(100000, ']')), 0);
}

} // namespace
