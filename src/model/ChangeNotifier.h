#pragma once

#include <QObject>
#include <utility>

// The setter every feature object repeats: a property changes, and its signal is emitted, only
// when the new value differs. Returns whether it changed, for setters that do more on a change.
template <typename Owner, typename T, typename Value>
bool updateProperty(Owner& owner, T& field, Value&& value, void (Owner::*changed)()) {
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    emit(owner.*changed)();
    return true;
}
