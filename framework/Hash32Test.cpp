#include "framework/Hash32Test.h"

#include <cstdlib>

#include "framework/UIInterface.h"
#include "framework/containers/HashTable32.h"

namespace {

// The value at index under key, or null when the key or the index is absent.
int* valueAt(HashTable32* table, uint32_t key, int index) {
    HT32_InnerList* values = table->find(key);
    return values == nullptr ? nullptr : static_cast<int*>(values->get(index));
}

bool holds(HashTable32* table, uint32_t key, int index, int expected) {
    int* value = valueAt(table, key, index);
    return value != nullptr && *value == expected;
}

}  // namespace

bool Hash32Test::run() {
    globalUI->println(" HashTable32 test:");
    HashTable32 table(nullptr);
    table.setSize(17);
    const uint32_t k1 = uint32_t(rand());
    // The second key must not meet the first under any of the keys the
    // check uses (k2, k2 + 1, k2 + 3), or a sound table would fail it.
    uint32_t k2 = uint32_t(rand());
    while (k2 == k1 || k2 + 1 == k1 || k2 + 3 == k1)
        k2 = uint32_t(rand());
    rand();
    rand();
    int values[6] = {1, 2, 3, 4, 5, 6};
    int* one = &values[0];
    int* two = &values[1];
    int* three = &values[2];
    int* four = &values[3];

    table.add(k1, one);
    if (table.find(k2) != nullptr || !holds(&table, k1, 0, 1))
        return false;
    table.add(k2, two);
    table.add(k2, three);
    if (!holds(&table, k2, 0, 2) || !holds(&table, k2, 1, 3))
        return false;
    table.remove(k2, two);
    if (!holds(&table, k2, 0, 3) || valueAt(&table, k2, 1) != nullptr)
        return false;
    table.remove(k2, three);
    if (table.find(k2) != nullptr)
        return false;
    table.add(k2, two);
    table.add(k2 + 1, three);
    table.add(k2 + 3, four);
    if (!holds(&table, k2 + 1, 0, 3))
        return false;
    table.remove(k2, four);
    if (!holds(&table, k2, 0, 2))
        return false;
    table.remove(k2 + 3, four);
    if (table.find(k2 + 3) != nullptr || !holds(&table, k2, 0, 2))
        return false;
    return true;
}
