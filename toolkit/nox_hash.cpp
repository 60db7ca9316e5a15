// nox_hash: chained hash table with text keys; each entry owns a copy of its
// key. The chain mechanics live in nox_hash_chain.hpp.
#include "nox_hash.h"

#include "nox_char.h"
#include "nox_hash_chain.hpp"
#include "nox_memory.h"

#include <climits>
#include <cstring>

namespace {

// A key that has passed make_key; its hash is computed once so that both the bucket choice and
// every node comparison reuse it.
struct TextKey {
    const char *text;
    int32_t length; // > 0, no zero byte among the bytes
    uint32_t hash;
};

// Builds the word byte by byte, so the result does not depend on host byte order or alignment:
// bytes 01 02 03 04 give 0x04030201.
uint32_t load_le32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Since words are only XORed, their order does not count: "abcdefgh" and "efghabcd" hash alike,
// and matches then tells them apart by their bytes.
uint32_t hash_bytes(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    uint32_t hash = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        hash ^= load_le32(bytes + i);
    // A tail of one to three bytes is padded with zeros: for length 6 one full word is read, then
    // bytes 4 and 5 with two zero bytes.
    unsigned char tail[4] = {0, 0, 0, 0};
    if (i < length) {
        memcpy(tail, bytes + i, length - i);
        hash ^= load_le32(tail);
    }
    return hash;
}

// Accepts a key that can be stored: non-null, non-empty and free of zero
// bytes. An empty name or one cut short by a zero byte could never be matched
// again, so such keys are refused like a null key.
bool make_key(const char *text, int32_t length, TextKey *key)
{
    if (!text)
        return false;
    // A negative length measures the text with strlen, so that text must be zero-terminated; an
    // explicit length reads exactly that many bytes.
    size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
    // A size above INT32_MAX can only come from strlen, and refusing it keeps the length within
    // the int32_t field.
    if (size == 0 || size > INT32_MAX)
        return false;
    // Only an explicit length can take in a zero byte; a size from strlen stops before the first
    // zero.
    if (length >= 0 && memchr(text, 0, size))
        return false;
    // The key only borrows the caller's text for this call; store_key makes the entry's own copy.
    key->text = text;
    key->length = static_cast<int32_t>(size);
    key->hash = hash_bytes(text, size);
    return true;
}

struct TextTraits {
    using Node = nox_hash_node;
    using Key = TextKey;
    // True because each node owns its name, so remove_all has to visit every node even when the
    // table owns its node pool.
    static constexpr bool kOwnsNames = true;

    static uint32_t hash_of(const Key &key) { return key.hash; }
    static uint32_t hash_of(const Node *node) { return node->hash; }
    static bool matches(const Node *node, const Key &key)
    {
        // A differing hash rejects most nodes before any bytes are compared.
        return node->hash == key.hash && nox_mem_cmp(node->name, -1, key.text, key.length) == 0;
    }
    // Returns false when the copy fails; find_or_create then gives the node back to the pool and
    // makes no entry.
    static bool store_key(Node *node, const Key &key)
    {
        node->hash = key.hash;
        nox_char_copy(&node->name, key.text, key.length);
        return node->name != nullptr;
    }
    static void release(Node *node)
    {
        nox_free(node->name);
        node->name = nullptr;
    }
};

namespace chain = nox_hash_chain;

} // namespace

extern "C" {

// Skips make_key's checks: an empty or zero-holding text still gets a hash here, while a storable
// key hashes as its node's hash field.
uint32_t NOX_API nox_hash_key(const char *text, int32_t length)
{
    if (!text)
        return 0;
    return hash_bytes(text, length < 0 ? strlen(text) : static_cast<size_t>(length));
}

void NOX_API nox_hash_init(nox_hash *hash, int32_t own_node_pool, int32_t own_element_pool)
{
    chain::init<TextTraits>(hash, own_node_pool, own_element_pool);
}

void NOX_API nox_hash_term(nox_hash *hash)
{
    chain::term<TextTraits>(hash);
}

uintptr_t NOX_API nox_hash_set(nox_hash *hash, const char *key, int32_t length,
                               nox_hash_callback constructor)
{
    TextKey text_key;
    // A null table or an unstorable key returns 0 before the chain is touched; every key function
    // below does the same.
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    return chain::set<TextTraits>(hash, text_key, constructor);
}

int32_t NOX_API nox_hash_insert(nox_hash *hash, const char *key, int32_t length, uintptr_t value)
{
    TextKey text_key;
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    return chain::insert<TextTraits>(hash, text_key, value);
}

uintptr_t NOX_API nox_hash_update(nox_hash *hash, const char *key, int32_t length, uintptr_t value)
{
    TextKey text_key;
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    return chain::update<TextTraits>(hash, text_key, value);
}

uintptr_t NOX_API nox_hash_get(const nox_hash *hash, const char *key, int32_t length)
{
    TextKey text_key;
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    return chain::get<TextTraits>(hash, text_key);
}

int32_t NOX_API nox_hash_find(const nox_hash *hash, const char *key, int32_t length)
{
    TextKey text_key;
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    // Gives 1 or 0 from whether a node was found.
    return chain::lookup<TextTraits>(hash, text_key) != nullptr;
}

uintptr_t NOX_API nox_hash_remove(nox_hash *hash, const char *key, int32_t length)
{
    TextKey text_key;
    if (!hash || !make_key(key, length, &text_key))
        return 0;
    return chain::remove<TextTraits>(hash, text_key);
}

uintptr_t NOX_API nox_hash_get_next(const nox_hash *hash, int32_t *bucket, nox_hash_node **node)
{
    return chain::get_next(hash, bucket, node);
}

const char *NOX_API nox_hash_get_name(const nox_hash *hash, int32_t bucket,
                                      const nox_hash_node *node)
{
    // A non-null node is returned as it is, whatever the bucket.
    const nox_hash_node *found = chain::node_or_first(hash, bucket, node);
    return found ? found->name : nullptr;
}

uint32_t NOX_API nox_hash_get_key(const nox_hash *hash, int32_t bucket, const nox_hash_node *node)
{
    const nox_hash_node *found = chain::node_or_first(hash, bucket, node);
    // 0 can also be a real hash, so only a null name from nox_hash_get_name shows that no node was
    // found.
    return found ? found->hash : 0;
}

void NOX_API nox_hash_remove_all(nox_hash *hash)
{
    // With kOwnsNames set, this walks every node to free its name, then resets an owned node pool.
    chain::remove_all<TextTraits>(hash);
}

int32_t NOX_API nox_hash_free_all(nox_hash *hash, nox_hash_callback destructor)
{
    // Frees names, passes values to destructor, then returns nodes and values to shared pools or
    // resets owned ones.
    return chain::free_all<TextTraits>(hash, destructor);
}

} // extern "C"
