// Allocation-failure sweeps over hash tables, B-trees and path trees: each
// insertion or removal runs with the heap failing after 0, 1, 2, ...
// allocations; the container is compared with a model after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "nox_btree.h"
#include "nox_hash.h"
#include "nox_hashd.h"
#include "nox_hashx.h"
#include "nox_memory.h"
#include "nox_string.h"
#include "nox_tree.h"

namespace {

using alloc_sweep::kAnyBlock;
using alloc_sweep::ModelCase;
using alloc_sweep::RunModelSweep;

// Models before and after one change.
template <class Model> auto OneStep(std::function<void(Model &)> change)
{
    // The before model is returned untouched next to the changed copy, so the list names both
    // states the container may be left in: a refused allocation must leave it as it was, and a
    // granted one must finish the whole change. No state in between is listed.
    return [change](const Model &before) {
        Model after = before;
        change(after);
        return std::vector<Model>{before, after};
    };
}

// The model after the change only: operations that need no memory to succeed.
template <class Model> auto AlwaysDone(std::function<void(Model &)> change)
{
    // Only the changed model is listed, so the change has to complete under every allocation limit
    // the sweep tries. The cases use it for removals.
    return [change](const Model &before) {
        Model after = before;
        change(after);
        return std::vector<Model>{after};
    };
}

// ---------------------------------------------------------------- hash tables

struct TextHash {
    using Key = std::string;
    using Node = nox_hash_node;
    static void Init(nox_hash &h) { nox_hash_init(&h, 1, 1); }
    static void Term(nox_hash &h) { nox_hash_term(&h); }
    // Multiplying by 7919 keeps the keys distinct and spread out: Make(2) is "key-15838". The
    // probe key Make(100000) is "key-791900000" and lies outside every fill.
    static Key Make(int i) { return "key-" + std::to_string(i * 7919); }
    static int32_t Insert(nox_hash &h, const Key &k, uintptr_t v)
    {
        return nox_hash_insert(&h, k.c_str(), -1, v);
    }
    static uintptr_t Set(nox_hash &h, const Key &k)
    {
        // Set is expected to make the key's value a freshly allocated block. The set case models
        // that value as kAnyBlock, or as 0 when the entry came but its block was refused.
        return nox_hash_set(&h, k.c_str(), -1, nullptr);
    }
    static uintptr_t Remove(nox_hash &h, const Key &k)
    {
        return nox_hash_remove(&h, k.c_str(), -1);
    }
    static uintptr_t Get(const nox_hash &h, const Key &k)
    {
        return nox_hash_get(&h, k.c_str(), -1);
    }
    static uintptr_t Next(const nox_hash &h, int32_t *bucket, Node **node)
    {
        return nox_hash_get_next(&h, bucket, node);
    }
    static Key KeyOf(const Node *node) { return node->name; }
    // The stored hash bits are what Read masks to check that the node sits in the bucket they
    // select.
    static uint32_t Bits(const Node *node) { return node->hash; }
};

struct IntegerHash {
    using Key = uint32_t;
    using Node = nox_hashd_node;
    static void Init(nox_hash &h) { nox_hashd_init(&h, 1, 1); }
    static void Term(nox_hash &h) { nox_hashd_term(&h); }
    // The unsigned product wraps modulo 2^32 and the low bit is then forced on, so every key is
    // odd and none is 0. For example, Make(2) is 5308871522 mod 2^32 = 1013904226, or'ed with 1 to
    // 1013904227.
    static Key Make(int i) { return static_cast<uint32_t>(i) * 2654435761u | 1u; }
    static int32_t Insert(nox_hash &h, Key k, uintptr_t v) { return nox_hashd_insert(&h, k, v); }
    static uintptr_t Set(nox_hash &h, Key k) { return nox_hashd_set(&h, k, nullptr); }
    static uintptr_t Remove(nox_hash &h, Key k) { return nox_hashd_remove(&h, k); }
    static uintptr_t Get(const nox_hash &h, Key k) { return nox_hashd_get(&h, k); }
    static uintptr_t Next(const nox_hash &h, int32_t *bucket, Node **node)
    {
        return nox_hashd_get_next(&h, bucket, node);
    }
    static Key KeyOf(const Node *node) { return node->key; }
    // The integer table places a key by the key itself, so Read checks key & (bucket count - 1).
    static uint32_t Bits(const Node *node) { return node->key; }
};

struct WideHash {
    using Key = uint64_t;
    using Node = nox_hashx_node;
    static void Init(nox_hash &h) { nox_hashx_init(&h, 1, 1); }
    static void Term(nox_hash &h) { nox_hashx_term(&h); }
    static Key Make(int i)
    {
        // The low 32 bits hold i + 1 and the high bits hold i shifted by 40, so Make(3) is 3·2^40
        // + 4. Bits keeps only the low half, so the bucket check sees 4 for this key.
        return (static_cast<uint64_t>(i) << 40) + static_cast<uint64_t>(i) + 1;
    }
    static int32_t Insert(nox_hash &h, Key k, uintptr_t v) { return nox_hashx_insert(&h, k, v); }
    static uintptr_t Set(nox_hash &h, Key k) { return nox_hashx_set(&h, k, nullptr); }
    static uintptr_t Remove(nox_hash &h, Key k) { return nox_hashx_remove(&h, k); }
    static uintptr_t Get(const nox_hash &h, Key k) { return nox_hashx_get(&h, k); }
    static uintptr_t Next(const nox_hash &h, int32_t *bucket, Node **node)
    {
        return nox_hashx_get_next(&h, bucket, node);
    }
    static Key KeyOf(const Node *node) { return node->key; }
    static uint32_t Bits(const Node *node) { return static_cast<uint32_t>(node->key); }
};

template <class Kind> struct HashFamily {
    using Record = nox_hash;
    using Key = typename Kind::Key;
    using Model = std::map<Key, uintptr_t>;
    // Element chunks of four 8-byte blocks put chunk boundaries at small counts, so the cases
    // below cross several of them within a few dozen entries.
    static void Init(Record &h)
    {
        Kind::Init(h);
        h.element_pool->block_size = 8;
        h.element_pool->blocks_per_chunk = 4;
    }
    static void Term(Record &h) { Kind::Term(h); }
    // Walks every bucket through Next and rebuilds the model from what it yields. On the way it
    // checks that each node lies in the bucket its bits select, that no key comes twice, and that
    // count agrees with the nodes found. It then checks that Get finds each value again.
    static Model Read(const Record &h)
    {
        Model model;
        int32_t bucket = 0;
        typename Kind::Node *node = nullptr;
        while (bucket < h.buckets.count) {
            // Next moves bucket on, so the bucket the node came from is kept first for the
            // placement check.
            int32_t at = bucket;
            uintptr_t value = Kind::Next(h, &bucket, &node);
            // A call that yields no node adds nothing. The loop ends when bucket reaches the
            // bucket count.
            if (!node)
                continue;
            // The mask presumes a power-of-two bucket count. With 8 buckets, hash bits 0x2D give
            // 0x2D & 7 = 5, so the node must have come from bucket 5.
            EXPECT_EQ(Kind::Bits(node) & static_cast<uint32_t>(h.buckets.count - 1),
                      static_cast<uint32_t>(at));
            EXPECT_TRUE(model.emplace(Kind::KeyOf(node), value).second) << "a key is twice";
        }
        EXPECT_EQ(h.count, static_cast<int32_t>(model.size()));
        for (const auto &entry : model)
            EXPECT_EQ(Kind::Get(h, entry.first), entry.second);
        return model;
    }
    // One more insertion, of a key no case uses, must report a new key and keep the table usable.
    // The model gets the same entry so that a later Read still agrees.
    static void Probe(Record &h, Model &model)
    {
        Key key = Kind::Make(100000);
        EXPECT_EQ(Kind::Insert(h, key, 0x99), 1);
        model[key] = 0x99;
        // A doubling that failed for lack of memory is made up by now.
        EXPECT_LT(h.count, 4 * h.buckets.count);
    }
    // Insert results go unchecked here: the setup relies on every insertion succeeding, and the
    // model gets each key with value i regardless.
    static void Fill(Record &h, Model &model, int count)
    {
        for (int i = 1; i <= count; ++i) {
            Kind::Insert(h, Kind::Make(i), static_cast<uintptr_t>(i));
            model[Kind::Make(i)] = static_cast<uintptr_t>(i);
        }
    }
};

template <class Kind> void SweepHashTable()
{
    using F = HashFamily<Kind>;
    using Model = typename F::Model;
    // insert(i) builds the change and inserted(i) its expected models, so each case pairs one
    // insertion with the two outcomes OneStep lists.
    const auto insert = [](int i) {
        return [i](nox_hash &h) { Kind::Insert(h, Kind::Make(i), static_cast<uintptr_t>(i)); };
    };
    const auto inserted = [](int i) {
        return OneStep<Model>([i](Model &m) { m[Kind::Make(i)] = static_cast<uintptr_t>(i); });
    };
    const auto fill = [](int count) {
        return [count](nox_hash &h, Model &m) { F::Fill(h, m, count); };
    };
    // The fill counts put each insertion on a boundary. 15 entries plus one makes 16 = 4 × 4
    // buckets, 31 plus one makes 32 = 4 × 8 buckets, and the 17th entry is one past four chunks of
    // four blocks.
    const ModelCase<nox_hash, Model> cases[] = {
        {"first entry: buckets, chunk and key", fill(0), insert(1), inserted(1)},
        {"16th entry doubles four buckets", fill(15), insert(16), inserted(16)},
        {"17th entry starts a chunk", fill(16), insert(17), inserted(17)},
        {"32nd entry doubles eight buckets", fill(31), insert(32), inserted(32)},
        {"set takes a value block", fill(4), [](nox_hash &h) { Kind::Set(h, Kind::Make(50)); },
         [](const Model &before) {
             // Three outcomes are allowed: nothing made; the entry made with value 0 because its
             // block was refused; or entry and block both made.
             Model no_value = before, full = before;
             no_value[Kind::Make(50)] = 0; // the entry came, the block did not
             full[Kind::Make(50)] = kAnyBlock;
             return std::vector<Model>{before, no_value, full};
         }},
        {"remove an entry", fill(20), [](nox_hash &h) { Kind::Remove(h, Kind::Make(7)); },
         AlwaysDone<Model>([](Model &m) { m.erase(Kind::Make(7)); })},
        {"many entries in a row", fill(0),
         [](nox_hash &h) {
             // Seventy insertions form one change, so the allocation limit can fall at any point
             // of the run.
             for (int i = 1; i <= 70; ++i)
                 Kind::Insert(h, Kind::Make(i), static_cast<uintptr_t>(i));
         },
         [](const Model &before) {
             // The allowed states are every prefix of the run: 71 models, from none of the keys to
             // all 70.
             std::vector<Model> states{before};
             for (int i = 1; i <= 70; ++i) {
                 states.push_back(states.back());
                 states.back()[Kind::Make(i)] = static_cast<uintptr_t>(i);
             }
             return states;
         }},
    };
    for (const auto &c : cases)
        RunModelSweep<F>(c);
}

TEST(AllocSweepMaps, TextHashTable)
{
    SweepHashTable<TextHash>();
}

TEST(AllocSweepMaps, IntegerHashTable)
{
    SweepHashTable<IntegerHash>();
}

TEST(AllocSweepMaps, WideIntegerHashTable)
{
    SweepHashTable<WideHash>();
}

// ---------------------------------------------------------------- B-trees

struct TextTree {
    using Tree = nox_btree;
    using Node = nox_btree_node;
    using Item = nox_btree_item;
    using Key = std::string;
    static void Init(Tree &t) { nox_btree_init(&t, 1, 1, 1); }
    static void Term(Tree &t) { nox_btree_term(&t); }
    static Key Make(int i)
    {
        char text[16];
        // Zero padding to five digits makes byte order match numeric order: Make(7) is "k00007"
        // and sorts before Make(30), "k00030". Ascending i therefore means ascending keys.
        snprintf(text, sizeof text, "k%05d", i);
        return text;
    }
    static int32_t Insert(Tree &t, const Key &k, uintptr_t v)
    {
        return nox_btree_insert(&t, k.c_str(), v);
    }
    static uintptr_t Set(Tree &t, const Key &k) { return nox_btree_set(&t, k.c_str(), nullptr); }
    static uintptr_t Remove(Tree &t, const Key &k) { return nox_btree_remove(&t, k.c_str()); }
    static uintptr_t Get(const Tree &t, const Key &k) { return nox_btree_get(&t, k.c_str()); }
    // A null key reads as the empty text, so Walk can compare a node key that holds no text.
    static Key KeyOf(const char *key) { return key ? key : ""; }
};

struct IntegerTree {
    using Tree = nox_btreed;
    using Node = nox_btreed_node;
    using Item = nox_btreed_item;
    using Key = int32_t;
    static void Init(Tree &t) { nox_btreed_init(&t, 1, 1, 1); }
    static void Term(Tree &t) { nox_btreed_term(&t); }
    // 3i - 4000 jumps from -1 at i = 1333 to 2 at i = 1334, so 0 is skipped. The probe Make(50000)
    // is 146000.
    static Key Make(int i) { return i * 3 - 4000; } // crosses 0, which is no key
    static int32_t Insert(Tree &t, Key k, uintptr_t v) { return nox_btreed_insert(&t, k, v); }
    static uintptr_t Set(Tree &t, Key k) { return nox_btreed_set(&t, k, nullptr); }
    static uintptr_t Remove(Tree &t, Key k) { return nox_btreed_remove(&t, k); }
    static uintptr_t Get(const Tree &t, Key k) { return nox_btreed_get(&t, k); }
    static Key KeyOf(int32_t key) { return key; }
};

template <class Kind> struct BtreeFamily {
    using Record = typename Kind::Tree;
    using Key = typename Kind::Key;
    using Node = typename Kind::Node;
    using Model = std::map<Key, uintptr_t>;
    static void Init(Record &t)
    {
        Kind::Init(t);
        t.element_pool->block_size = 8;
    }
    static void Term(Record &t) { Kind::Term(t); }
    // Walks a node's subtree in order: parents, levels, ascending keys and a
    // node key that is at least the greatest key below (larger is allowed
    // when a correction found no memory: it still routes every search).
    static void Walk(const Node *node, const Node *parent, Model &model, std::vector<Key> &order)
    {
        EXPECT_EQ(node->parent, parent);
        // Interior levels hold child node pointers and level 0 holds item pointers, so the same
        // loop either recurses or records a key.
        for (int32_t i = 0; i < node->items.count; ++i) {
            uintptr_t element = node->items.table[i];
            if (node->level > 0) {
                const Node *below = reinterpret_cast<const Node *>(element);
                EXPECT_EQ(below->level, node->level - 1);
                EXPECT_GT(below->items.count, 0) << "an empty node stayed linked";
                Walk(below, node, model, order);
            } else {
                const auto *item = reinterpret_cast<const typename Kind::Item *>(element);
                Key key = Kind::KeyOf(item->key);
                // order runs across all leaves in walk order, so the check proves ascending keys
                // over the whole tree, not just within one node.
                if (!order.empty()) {
                    EXPECT_LT(order.back(), key);
                }
                order.push_back(key);
                model[key] = item->value;
            }
        }
        // After the subtree has been walked, order.back() is its greatest key, and the node key
        // must not be below it. An empty node skips the check.
        if (node->items.count > 0 && !order.empty()) {
            EXPECT_GE(Kind::KeyOf(node->key), order.back());
        }
    }
    // The root is embedded in the record and has no parent. After the walk, Read checks the count
    // and that Get finds every value the walk saw.
    static Model Read(const Record &t)
    {
        Model model;
        std::vector<Key> order;
        Walk(&t.root, nullptr, model, order);
        EXPECT_EQ(t.count, static_cast<int32_t>(model.size()));
        for (const auto &entry : model)
            EXPECT_EQ(Kind::Get(t, entry.first), entry.second);
        return model;
    }
    // 50000 lies above every fill, so the key is new and Insert must return 1.
    static void Probe(Record &t, Model &model)
    {
        Key key = Kind::Make(50000);
        EXPECT_EQ(Kind::Insert(t, key, 0x99), 1);
        model[key] = 0x99;
    }
    static void Fill(Record &t, Model &model, int count)
    {
        for (int i = 1; i <= count; ++i) {
            Kind::Insert(t, Kind::Make(i), static_cast<uintptr_t>(i));
            model[Kind::Make(i)] = static_cast<uintptr_t>(i);
        }
    }
    // Ascending keys until the next one splits the last leaf and, with it,
    // the root of a two-level tree; returns the number of keys.
    static int FillToRootSplit(Record &t, Model &model)
    {
        // i counts the keys already in. The check runs before each insertion, so the count
        // returned is the number present when the root and its last leaf both hold 63.
        int i = 0;
        for (;;) {
            const Node *root = &t.root;
            // 63 is the most a node holds in these cases: the 64th key splits the root leaf into
            // halves of 32.
            if (root->level == 1 && root->items.count == 63) {
                // With 63 children, the last child is table[62]. Ascending keys land in it, so it
                // is the leaf that fills up.
                auto *last = reinterpret_cast<const Node *>(root->items.table[62]);
                if (last->items.count == 63)
                    return i;
            }
            ++i;
            Kind::Insert(t, Kind::Make(i), static_cast<uintptr_t>(i));
            model[Kind::Make(i)] = static_cast<uintptr_t>(i);
        }
    }
};

template <class Kind>
std::vector<ModelCase<typename Kind::Tree, std::map<typename Kind::Key, uintptr_t>>> BtreeCases()
{
    using F = BtreeFamily<Kind>;
    using Model = typename F::Model;
    using Tree = typename Kind::Tree;
    const auto insert = [](int i) {
        return [i](Tree &t) { Kind::Insert(t, Kind::Make(i), static_cast<uintptr_t>(i)); };
    };
    const auto inserted = [](int i) {
        return OneStep<Model>([i](Model &m) { m[Kind::Make(i)] = static_cast<uintptr_t>(i); });
    };
    const auto fill = [](int count) {
        return [count](Tree &t, Model &m) { F::Fill(t, m, count); };
    };
    // A function-local static lets the capture-free lambdas of one case hand the count from setup
    // to the change and to the expected models. Each Kind gets its own copy, and the setup has to
    // run before the other two read it.
    static int root_split_at = 0; // keys before the insertion that grows the tree twice
    return {
        {"64th key splits the root leaf", fill(63), insert(64), inserted(64)},
        {"a leaf of a two-level tree splits", fill(95), insert(96), inserted(96)},
        {"a leaf split that splits the root again",
         [](Tree &t, Model &m) { root_split_at = F::FillToRootSplit(t, m); },
         [](Tree &t) { Kind::Insert(t, Kind::Make(root_split_at + 1), 1); },
         [](const Model &before) {
             // Before or after only: a refusal anywhere in the leaf split and the root split that
             // follows it must leave the tree as it was.
             Model after = before;
             after[Kind::Make(root_split_at + 1)] = 1;
             return std::vector<Model>{before, after};
         }},
        {"set with a value block splits the root leaf", fill(63),
         [](Tree &t) { Kind::Set(t, Kind::Make(64)); },
         [](const Model &before) {
             // Unlike the hash table's set case, no state with value 0 is listed here.
             Model after = before;
             after[Kind::Make(64)] = kAnyBlock;
             return std::vector<Model>{before, after}; // no item without its block
         }},
        {"removing the last key of a leaf unlinks it",
         [](Tree &t, Model &m) {
             F::Fill(t, m, 64); // two leaves of 32
             // Removing keys 1 to 31 leaves Make(32) alone in the first leaf. The change then
             // empties that leaf, and Walk demands that it be gone from its parent.
             for (int i = 1; i <= 31; ++i) {
                 Kind::Remove(t, Kind::Make(i));
                 m.erase(Kind::Make(i));
             }
         },
         [](Tree &t) { Kind::Remove(t, Kind::Make(32)); },
         AlwaysDone<Model>([](Model &m) { m.erase(Kind::Make(32)); })},
    };
}

TEST(AllocSweepMaps, TextBtree)
{
    // The shared cases run first, then one case that only text keys have.
    for (const auto &c : BtreeCases<TextTree>())
        RunModelSweep<BtreeFamily<TextTree>>(c);

    // The new last key of a leaf is longer than the old one: the leaf's key
    // needs a fresh copy, which may be refused.
    using F = BtreeFamily<TextTree>;
    using Model = F::Model;
    // "k00030-and-a-longer-tail" shares the prefix of Make(30) and sorts right after it.
    const std::string longer = TextTree::Make(30) + "-and-a-longer-tail";
    // The removal must finish even when the key copy is refused. Walk's at-least check lets a node
    // key stay larger than the greatest key below it.
    RunModelSweep<F>({"removal whose key correction needs memory",
                      [&](nox_btree &t, Model &m) {
                          // The setup mirrors the extra key into the model, so Read agrees before
                          // the change.
                          F::Fill(t, m, 64);
                          TextTree::Insert(t, longer, 7);
                          m[longer] = 7;
                      },
                      [](nox_btree &t) { TextTree::Remove(t, TextTree::Make(32)); },
                      AlwaysDone<Model>([](Model &m) { m.erase(TextTree::Make(32)); })});
}

TEST(AllocSweepMaps, IntegerBtree)
{
    for (const auto &c : BtreeCases<IntegerTree>())
        RunModelSweep<BtreeFamily<IntegerTree>>(c);
}

// ---------------------------------------------------------------- path trees

constexpr int32_t kElementSize = 32;

int32_t NOX_CDECL MatchText(uintptr_t element, const char *component)
{
    // A node without an element never matches a component. Otherwise strcmp decides, with 0
    // meaning a match.
    return element ? strcmp(reinterpret_cast<const char *>(element), component) : 1;
}

// Inserts the path and names a new last node's element after its component.
void InsertPath(nox_tree &tree, const std::string &path, const char *name)
{
    // The record is built over the std::string's own text and length; its third field is left 0.
    nox_string record = {const_cast<char *>(path.c_str()), static_cast<int32_t>(path.size()), 0};
    // "/" splits the path into components, one node level each, matched by MatchText.
    nox_tree_node *node = nox_tree_insert(&tree, "/", &record, nullptr, MatchText);
    // A new element is expected to start zeroed, so an empty first byte marks a node whose element
    // was just made. Only then is the name copied, and it must fit in kElementSize bytes with its
    // terminator. Existing nodes keep their text.
    if (node && node->element && !*reinterpret_cast<char *>(node->element))
        strcpy(reinterpret_cast<char *>(node->element), name);
}

// Inserting "a/b/c" into an empty tree reads as "a", ">-", ">>c": the intermediate node has no
// element.
struct PathTreeFamily {
    using Record = nox_tree;
    using Model = std::vector<std::string>; // ">" per level, then the element text or "-"
    static void Init(Record &tree)
    {
        nox_tree_init(&tree, 1, 1);
        // Two blocks per chunk in both pools put a chunk boundary at the third node and the third
        // element, which the sibling case crosses.
        tree.node_pool->blocks_per_chunk = 2;
        tree.element_pool->block_size = kElementSize;
        tree.element_pool->blocks_per_chunk = 2;
    }
    static void Term(Record &tree) { nox_tree_term(&tree); }
    // Pre-order walk: each child is written before its own subtree, prefixed by one '>' per depth.
    static void Walk(const nox_tree_node *node, int depth, Model &model)
    {
        const nox_tree_node *first = node->first_child;
        // Siblings form a ring. The last child's next leads back to first_child, which ends the
        // loop, and guard stops a broken ring after 1000 steps.
        const nox_tree_node *child = first;
        for (int guard = 0; child && guard < 1000; ++guard) {
            EXPECT_EQ(child->parent, node);
            // Checks the ring's back link as well as the forward link the loop follows.
            EXPECT_EQ(child->next->previous, child);
            const char *element = reinterpret_cast<const char *>(child->element);
            model.push_back(std::string(static_cast<size_t>(depth), '>') +
                            (element ? element : "-"));
            Walk(child, depth + 1, model);
            child = child->next == first ? nullptr : child->next;
        }
    }
    static Model Read(const Record &tree)
    {
        Model model;
        Walk(&tree.root, 0, model);
        return model;
    }
    static void Probe(Record &tree, Model &model)
    {
        // The probe goes in at the top level, and find must locate it through the same matcher.
        InsertPath(tree, "probe", "probe");
        model.push_back("probe");
        nox_string record = {const_cast<char *>("probe"), 5, 0};
        EXPECT_NE(nox_tree_find(&tree, "/", &record, MatchText), nullptr);
    }
};

TEST(AllocSweepMaps, PathTree)
{
    using F = PathTreeFamily;
    using Model = F::Model;
    // Nodes made before a refusal stay; a last node whose element could not
    // be had has none. Intermediate nodes never have an element.
    const ModelCase<nox_tree, Model> cases[] = {
        {"a path of two new levels",
         [](nox_tree &t, Model &m) {
             InsertPath(t, "a", "a");
             m.push_back("a");
         },
         [](nox_tree &t) { InsertPath(t, "a/b/c", "c"); },
         [](const Model &before) {
             // The states are listed in order of progress: nothing new; b made without an element;
             // c made without an element; c with its element named.
             Model middle = before;
             middle.push_back(">-");
             Model last = middle, full = middle;
             last.push_back(">>-");
             full.push_back(">>c");
             return std::vector<Model>{before, middle, last, full};
         }},
        {"a sibling past both chunks",
         [](nox_tree &t, Model &m) {
             InsertPath(t, "x", "x");
             InsertPath(t, "y", "y");
             m = {"x", "y"};
         },
         [](nox_tree &t) { InsertPath(t, "z", "z"); },
         [](const Model &before) {
             // Either z's node is refused, or z's node is made without an element, or both are
             // made.
             Model no_element = before, full = before;
             no_element.push_back("-");
             full.push_back("z");
             return std::vector<Model>{before, no_element, full};
         }},
    };
    for (const auto &c : cases)
        RunModelSweep<F>(c);
}

} // namespace
