// B+trees over nox_arrays nodes. nox_btree (text keys) and nox_btreed
// (integer keys) share one implementation parameterised by the key kind.
//
// Every node's key is the greatest key below it, so a descent picks, at each
// level, the first child whose key is not smaller than the search key (or the
// last child). Key corrections and splits prepare every copy they need
// before changing anything, so an exhausted heap or pool leaves the tree as
// it was; a split that cannot be made leaves an over-full node, which a
// later insertion into it splits again.
#include "nox_btree.h"

#include "nox_char.h"
#include "nox_memory.h"

#include <cstring>

#include "nox_pool_owned.h"

namespace {

constexpr int32_t kNodeSlots = 64; // a node splits as soon as it holds this many

// Text keys: each item and node holds its own heap copy; a missing key sorts
// before any key, texts compare as unsigned bytes.
struct TextKeys {
    using Tree = nox_btree;
    using Node = nox_btree_node;
    using Item = nox_btree_item;
    using Key = const char *;
    using Stored = char *;

    // An empty text is refused like a null one: it is not a valid key.
    static bool usable(Key key) { return key && *key; }
    static uintptr_t argument(Key key) { return reinterpret_cast<uintptr_t>(key); }

    static int32_t compare(Key a, Key b)
    {
        if (!a)
            return b ? -1 : 0;
        if (!b)
            return 1;
        return nox_mem_cmp(a, -1, b, -1);
    }

    static int32_t NOX_CDECL compare_element(uintptr_t element, uintptr_t key)
    {
        if (!element)
            return -1;
        return compare(*reinterpret_cast<const Stored *>(element), reinterpret_cast<Key>(key));
    }

    // Readies the assignment current = target: a fresh copy when the current
    // buffer is too short, else nothing (commit copies in place). False when
    // the heap is exhausted.
    static bool prepare(Stored current, Key target, Stored *fresh)
    {
        *fresh = nullptr;
        if (!target || (current && strlen(current) >= strlen(target)))
            return true;
        nox_char_copy(fresh, target, -1);
        return *fresh != nullptr;
    }

    static void commit(Stored &current, Key target, Stored fresh)
    {
        if (!target) {
            nox_char_term(&current);
        } else if (fresh) {
            nox_char_term(&current);
            current = fresh;
        } else {
            memmove(current, target, strlen(target) + 1);
        }
    }

    static void discard(Stored fresh) { nox_char_term(&fresh); }
    static void release(Stored &stored) { nox_char_term(&stored); }

    static bool store_item_key(Item *item, Key key)
    {
        item->key = nullptr;
        nox_char_copy(&item->key, key, -1);
        return item->key != nullptr;
    }
};

// Integer keys, stored in place; 0 is no key.
struct IntegerKeys {
    using Tree = nox_btreed;
    using Node = nox_btreed_node;
    using Item = nox_btreed_item;
    using Key = int32_t;
    using Stored = int32_t;

    static bool usable(Key key) { return key != 0; }
    static uintptr_t argument(Key key) { return static_cast<uint32_t>(key); }

    // Plain signed order. The sign of the wrapped difference is not a total
    // order once keys lie 2^31 or more apart, and a sorted node would then
    // lose keys.
    static int32_t compare(Key a, Key b) { return a < b ? -1 : (a > b ? 1 : 0); }

    static int32_t NOX_CDECL compare_element(uintptr_t element, uintptr_t key)
    {
        if (!element)
            return -1;
        return compare(*reinterpret_cast<const Stored *>(element),
                       static_cast<int32_t>(static_cast<uint32_t>(key)));
    }

    static bool prepare(Stored, Key, Stored *fresh)
    {
        *fresh = 0;
        return true;
    }
    static void commit(Stored &current, Key target, Stored) { current = target; }
    static void discard(Stored) {}
    static void release(Stored &stored) { stored = 0; }

