// Public: the sole owner of a member its header only declares.
#pragma once

#include <memory>

namespace qor::platform {

// The sole owner of a T that the owner's header only declares: an object's private state or a part made on
// demand. It does what std::unique_ptr<T> does for such a member, without the class template machinery that
// std::unique_ptr<T> instantiates for each T in every file that includes the owner's header. Like that member,
// the owner's destructor and moves must be defined where T is complete.
template <class T>
class Owned {
public:
    Owned() noexcept = default;
    Owned(std::nullptr_t) noexcept {}
    // Implicit, so `state_(std::make_unique<State>())` and `part_ = std::make_unique<Part>()` read as before.
    // A template, so that asking whether an Owned converts from something else does not instantiate unique_ptr.
    template <class U>
    Owned(std::unique_ptr<U> made) noexcept : object_(made.release()) {}
    Owned(Owned&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

    // Destroys the object held (if any) and holds `object` instead.
    void reset(T* object = nullptr) noexcept {
        // NOLINTNEXTLINE(bugprone-sizeof-expression): a completeness check, as std::default_delete makes
        static_assert(sizeof(T) > 0, "the owned type must be complete where it is destroyed");
        T* old = object_;
        object_ = object;
        delete old;
    }
    // Gives up the object without destroying it.
    T* release() noexcept {
        T* held = object_;
        object_ = nullptr;
        return held;
    }

private:
    T* object_ = nullptr;
};

}  // namespace qor::platform
