#pragma once

#include <atomic>

// The store of one kind that the program has put in place; until it puts one
// there (and again after it takes its own away), a store of the base kind that
// lives as long as the program answers.
template <typename Store>
class StoreSlot {
public:
    constexpr StoreSlot() = default;
    StoreSlot(const StoreSlot&) = delete;
    StoreSlot& operator=(const StoreSlot&) = delete;

    Store* get() const
    {
        Store* store = mStore.load();
        return store ? store : fallback();
    }
    void set(Store* store) { mStore.store(store); }

private:
    static Store* fallback()
    {
        static Store store;
        return &store;
    }

    std::atomic<Store*> mStore{nullptr};
};