    static bool store_item_key(Item *item, Key key)
    {
        item->key = key;
        return true;
    }
};

void delete_owned_pool(nox_pool *&pool, int32_t &owned)
{
    if (owned)
        nox_owned_pool_delete(pool);
    pool = nullptr;
    owned = 0;
}

// A pool whose blocks can hold a record of the given size.
bool pool_fits(const nox_pool *pool, size_t size)
{
    return pool && pool->block_size > 0 && static_cast<size_t>(pool->block_size) >= size;
}

template <class K> struct Btree {
    using Tree = typename K::Tree;
    using Node = typename K::Node;
    using Item = typename K::Item;
    using Key = typename K::Key;
    using Stored = typename K::Stored;

    // Items and nodes both begin with their key.
    static Key key_of(uintptr_t element) { return *reinterpret_cast<const Stored *>(element); }
    static Node *child(const Node *node, int32_t index)
    {
        return reinterpret_cast<Node *>(node->items.table[index]);
    }

    static int32_t index_of(const Node *node, const void *element)
    {
        for (int32_t i = 0; i < node->items.count; ++i)
            if (node->items.table[i] == reinterpret_cast<uintptr_t>(element))
                return i;
        return -1;
    }

    static void remove_element(Node *node, const void *element)
    {
        int32_t index = index_of(node, element);
        if (index >= 0)
            nox_arrays_remove_at(&node->items, index);
    }

    // The leaf where the key is, or belongs.
    static Node *descend(const Tree *tree, Key key)
    {
        const Node *node = &tree->root;
        while (node && node->level > 0)
            node = reinterpret_cast<const Node *>(
                nox_arrays_bfind(&node->items, K::argument(key), K::compare_element));
        return const_cast<Node *>(node);
    }

    static Item *find_item(const Tree *tree, Key key)
    {
        if (!tree || !K::usable(key))
            return nullptr;
        const Node *leaf = descend(tree, key);
        if (!leaf)
            return nullptr;
        return reinterpret_cast<Item *>(
            nox_arrays_find(&leaf->items, K::argument(key), K::compare_element));
    }

    // Key propagation, one step: the key node must take, given that `below`
    // (its child just corrected, if any) will hold below_key. False where the
    // corrections stop: an empty node or one whose key is already right.
    static bool wanted_key(const Node *node, const Node *below, Key below_key, Key *wanted)
    {
        if (node->items.count == 0)
            return false;
        uintptr_t last = node->items.table[node->items.count - 1];
        Key key = last == reinterpret_cast<uintptr_t>(below) ? below_key : key_of(last);
        if (K::compare(node->key, key) == 0)
            return false;
        *wanted = key;
        return true;
    }

    // Raises or lowers the keys from node upwards to the key of each node's
    // last item. All copies are made first: on failure no key changes.
    static bool propagate(Node *from)
    {
        int32_t depth = 0;
        const Node *below = nullptr;
        Key key{};
        for (Node *node = from; node && wanted_key(node, below, key, &key); node = node->parent) {
            below = node;
            ++depth;
        }
        if (depth == 0)
            return true;

        Stored local[16];
        Stored *fresh = local;
        if (depth > 16) {
            fresh = static_cast<Stored *>(nox_malloc(sizeof(Stored) * static_cast<size_t>(depth)));
            if (!fresh)
                return false;
        }
        bool ready = true;
        int32_t prepared = 0;
        below = nullptr;
        key = Key{};
        for (Node *node = from; prepared < depth; node = node->parent) {
            wanted_key(node, below, key, &key);
            if (!K::prepare(node->key, key, &fresh[prepared])) {
                ready = false;
                break;
            }
            below = node;
            ++prepared;
        }
        below = nullptr;
        key = Key{};
        Node *node = from;
        for (int32_t i = 0; i < prepared; ++i, node = node->parent) {
            wanted_key(node, below, key, &key);
            if (ready)
                K::commit(node->key, key, fresh[i]);
            else
                K::discard(fresh[i]);
            below = node;
        }
        if (fresh != local)
            nox_free(fresh);
        return ready;
    }

    static void free_node(Tree *tree, Node *node)
    {
        K::release(node->key);
        nox_arrays_remove_all(&node->items);
        nox_pool_free(tree->node_pool, node);
    }

    // A zeroed node with room for `slots` items, or 0.
    static Node *make_node(Tree *tree, int16_t level, Node *parent, int32_t slots)
    {
        if (!pool_fits(tree->node_pool, sizeof(Node)) || !tree->item_pool)
            return nullptr;
        Node *node = static_cast<Node *>(nox_pool_new(tree->node_pool));
        if (!node)
            return nullptr;
        nox_zero(node, sizeof(Node));
        node->level = level;
        node->parent = parent;
        node->items.pool = level > 0 ? tree->node_pool : tree->item_pool;
        nox_arrays_expand(&node->items, slots);
        if (node->items.capacity < slots) {
            free_node(tree, node);
            return nullptr;
        }
        return node;
    }

    // Moves the upper half of node into a new sibling S; a root instead moves
    // its items into a new child C and takes C and S as its only children.
    // Everything that can fail is done first; false leaves node unchanged.
    static bool split_once(Tree *tree, Node *node)
    {
        const int32_t count = node->items.count;
        const int32_t half = count / 2;
        const int32_t moved = count - half;
        Node *parent = node->parent;
        if (parent) {
            nox_arrays_expand(&parent->items, parent->items.count + 1);
            if (parent->items.capacity <= parent->items.count)
                return false;
        }
        Node *sibling =
            make_node(tree, node->level, parent, moved > kNodeSlots ? moved : kNodeSlots);
        if (!sibling)
            return false;
        Node *lower = node; // the node that keeps the lower half
        if (!parent) {
            lower = make_node(tree, node->level, node, kNodeSlots);
            if (!lower) {
                free_node(tree, sibling);
                return false;
            }
        }

        const Key lower_key = key_of(node->items.table[half - 1]);
        const Key upper_key = key_of(node->items.table[count - 1]);
        Stored sibling_fresh{}, lower_fresh{}, root_fresh{};
        bool ready = K::prepare(sibling->key, upper_key, &sibling_fresh);
        if (ready && !K::prepare(lower->key, lower_key, &lower_fresh)) {
            K::discard(sibling_fresh);
            ready = false;
        }
        if (ready && !parent && !K::prepare(node->key, upper_key, &root_fresh)) {
            K::discard(sibling_fresh);
            K::discard(lower_fresh);
            ready = false;
        }
        if (!ready) {
            free_node(tree, sibling);
            if (lower != node)
                free_node(tree, lower);
            return false;
        }

        memcpy(sibling->items.table, node->items.table + half, sizeof(uintptr_t) * moved);
        memset(node->items.table + half, 0, sizeof(uintptr_t) * moved);
        sibling->items.count = moved;
        node->items.count = half;
        if (node->level > 0)
            for (int32_t i = 0; i < moved; ++i)
                child(sibling, i)->parent = sibling;
        K::commit(sibling->key, upper_key, sibling_fresh);

        if (parent) {
            K::commit(node->key, lower_key, lower_fresh);
            // Right after node is its place in key order.
            nox_arrays_insert_at(&parent->items, index_of(parent, node) + 1,
                                 reinterpret_cast<uintptr_t>(sibling));
            return true;
        }

        // The root stays in the record and grows one level.
        nox_arrays_swap(&node->items, &lower->items);
        if (lower->level > 0)
            for (int32_t i = 0; i < lower->items.count; ++i)
                child(lower, i)->parent = lower;
        K::commit(lower->key, lower_key, lower_fresh);
        K::commit(node->key, upper_key, root_fresh);
        sibling->parent = node;
        node->level = static_cast<int16_t>(node->level + 1);
        node->items.pool = tree->node_pool;
        nox_arrays_append(&node->items, reinterpret_cast<uintptr_t>(lower));
        nox_arrays_append(&node->items, reinterpret_cast<uintptr_t>(sibling));
        return true;
    }

    static void split(Tree *tree, Node *node)
    {
        for (; node && node->items.count >= kNodeSlots; node = node->parent)
            if (!split_once(tree, node))
                return;
    }

    // Takes an emptied node out of its parent, and each parent that empties
    // in turn. The root is never removed: emptied, it becomes a bare leaf.
    static void unlink_empty(Tree *tree, Node *node)
    {
        while (node->items.count == 0 && node->parent) {
            Node *parent = node->parent;
            remove_element(parent, node);
            free_node(tree, node);
            // A failed correction keeps keys larger than needed, which still
            // route every search correctly.
            propagate(parent);
            if (parent->items.count == 0) {
                parent->level = 0;
                parent->items.pool = tree->item_pool;
            }
            node = parent;
        }
        if (!node->parent && node->items.count == 0) {
            K::release(node->key);
            node->level = 0;
            node->items.pool = tree->item_pool;
        }
    }

    static void release_item(Tree *tree, Item *item)
    {
        K::release(item->key);
        nox_pool_free(tree->item_pool, item);
    }

    // Removes the key's item; false when absent.
    static bool remove_key(Tree *tree, Key key, uintptr_t *value)
    {
        *value = 0;
        if (!tree || !K::usable(key))
            return false;
        Node *leaf = descend(tree, key);
        if (!leaf)
            return false;
        Item *item = reinterpret_cast<Item *>(
            nox_arrays_remove(&leaf->items, K::argument(key), K::compare_element));
        if (!item)
            return false;
        propagate(leaf);
        unlink_empty(tree, leaf);
        *value = item->value;
        release_item(tree, item);
        tree->count--;
        return true;
    }

    // The key's item, made when missing (*created tells); 0 when it is missing
    // and cannot be made, in which case nothing has changed.
    static Item *find_or_create(Tree *tree, Key key, bool *created)
    {
        *created = false;
        if (!tree || !K::usable(key))
            return nullptr;
        Node *leaf = descend(tree, key);
        if (!leaf)
            return nullptr;
        if (!pool_fits(tree->item_pool, sizeof(Item)))
            return reinterpret_cast<Item *>(
                nox_arrays_find(&leaf->items, K::argument(key), K::compare_element));
        leaf->items.pool = tree->item_pool;
        const int32_t before = leaf->items.count;
        Item *item = reinterpret_cast<Item *>(
            nox_arrays_insert_new(&leaf->items, K::argument(key), nullptr, K::compare_element));
        if (leaf->items.count == before)
            return item; // existing item, or none could be made
        if (!item) {
            remove_element(leaf, nullptr);
            return nullptr;
        }
        nox_zero(item, sizeof(Item));
        if (!K::store_item_key(item, key) || !propagate(leaf)) {
            remove_element(leaf, item);
            release_item(tree, item);
            return nullptr;
        }
        tree->count++;
        *created = true;
        split(tree, leaf);
        return item;
    }

    // Frees every node below node and every item; values go to the
    // destructor and a shared element pool when free_values is set.
    static void release_below(Tree *tree, Node *node, bool free_values,
                              nox_btree_callback destructor)
    {
        for (int32_t i = 0; i < node->items.count; ++i) {
            if (node->level > 0) {
                Node *below = child(node, i);
                release_below(tree, below, free_values, destructor);
                K::release(below->key);
                nox_arrays_remove_all(&below->items);
                if (!tree->owns_node_pool)
                    nox_pool_free(tree->node_pool, below);
                continue;
            }
            Item *item = reinterpret_cast<Item *>(node->items.table[i]);
            if (free_values && item->value) {
                if (destructor)
                    destructor(item->value);
                // Without an element pool the value is not ours to free.
                if (!tree->owns_element_pool && tree->element_pool)
                    nox_pool_free(tree->element_pool, reinterpret_cast<void *>(item->value));
            }
            K::release(item->key);
            if (!tree->owns_item_pool)
                nox_pool_free(tree->item_pool, item);
        }
    }

    static void clear(Tree *tree, bool free_values, nox_btree_callback destructor)
    {
        if (!tree)
            return;
        Node *root = &tree->root;
        release_below(tree, root, free_values, destructor);
        if (tree->owns_node_pool)
            nox_pool_remove_all(tree->node_pool);
        if (tree->owns_item_pool)
            nox_pool_remove_all(tree->item_pool);
        if (free_values && tree->owns_element_pool)
            nox_pool_remove_all(tree->element_pool);
        if (root->items.table)
            memset(root->items.table, 0, sizeof(uintptr_t) * root->items.count);
        root->items.count = 0;
        root->items.pool = tree->item_pool;
        root->level = 0;
        K::release(root->key);
        tree->count = 0;
    }

    static void init(Tree *tree, int32_t own_nodes, int32_t own_items, int32_t own_elements)
    {
        if (!tree)
            return;
        nox_zero(tree, sizeof(Tree));
        if (own_nodes) {
            tree->node_pool = nox_owned_pool_new(static_cast<int32_t>(sizeof(Node)));
            tree->owns_node_pool = tree->node_pool != nullptr;
        }
        if (own_items) {
            tree->item_pool = nox_owned_pool_new(static_cast<int32_t>(sizeof(Item)));
            tree->owns_item_pool = tree->item_pool != nullptr;
        }
        if (own_elements) {
            tree->element_pool = nox_owned_pool_new(0);
            tree->owns_element_pool = tree->element_pool != nullptr;
        }
        nox_arrays_init(&tree->root.items, 0);
        nox_arrays_expand(&tree->root.items, kNodeSlots);
        tree->root.items.pool = tree->item_pool;
    }

    static void term(Tree *tree)
    {
        if (!tree)
            return;
        clear(tree, false, nullptr);
        nox_arrays_remove_all(&tree->root.items);
        delete_owned_pool(tree->node_pool, tree->owns_node_pool);
        delete_owned_pool(tree->item_pool, tree->owns_item_pool);
        delete_owned_pool(tree->element_pool, tree->owns_element_pool);
    }

    static uintptr_t set(Tree *tree, Key key, nox_btree_callback constructor)
    {
        bool created = false;
        Item *item = find_or_create(tree, key, &created);
        if (!item || !created)
            return item ? item->value : 0;
        uintptr_t block = reinterpret_cast<uintptr_t>(nox_pool_new(tree->element_pool));
        if (!block) {
            // An item without its value block would answer 0 for good.
            uintptr_t ignored;
            remove_key(tree, key, &ignored);
            return 0;
        }
        item->value = block;
        if (constructor)
            constructor(block);
        return block;
    }

    static int32_t insert(Tree *tree, Key key, uintptr_t value)
    {
        bool created = false;
        Item *item = find_or_create(tree, key, &created);
        if (!created)
            return 0;
        item->value = value;
        return 1;
    }

    static uintptr_t update(Tree *tree, Key key, uintptr_t value)
    {
        Item *item = find_item(tree, key);
        if (!item)
            return 0;
        uintptr_t old = item->value;
        item->value = value;
        return old;
    }

    static uintptr_t get(const Tree *tree, Key key)
    {
        const Item *item = find_item(tree, key);
        return item ? item->value : 0;
    }

    static uintptr_t remove(Tree *tree, Key key)
    {
        uintptr_t value = 0;
        remove_key(tree, key, &value);
        return value;
    }
};

using TextTree = Btree<TextKeys>;
using IntegerTree = Btree<IntegerKeys>;

} // namespace

