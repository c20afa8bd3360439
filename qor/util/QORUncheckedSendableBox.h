// Internal: carries a value across threads on its creator's word.
#pragma once

#include <memory>
#include <utility>

namespace qor {

// Carries a value across threads where nothing can prove that this is safe; whoever creates the box vouches
// that the value is never used from two threads at once.
template <class T>
class QORUncheckedSendableBox {
public:
    explicit QORUncheckedSendableBox(T value) : value(std::move(value)) {}

    T value;
};

// The same for a weak reference to an object.
template <class T>
class QORWeakUncheckedSendableBox {
public:
    QORWeakUncheckedSendableBox() = default;
    explicit QORWeakUncheckedSendableBox(const std::shared_ptr<T>& object) : value(object) {}

    std::weak_ptr<T> value;
};

}  // namespace qor
