// Allocation-failure sweeps over texts, streams, pools and lists: each
// operation runs with the heap failing after 0, 1, 2, ... allocations and
// must leave its documented state, stay usable and release everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "nox_list.h"
#include "nox_lists.h"
#include "nox_listx.h"
#include "nox_memory.h"
#include "nox_pool.h"
#include "nox_stream.h"
#include "nox_string.h"
#include "nox_vstring.h"

namespace {

using alloc_sweep::kAnyBlock;
using alloc_sweep::ModelCase;
using alloc_sweep::RunModelSweep;
using alloc_sweep::Sweep;

// Narrows a std::string size to the library's int32 length type. The texts built here stay a few
// thousand bytes long, so the cast keeps their value.
int32_t Size(const std::string &text)
{
    return static_cast<int32_t>(text.size());
}

// A null text or a non-positive length reads as "", so a record whose first allocation was refused
// compares as empty.
std::string Text(const nox_string &s)
{
    return s.text && s.length > 0 ? std::string(s.text, static_cast<size_t>(s.length))
                                  : std::string();
}

// A text whose every prefix differs from its other prefixes' continuations.
std::string Pattern(size_t n)
{
    std::string text(n, ' ');
    // Letters cycle a..z, so Pattern(30) is the alphabet followed by "abcd". Pattern(n) is always
    // the first n characters of Pattern(m) for any m > n, which is why a clipped result can be
    // checked with full.substr.
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// A count of zero or less gives the empty text.
std::string Repeat(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The stream functions take the same three-field record as the string ones.
nox_stream *AsStream(nox_string *s)
{
    return reinterpret_cast<nox_stream *>(s);
}

// A read-only view of bytes as a source record (address and length).
nox_vstring View(const std::string &bytes)
{
    // The record holds a non-const pointer, so the constness is cast away. The cases only read
    // through the view, and it stays valid only while bytes lives unchanged.
    return {const_cast<char *>(bytes.data()), Size(bytes)};
}

// ---------------------------------------------------------------- texts

enum class OnFailure {
    kClip, // the old buffer keeps as much of the result as fits; returns the length
    kKeep, // the text stays as it was and the operation returns 0
};

// Describes one text operation and the outcomes it may have under each allocation limit. rule
// decides whether full or count is the expected return value.
struct TextCase {
    const char *name;
    std::string initial;
    std::function<int32_t(nox_string *)> run;
    std::string full; // the text with memory to spare
    int32_t count;    // kKeep: the result with memory to spare
    OnFailure rule;
    bool terminated; // a string operation, which keeps text[length] at 0
};

// Runs one text case through the sweep. Each round first rebuilds the record from the initial
// text. The check then sorts the outcome into one of three cases: the full result; a clipped
// prefix, which kClip cases allow only when memory ran out; or the untouched initial text, which
// kKeep cases require then. Worked example: a kClip copy of 5000 bytes that is refused while the
// capacity reads 64 must leave exactly full's first 64 bytes, and must return that length.
void SweepText(const TextCase &c)
{
    SCOPED_TRACE(c.name);
    nox_string s;
    int32_t capacity_before = 0;
    int32_t result = 0;
    int64_t needed = Sweep(
        [&] {
            nox_string_init(&s);
            nox_string_copy(&s, c.initial.data(), Size(c.initial));
            // The capacity after preparing is the floor the check holds the record to: a refused
            // growth must never shrink the buffer.
            capacity_before = s.capacity;
        },
        [&] { result = c.run(&s); },
        [&](bool exhausted) {
            std::string got = Text(s);
            EXPECT_GE(s.capacity, capacity_before);
            // The terminator is checked only when a buffer exists, since a record whose allocation
            // was refused may have none.
            if (c.terminated && s.text) {
                EXPECT_EQ(s.text[s.length], 0);
            }
            // kClip operations return the new length, so the full result is full's size; kKeep
            // operations return their own count, such as the number of replacements.
            const int32_t full_result = c.rule == OnFailure::kClip ? Size(c.full) : c.count;
            if (got == c.full) {
                EXPECT_EQ(result, full_result);
            } else if (!exhausted) {
                ADD_FAILURE() << "nothing was refused, yet the text is " << got;
            } else if (c.rule == OnFailure::kClip) {
                // Clipping is legitimate only if the buffer really was too small. The kept prefix
                // is bounded by the capacity, and a negative capacity is treated as 0.
                EXPECT_LT(s.capacity, Size(c.full)) << "clipped although the result fitted";
                size_t kept = std::min(c.full.size(), static_cast<size_t>(std::max(s.capacity, 0)));
                EXPECT_EQ(got, c.full.substr(0, kept));
                EXPECT_EQ(result, s.length);
            } else {
                // kKeep operations are all-or-nothing: a refusal must leave the initial text and
                // return 0.
                EXPECT_EQ(got, c.initial);
                EXPECT_EQ(result, 0);
            }
            // The recovery differs by rule. A kKeep text still equals initial, so running the case
            // again must give the same count. A clipped kClip text is overwritten by copying full,
            // which must now succeed.
            if (got != c.full) { // usable again once memory is back
                if (c.rule == OnFailure::kKeep) {
                    EXPECT_EQ(c.run(&s), c.count);
                } else {
                    nox_string_copy(&s, c.full.data(), Size(c.full));
                }
                EXPECT_EQ(Text(s), c.full);
            }
            // Releases the buffer at the end of each round, so each round starts from a fresh
            // record.
            nox_string_term(&s);
        });
    // A negative value skips this check; otherwise an operation that never allocated would make
    // the sweep test nothing.
    if (needed >= 0) {
        EXPECT_GT(needed, 0) << "the operation never asked the heap";
    }
}

TEST(AllocSweep, StringOperations)
{
    const std::string doubled = Repeat("0123456789", 256);
    std::string numbers = "n=";
    // Builds the expected text the same way the "append numbers" case does. 18000000000000000000
    // fits in uint64_t but not in int64_t, so the lword appends cover the unsigned range beyond
    // the signed one.
    for (int i = -250; i < 250; ++i)
        numbers += std::to_string(i) + "," + std::to_string(18000000000000000000ull + i) + ";";
    const std::string source = Pattern(1000);
    const nox_vstring view = View(source);
    // 200 copies of "a-b-" give 800 characters holding 200 'b's and 200 "a-" pairs, which are the
    // counts both replace cases expect.
    const std::string ab = Repeat("a-b-", 200);

    // The -1 length in the first case is paired with a terminated c_str, and all 100 characters
    // are expected.
    const TextCase cases[] = {
        {"copy into a fresh record", "",
         [](nox_string *s) { return nox_string_copy(s, Pattern(100).c_str(), -1); }, Pattern(100),
         0, OnFailure::kClip, true},
        {"copy over a short text", "abc",
         [](nox_string *s) { return nox_string_copy(s, Pattern(5000).data(), 5000); },
         Pattern(5000), 0, OnFailure::kClip, true},
        {"append past the capacity", "abcdef",
         [](nox_string *s) { return nox_string_append(s, Pattern(40).data(), 40); },
         "abcdef" + Pattern(40), 0, OnFailure::kClip, true},
        {"append its own text again and again", "0123456789",
         [](nox_string *s) {
             // The source of each append is the buffer being grown. Eight doublings of 10
             // characters give 10 * 2^8 = 2560, the length of doubled.
             for (int i = 0; i < 8; ++i)
                 nox_string_append(s, s->text, s->length);
             return s->length;
         },
         doubled, 0, OnFailure::kClip, true},
        {"append characters one by one", "",
         [](nox_string *s) {
             // 3000 single-character appends write the same letters that Pattern(3000) yields,
             // growing the buffer many times along the way.
             for (int i = 0; i < 3000; ++i)
                 nox_string_append_char(s, static_cast<char>('a' + i % 26));
             return s->length;
         },
         Pattern(3000), 0, OnFailure::kClip, true},
        {"append numbers", "n=",
         [](nox_string *s) {
             // Mirrors the loop that builds numbers, so the expected text and the appended one are
             // built in the same order.
             for (int i = -250; i < 250; ++i) {
                 nox_string_append_number(s, i);
                 nox_string_append_char(s, ',');
                 nox_string_append_lword(s, 18000000000000000000ull + i);
                 nox_string_append(s, ";", 1);
             }
             return s->length;
         },
         numbers, 0, OnFailure::kClip, true},
        {"copy a number", "", [](nox_string *s) { return nox_string_copy_number(s, -1234567); },
         "-1234567", 0, OnFailure::kClip, true},
        {"replace by a longer text", ab,
         [](nox_string *s) { return nox_string_replace(s, "b", "BBBB"); }, Repeat("a-BBBB-", 200),
         200, OnFailure::kKeep, true},
        {"replace by nothing", ab,
         [](nox_string *s) { return nox_string_replace(s, "a-", nullptr); }, Repeat("b-", 200), 200,
         OnFailure::kKeep, true},
        {"format placeholders", Repeat("<{}|{}>", 50),
         [](nox_string *s) {
             // The initial text holds 100 placeholders. nullptr ends the arguments, so only the
             // first three are filled and the return value is 3; the rest of "{}" stay, as the
             // expected text shows.
             return nox_string_format(s, "{}", "first text", "second", "third one", nullptr);
         },
         "<first text|second><third one|{}>" + Repeat("<{}|{}>", 48), 3, OnFailure::kKeep, true},
        {"piece of another text", "abc",
         [&](nox_string *s) { return nox_string_mid_string(&view, 10, 300, s); },
         source.substr(10, 300), 0, OnFailure::kClip, true},
        {"right end of another text", "",
         [&](nox_string *s) { return nox_string_right_string(&view, 700, s); }, source.substr(300),
         0, OnFailure::kClip, true},
    };
    // Cases run one after another, and each builds its own record inside SweepText.
    for (const TextCase &c : cases)
        SweepText(c);
}

TEST(AllocSweep, ListJoinedIntoAString)
{
    nox_list list;
    // The item lengths cycle from 0 to 12, so every thirteenth item is empty and separators sit
    // next to each other in the expected text.
    nox_list_init(&list, 1);
    std::string joined;
    for (int i = 0; i < 60; ++i) {
        std::string item = Pattern(static_cast<size_t>(i % 13));
        nox_list_add_tail(&list, item.c_str(), -1);
        joined += (joined.empty() ? "" : ", ") + item;
    }
    // The first item is empty (no separator before it), as the join writes
    // a separator only after something was written.
    SweepText({"list to string", "old",
               [&](nox_string *s) {
                   // The join's return value is ignored; the case reports the record's length,
                   // which is what kClip compares.
                   nox_list_to_string(&list, ", ", s);
                   return s->length;
               },
               joined, 0, OnFailure::kClip, true});
    // The list is the source for every round of the sweep, so it is released only after the sweep
    // ends.
    nox_list_term(&list);
}

TEST(AllocSweep, StreamOperations)
{
    const std::string source = Pattern(3000);
    const nox_vstring view = View(source);
    // Only Pattern(600) and Pattern(700) are expected from the two counted reads. The bytes ahead
    // of each payload are consumed, not copied.
    std::string counted_text = std::string("\x58\x02", 2) + Pattern(600); // 600 bytes
    std::string counted_block = std::string("\xbc\x02\0\0", 4) + Pattern(700);
    const std::string message =
        std::string("\x01\x02\x03\x04\x05\x00", 6) + "hello" + "\x41\x2c" + "xyz";

    const TextCase cases[] = {
        {"stream copy", "abc",
         [&](nox_string *s) { return nox_stream_copy(AsStream(s), source.data(), 3000); }, source,
         0, OnFailure::kClip, false},
        {"stream appends in pieces", "",
         [](nox_string *s) {
             // 400 appends of 7 bytes give 2800 bytes.
             for (int i = 0; i < 400; ++i)
                 nox_stream_append(AsStream(s), "0123456", 7);
             return s->length;
         },
         Repeat("0123456", 400), 0, OnFailure::kClip, false},
        {"stream appends itself", "abcdefgh",
         [](nox_string *s) {
             // Each append doubles the record from its own buffer: 8 bytes doubled six times give
             // 8 * 64 = 512 bytes.
             for (int i = 0; i < 6; ++i)
                 nox_stream_append(AsStream(s), s->text, s->length);
             return s->length;
         },
         Repeat("abcdefgh", 64), 0, OnFailure::kClip, false},
        {"message built in place", "abc",
         [](nox_string *s) {
             nox_stream *stream = AsStream(s);
             nox_stream_expand(stream, 16);
             nox_stream_shrink(stream, 16);
             // The position starts at 0 and is advanced by each set_ call. The fields therefore
             // follow the call order and replace the initial "abc" rather than follow it.
             int32_t pos = 0;
             nox_vstring hello = {const_cast<char *>("hello"), 5};
             nox_stream_set_dword(stream, &pos, 0x04030201);
             nox_stream_set_string(stream, &pos, &hello);
             nox_stream_set_number(stream, &pos, 300);
             nox_stream_set_buffer(stream, &pos, "xyz", 3);
             return s->length;
         },
         message, 0, OnFailure::kClip, false},
        {"counted text read into a string", "abc",
         [&](nox_string *s) {
             // The input record is built over the test's own bytes, with length and capacity both
             // set to the full size. The reads only consume it.
             nox_stream in = {reinterpret_cast<uint8_t *>(&counted_text[0]), Size(counted_text),
                              Size(counted_text)};
             int32_t pos = 0;
             // The read writes into a string record, so this case is held to the terminating zero;
             // the stream read below is not.
             nox_stream_get_string(&in, &pos, s);
             return s->length;
         },
         Pattern(600), 0, OnFailure::kClip, true},
        {"counted block read into a stream", "",
         [&](nox_string *s) {
             nox_stream in = {reinterpret_cast<uint8_t *>(&counted_block[0]), Size(counted_block),
                              Size(counted_block)};
             int32_t pos = 0;
             nox_stream_get_stream(&in, &pos, AsStream(s));
             return s->length;
         },
         Pattern(700), 0, OnFailure::kClip, false},
        {"stream piece of another record", "ab",
         [&](nox_string *s) { return nox_stream_mid_stream(&view, 5, 400, AsStream(s)); },
         source.substr(5, 400), 0, OnFailure::kClip, false},
    };
    for (const TextCase &c : cases)
        SweepText(c);
}

// ---------------------------------------------------------------- pools

struct PoolScript {
    const char *name;
    int32_t per_chunk;
    // Blocks taken here are part of the prepared state, so 'f' steps can return them.
    int taken_before;  // blocks taken while preparing
    std::string steps; // 'n' takes a block, 'f' returns the last one taken
};

// Runs one pool script under the sweep. The check proves that no block was handed out twice and
// that in_use stays consistent. It also proves that blocks taken after memory returns overlap no
// held block.
void SweepPool(const PoolScript &c)
{
    SCOPED_TRACE(c.name);
    constexpr int32_t kBlock = 24;
    nox_pool pool;
    std::vector<void *> held;
    int frees = 0;
    // The count of held blocks when nothing is refused. For the second script: 12 taken, 6 'n' and
    // 10 'f' give 8.
    const int64_t full_count = c.taken_before + std::count(c.steps.begin(), c.steps.end(), 'n') -
                               std::count(c.steps.begin(), c.steps.end(), 'f');
    int64_t needed = Sweep(
        [&] {
            nox_pool_init(&pool);
            // The sizes are set right after init and before any block is taken, so every chunk of
            // this pool uses them.
            pool.block_size = kBlock;
            pool.blocks_per_chunk = c.per_chunk;
            held.clear();
            for (int i = 0; i < c.taken_before; ++i)
                held.push_back(nox_pool_new(&pool));
            frees = 0;
        },
        [&] {
            for (char step : c.steps) {
                if (step == 'n') {
                    // A refused take is not recorded, so held contains only real blocks.
                    if (void *block = nox_pool_new(&pool))
                        held.push_back(block);
                } else if (!held.empty()) {
                    nox_pool_free(&pool, held.back());
                    held.pop_back();
                    ++frees;
                }
            }
        },
        [&](bool exhausted) {
            std::set<void *> distinct(held.begin(), held.end());
            EXPECT_EQ(distinct.size(), held.size()) << "a block was handed out twice";
            EXPECT_EQ(distinct.count(nullptr), 0u);
            // A block whose return found no free page is lost to the pool
            // until it is emptied: it still counts as in use.
            EXPECT_GE(pool.in_use, static_cast<int32_t>(held.size()));
            EXPECT_LE(pool.in_use, static_cast<int32_t>(held.size()) + frees);
            // With no refusal, the count is exact: every take succeeded and every return was
            // accounted for.
            if (!exhausted) {
                EXPECT_EQ(static_cast<int64_t>(held.size()), full_count);
                EXPECT_EQ(pool.in_use, static_cast<int32_t>(held.size()));
            }
            // Stamp the blocks held, take more: none may overlap a held one.
            for (size_t i = 0; i < held.size(); ++i)
                memset(held[i], static_cast<int>(i + 1), kBlock);
            // Three chunks' worth of new blocks (12 when per_chunk is 4) forces fresh chunks now
            // that memory is back. Each must succeed.
            for (int i = 0; i < 3 * c.per_chunk; ++i) {
                void *block = nox_pool_new(&pool);
                ASSERT_NE(block, nullptr);
                EXPECT_TRUE(distinct.insert(block).second) << "a held block was handed out";
                memset(block, 0xEE, kBlock);
            }
            // The last byte of each held block must still carry its stamp, so none of the 0xEE
            // writes landed inside a held block.
            for (size_t i = 0; i < held.size(); ++i)
                EXPECT_EQ(static_cast<uint8_t *>(held[i])[kBlock - 1], static_cast<uint8_t>(i + 1));
            nox_pool_term(&pool);
        });
    if (needed >= 0) {
        EXPECT_GT(needed, 0) << "the script never asked the heap";
    }
}

TEST(AllocSweep, PoolBlocksAcrossChunksAndFreePages)
{
    // With 4 blocks per chunk, the first script's 4 + 9 blocks fill three chunks and start a
    // fourth. The last script's first take must create the pool's first chunk.
    const PoolScript scripts[] = {
        {"new across chunk boundaries", 4, 4, "nnnnnnnnn"},
        {"free across free pages, then reuse", 4, 12, "ffffffnnnnnnffff"},
        {"mixed takes and returns", 2, 3, "fnnfnnnffnnn"},
        {"first chunk of a pool", 16, 0, "nnn"},
    };
    for (const PoolScript &c : scripts)
        SweepPool(c);
}

// ---------------------------------------------------------------- lists

// Every model of a sequence of single steps: the state before, after the
// first step, after the second, ... (a failing step fails all that follow,
// since the heap stays exhausted).
template <class Model, class Step> std::vector<Model> Steps(Model model, int count, Step step)
{
    // Steps(m, 2, push) gives {m, m+x0, m+x0+x1}, one more state than count.
    std::vector<Model> states{model};
    for (int i = 0; i < count; ++i) {
        step(model, i);
        states.push_back(model);
    }
    return states;
}

// nox_list: text items.
struct TextListFamily {
    using Record = nox_list;
    using Model = std::vector<std::string>;
    static void Init(Record &list)
    {
        nox_list_init(&list, 1);
        list.node_pool->blocks_per_chunk = 4; // chunk boundaries come early
    }
    static void Term(Record &list) { nox_list_term(&list); }
    // Walks the list from head to tail, checking each back link, the tail and the count. A node
    // without text reads as "(no text)".
    static Model Read(const Record &list)
    {
        Model model;
        const nox_list_node *previous = nullptr;
        for (const nox_list_node *node = list.head; node; node = node->next) {
            EXPECT_EQ(node->previous, previous);
            model.push_back(node->text ? node->text : "(no text)");
            previous = node;
        }
        EXPECT_EQ(list.tail, previous);
        EXPECT_EQ(list.count, static_cast<int32_t>(model.size()));
        return model;
    }
    // Adds an item after the sweep; it must land at the tail, which shows the list is still
    // usable.
    static void Probe(Record &list, Model &model)
    {
        nox_list_add_tail(&list, "probe", -1);
        model.push_back("probe");
    }
    // Items i0, i1, ... at the tail.
    static void Fill(Record &list, Model &model, int count)
    {
        for (int i = 0; i < count; ++i) {
            std::string item = "i" + std::to_string(i);
            nox_list_add_tail(&list, item.c_str(), -1);
            model.push_back(item);
        }
    }
};

TEST(AllocSweep, TextListOperations)
{
    using F = TextListFamily;
    using Model = F::Model;
    // Each case's last member maps the model before the run to the models the record may be left
    // in.
    auto one_step = alloc_sweep::OneStep<Model>;
    // A list on another pool: appending it copies every text.
    nox_list other;
    nox_list_init(&other, 1);
    Model other_items;
    for (int i = 0; i < 9; ++i) {
        other_items.push_back("other-" + std::to_string(i));
        nox_list_add_tail(&other, other_items.back().c_str(), -1);
    }
    // Splitting the text yields 8 fields. The one empty field between "bb" and "ccc..." gives no
    // item, and the spaces are trimmed, leaving these 7 pieces.
    const std::vector<std::string> pieces = {
        "a", "bb", "ccccccccccccccc", "d", "eeeeeeeeeeeeeeeeee", "f", "g"};

    const ModelCase<nox_list, Model> cases[] = {
        {"add at the tail past a chunk", [](nox_list &l, Model &m) { F::Fill(l, m, 4); },
         [](nox_list &l) { nox_list_add_tail(&l, "a new item", -1); },
         one_step([](Model &m) { m.push_back("a new item"); })},
        {"add at the head past a chunk", [](nox_list &l, Model &m) { F::Fill(l, m, 8); },
         [](nox_list &l) { nox_list_add_head(&l, "first", 5); },
         one_step([](Model &m) { m.insert(m.begin(), "first"); })},
        {"insert before an inner node", [](nox_list &l, Model &m) { F::Fill(l, m, 4); },
         [](nox_list &l) { nox_list_insert_before(&l, l.head->next->next, "inserted", -1); },
         one_step([](Model &m) { m.insert(m.begin() + 2, "inserted"); })},
        {"insert after the tail", [](nox_list &l, Model &m) { F::Fill(l, m, 12); },
         [](nox_list &l) { nox_list_insert_after(&l, l.tail, "last", -1); },
         one_step([](Model &m) { m.push_back("last"); })},
        {"add a buffer to fill", [](nox_list &l, Model &m) { F::Fill(l, m, 4); },
         [](nox_list &l) {
             // A refused buffer leaves nothing to fill, and the memcpy is skipped.
             if (char *buffer = nox_list_add_tail_new(&l, 40))
                 memcpy(buffer, "filled in place", 15);
         },
         one_step([](Model &m) { m.push_back("filled in place"); })},
        {"remove an inner node", [](nox_list &l, Model &m) { F::Fill(l, m, 6); },
         [](nox_list &l) { nox_list_remove_at(&l, l.head->next); },
         [](const Model &before) {
             Model after = before;
             after.erase(after.begin() + 1);
             return std::vector<Model>{after}; // removing needs no memory to succeed
         }},
        {"split a text into items", [](nox_list &l, Model &m) { F::Fill(l, m, 3); },
         [](nox_list &l) {
             std::string text = " a, bb,,ccccccccccccccc , d,eeeeeeeeeeeeeeeeee, f ,g";
             nox_string record = {&text[0], Size(text), Size(text)};
             nox_list_from_string(&l, ",", &record);
         },
         [&](const Model &) {
             // Every accepted state starts from an empty model, so the split replaces the three
             // items Fill added. A refusal leaves a prefix of the pieces.
             return Steps(Model(), static_cast<int>(pieces.size()),
                          [&](Model &m, int i) { m.push_back(pieces[static_cast<size_t>(i)]); });
         }},
        {"append a list of another pool", [](nox_list &l, Model &m) { F::Fill(l, m, 3); },
         [&](nox_list &l) { nox_list_add_tail_list(&l, &other); },
         [&](const Model &before) {
             // Each copied item is one step, so a refusal midway leaves before plus a prefix of
             // other_items.
             return Steps(before, static_cast<int>(other_items.size()), [&](Model &m, int i) {
                 m.push_back(other_items[static_cast<size_t>(i)]);
             });
         }},
        {"prepend a list of another pool", [](nox_list &l, Model &m) { F::Fill(l, m, 3); },
         [&](nox_list &l) { nox_list_add_head_list(&l, &other); },
         [&](const Model &before) {
             // Copied from the source's tail backwards, each at the head.
             return Steps(before, static_cast<int>(other_items.size()), [&](Model &m, int i) {
                 // Step i puts other-(8-i) at the head. After all 9 steps, other-0 is first and
                 // the source order sits in front of the old items.
                 m.insert(m.begin(), other_items[other_items.size() - 1 - static_cast<size_t>(i)]);
             });
         }},
    };
    for (const auto &c : cases)
        RunModelSweep<F>(c);
    EXPECT_EQ(F::Read(other), other_items); // the source of the copies is untouched
    nox_list_term(&other);
}

// nox_lists: elements, with an element pool for the _new functions.
struct ElementListFamily {
    using Record = nox_lists;
    using Model = std::vector<uintptr_t>;
    static void Init(Record &lists)
    {
        // The element pool's 16-byte blocks match the 16 bytes that Construct writes.
        nox_lists_init(&lists, 1, 1);
        lists.node_pool->blocks_per_chunk = 4;
        lists.element_pool->block_size = 16;
        lists.element_pool->blocks_per_chunk = 4;
    }
    static void Term(Record &lists) { nox_lists_term(&lists); }
    // The same link, tail and count checks as for text lists, reading each node's element value.
    static Model Read(const Record &lists)
    {
        Model model;
        const nox_list_node *previous = nullptr;
        for (const nox_list_node *node = lists.head; node; node = node->next) {
            EXPECT_EQ(node->previous, previous);
            model.push_back(node->element);
            previous = node;
        }
        EXPECT_EQ(lists.tail, previous);
        EXPECT_EQ(lists.count, static_cast<int32_t>(model.size()));
        return model;
    }
    static void Probe(Record &lists, Model &model)
    {
        // The add must return a node, not null, once memory is back.
        EXPECT_NE(nox_lists_add_tail(&lists, 0xABC), nullptr);
        model.push_back(0xABC);
    }
    static void Fill(Record &lists, Model &model, int count)
    {
        for (int i = 1; i <= count; ++i) {
            nox_lists_add_tail(&lists, static_cast<uintptr_t>(i));
            model.push_back(static_cast<uintptr_t>(i));
        }
    }
};

int constructed = 0;
// Writes exactly one element block, the 16 bytes set in Init.
void NOX_CDECL Construct(uintptr_t block)
{
    memset(reinterpret_cast<void *>(block), 0x5A, 16);
    ++constructed;
}

TEST(AllocSweep, ElementListOperations)
{
    using F = ElementListFamily;
    using Model = F::Model;
    auto one_step = alloc_sweep::OneStep<Model>;
    nox_lists other;
    nox_lists_init(&other, 1, 0);
    Model other_items;
    // Ten values, 100 to 109, matching the 10 steps of the append case.
    for (uintptr_t i = 100; i < 110; ++i) {
        nox_lists_add_tail(&other, i);
        other_items.push_back(i);
    }

    const ModelCase<nox_lists, Model> cases[] = {
        {"add at the tail past a chunk", [](nox_lists &l, Model &m) { F::Fill(l, m, 4); },
         [](nox_lists &l) { nox_lists_add_tail(&l, 99); },
         one_step([](Model &m) { m.push_back(99); })},
        {"insert after the head past a chunk", [](nox_lists &l, Model &m) { F::Fill(l, m, 8); },
         [](nox_lists &l) { nox_lists_insert_after(&l, l.head, 77); },
         one_step([](Model &m) { m.insert(m.begin() + 1, 77); })},
        {"add a constructed element past both chunks",
         [](nox_lists &l, Model &m) {
             for (int i = 0; i < 4; ++i)
                 m.push_back(nox_lists_add_tail_new(&l, Construct));
         },
         [](nox_lists &l) { nox_lists_add_tail_new(&l, Construct); },
         [](const Model &before) {
             Model no_element = before, full = before;
             no_element.push_back(0); // the node came, the element did not
             full.push_back(kAnyBlock);
             return std::vector<Model>{before, no_element, full};
         }},
        {"remove an inner node", [](nox_lists &l, Model &m) { F::Fill(l, m, 6); },
         [](nox_lists &l) { nox_lists_remove_at(&l, l.head->next->next); },
         [](const Model &before) {
             Model after = before;
             after.erase(after.begin() + 2);
             return std::vector<Model>{after};
         }},
        {"append a list of another pool", [](nox_lists &l, Model &m) { F::Fill(l, m, 2); },
         [&](nox_lists &l) { nox_lists_add_tail_list(&l, &other); },
         [&](const Model &before) {
             return Steps(before, 10, [&](Model &m, int i) {
                 m.push_back(other_items[static_cast<size_t>(i)]);
             });
         }},
    };
    for (const auto &c : cases)
        RunModelSweep<F>(c);
    EXPECT_EQ(F::Read(other), other_items);
    nox_lists_term(&other);
}

// nox_listx: values by key, in filing order; every node in its bucket.
struct KeyedListFamily {
    using Record = nox_listx;
    using Model = std::map<uint32_t, std::vector<uintptr_t>>;
    static void Init(Record &listx)
    {
        nox_listx_init(&listx, 1, 1);
        listx.element_pool->block_size = 8;
    }
    static void Term(Record &listx) { nox_listx_term(&listx); }
    // Walks every bucket chain and checks that each node sits in bucket key & (buckets - 1). With
    // 32 buckets, key 38 belongs in bucket 6. Values are gathered per key in chain order.
    static Model Read(const Record &listx)
    {
        Model model;
        // A missing table counts as zero buckets, so an empty record reads as an empty model.
        int32_t buckets = listx.buckets.table ? listx.buckets.count : 0;
        int32_t nodes = 0;
        for (int32_t b = 0; b < buckets; ++b) {
            for (auto *node = reinterpret_cast<const nox_listx_node *>(listx.buckets.table[b]);
                 node; node = node->next) {
                EXPECT_EQ(static_cast<int32_t>(node->key & static_cast<uint32_t>(buckets - 1)), b);
                model[node->key].push_back(node->value);
                ++nodes;
            }
        }
        EXPECT_EQ(listx.element_count, nodes);
        return model;
    }
    static void Probe(Record &listx, Model &model)
    {
        EXPECT_NE(nox_listx_add_tail(&listx, 0x51, 0x77), nullptr);
        model[0x51].push_back(0x77);
        // A doubling that failed for lack of memory is made up for now.
        EXPECT_LT(listx.element_count, 1024 * listx.buckets.count);
    }
    static void Fill(Record &listx, Model &model, int count)
    {
        for (int i = 1; i <= count; ++i) {
            // Keys cycle through 1..37: i = 36 gives key 37, and i = 37 gives key 1.
            uint32_t key = static_cast<uint32_t>(i % 37 + 1);
            nox_listx_add_tail(&listx, key, static_cast<uintptr_t>(i));
            model[key].push_back(static_cast<uintptr_t>(i));
        }
    }
};

TEST(AllocSweep, KeyedListOperations)
{
    using F = KeyedListFamily;
    using Model = F::Model;
    auto one_step = alloc_sweep::OneStep<Model>;
    // The first case has an empty prepare, so its single add must create both the bucket table and
    // the first chunk.
    const ModelCase<nox_listx, Model> cases[] = {
        {"first value: table and chunk", [](nox_listx &, Model &) {},
         [](nox_listx &l) { nox_listx_add_tail(&l, 5, 50); },
         one_step([](Model &m) { m[5].push_back(50); })},
        {"value past a chunk", [](nox_listx &l, Model &m) { F::Fill(l, m, 16); },
         [](nox_listx &l) { nox_listx_add_tail(&l, 9, 90); },
         one_step([](Model &m) { m[9].push_back(90); })},
        {"4096th value doubles the buckets", [](nox_listx &l, Model &m) { F::Fill(l, m, 4095); },
         [](nox_listx &l) { nox_listx_add_tail(&l, 12, 120); },
         one_step([](Model &m) { m[12].push_back(120); })},
        {"constructed value past both chunks",
         [](nox_listx &l, Model &m) {
             // Each constructed value's address is recorded under key 3, so the model holds real
             // block addresses for the comparison.
             for (int i = 0; i < 16; ++i)
                 m[3].push_back(nox_listx_add_tail_new(&l, 3, nullptr));
         },
         [](nox_listx &l) { nox_listx_add_tail_new(&l, 3, nullptr); },
         [](const Model &before) {
             Model no_value = before, full = before;
             no_value[3].push_back(0); // filed with value 0 when no block could be had
             full[3].push_back(kAnyBlock);
             return std::vector<Model>{before, no_value, full};
         }},
    };
    for (const auto &c : cases)
        RunModelSweep<F>(c);
}

} // namespace