extern "C" {

void NOX_API nox_btree_init(nox_btree *btree, int32_t own_node_pool, int32_t own_item_pool,
                            int32_t own_element_pool)
{
    TextTree::init(btree, own_node_pool, own_item_pool, own_element_pool);
}

void NOX_API nox_btree_term(nox_btree *btree)
{
    TextTree::term(btree);
}

uintptr_t NOX_API nox_btree_set(nox_btree *btree, const char *key, nox_btree_callback constructor)
{
    return TextTree::set(btree, key, constructor);
}

int32_t NOX_API nox_btree_insert(nox_btree *btree, const char *key, uintptr_t value)
{
    return TextTree::insert(btree, key, value);
}

uintptr_t NOX_API nox_btree_update(nox_btree *btree, const char *key, uintptr_t value)
{
    return TextTree::update(btree, key, value);
}

uintptr_t NOX_API nox_btree_get(const nox_btree *btree, const char *key)
{
    return TextTree::get(btree, key);
}

int32_t NOX_API nox_btree_find(const nox_btree *btree, const char *key)
{
    return TextTree::find_item(btree, key) ? 1 : 0;
}

uintptr_t NOX_API nox_btree_remove(nox_btree *btree, const char *key)
{
    return TextTree::remove(btree, key);
}

void NOX_API nox_btree_remove_all(nox_btree *btree)
{
    TextTree::clear(btree, false, nullptr);
}

void NOX_API nox_btree_free_all(nox_btree *btree, nox_btree_callback destructor)
{
    TextTree::clear(btree, true, destructor);
}

void NOX_API nox_btreed_init(nox_btreed *btree, int32_t own_node_pool, int32_t own_item_pool,
                             int32_t own_element_pool)
{
    IntegerTree::init(btree, own_node_pool, own_item_pool, own_element_pool);
}

void NOX_API nox_btreed_term(nox_btreed *btree)
{
    IntegerTree::term(btree);
}

uintptr_t NOX_API nox_btreed_set(nox_btreed *btree, int32_t key, nox_btree_callback constructor)
{
    return IntegerTree::set(btree, key, constructor);
}

int32_t NOX_API nox_btreed_insert(nox_btreed *btree, int32_t key, uintptr_t value)
{
    return IntegerTree::insert(btree, key, value);
}

uintptr_t NOX_API nox_btreed_update(nox_btreed *btree, int32_t key, uintptr_t value)
{
    return IntegerTree::update(btree, key, value);
}

uintptr_t NOX_API nox_btreed_get(const nox_btreed *btree, int32_t key)
{
    return IntegerTree::get(btree, key);
}

int32_t NOX_API nox_btreed_find(const nox_btreed *btree, int32_t key)
{
    return IntegerTree::find_item(btree, key) ? 1 : 0;
}

uintptr_t NOX_API nox_btreed_remove(nox_btreed *btree, int32_t key)
{
    return IntegerTree::remove(btree, key);
}

void NOX_API nox_btreed_remove_all(nox_btreed *btree)
{
    IntegerTree::clear(btree, false, nullptr);
}

void NOX_API nox_btreed_free_all(nox_btreed *btree, nox_btree_callback destructor)
{
    IntegerTree::clear(btree, true, destructor);
}

} // extern "C"
