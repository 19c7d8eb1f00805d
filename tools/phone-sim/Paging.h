#pragma once

#include <QList>
#include <algorithm>
#include <optional>

// One page of a newest-first listing.
template <typename Item> struct Slice {
    QList<Item> items;
    bool more = false;
};

// The page after `cursor` (the items strictly older than it in listing order), or the first page.
template <typename Item, typename NewerFirst>
Slice<Item> pageAfter(const QList<Item>& sorted, const std::optional<Item>& cursor, int pageSize,
                      NewerFirst newerFirst) {
    auto start = sorted.cbegin();
    if (cursor)
        start = std::upper_bound(sorted.cbegin(), sorted.cend(), *cursor, newerFirst);
    const auto end = sorted.cend() - start > pageSize ? start + pageSize : sorted.cend();
    return {QList<Item>(start, end), end != sorted.cend()};
}
