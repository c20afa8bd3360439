// Public: copy-on-write holders that let records share large values.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor {

template <class T>
class SharedOptional;

namespace shared_value_detail {

// Makes `value` this holder's own before a write: a private copy when anyone else holds the instance.
template <class T>
T& ownForWrite(std::shared_ptr<T>& value) {
    if (value.use_count() == 1) {
        // Pairs with the release of the last other holder, so its reads are done before we write.
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        value = std::make_shared<T>(*value);
    }
    return *value;
}

}  // namespace shared_value_detail

// A value that copies share instead of duplicating: for large records that many nested models carry unchanged
// (the bid as received, the placement decision). Reads go through the shared instance; once shared it is never
// written, so readers on any thread need no lock. The one way to change it is mutate(), which first takes a
// private copy when anyone else holds the instance.
template <class T>
class SharedValue {
public:
    // A default T; all default-built handles of one type share one instance.
    SharedValue() : value_(defaultInstance()) {}
    SharedValue(const T& value) : value_(std::make_shared<T>(value)) {}
    SharedValue(T&& value) : value_(std::make_shared<T>(std::move(value))) {}
    // Built straight in the shared block: a large record is not first built aside and then moved in.
    template <class... Args>
    explicit SharedValue(std::in_place_t, Args&&... args) : value_(std::make_shared<T>(std::forward<Args>(args)...)) {}
    // No move: a moved-from handle would hold nothing, and "never empty" is what readers rely on. Moving costs
    // one reference count more than stealing the pointer.
    SharedValue(const SharedValue&) = default;
    SharedValue& operator=(const SharedValue&) = default;

    // A handle on a value it does not own, for work whose every result is dropped before `value` ends (a loader
    // maps the bids after the kept one only to run each bid through the same steps). mutate() on it takes a
    // private copy, as on any instance held elsewhere; `value` itself is never written.
    static SharedValue borrowing(const T& value) {
        return SharedValue(std::shared_ptr<T>(std::shared_ptr<T>(), const_cast<T*>(&value)));
    }

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    operator const T&() const { return *value_; }

    // Whether both handles hold the very same instance.
    bool sharesWith(const SharedValue& other) const { return value_ == other.value_; }

    T& mutate() { return shared_value_detail::ownForWrite(value_); }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.value_ == b.value_ || *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedValue& a, const T& b) { return *a.value_ == b; }

private:
    template <class>
    friend class SharedOptional;

    explicit SharedValue(std::shared_ptr<T> value) : value_(std::move(value)) {}

    static const std::shared_ptr<T>& defaultInstance() {
        static const std::shared_ptr<T> instance = std::make_shared<T>();
        return instance;
    }

    std::shared_ptr<T> value_;
};

// std::optional's reading surface over a shared instance: copies share the value, assignment replaces the
// handle, never the instance others hold.
template <class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const T& value) : value_(std::make_shared<T>(value)) {}
    SharedOptional(T&& value) : value_(std::make_shared<T>(std::move(value))) {}
    // A template, so that copying a handle of a type only declared does not look into std::optional<T>.
    // Constrained to std::optional<T>, so it never stands in for the copy or move constructor.
    template <class Optional>
        requires std::same_as<std::remove_cvref_t<Optional>, std::optional<T>>
    SharedOptional(Optional&& value) {  // NOLINT(bugprone-forwarding-reference-overload)
        if (value) value_ = std::make_shared<T>(*std::forward<Optional>(value));
    }
    SharedOptional(const SharedValue<T>& value) : value_(value.value_) {}

    SharedOptional& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    // The instance or null, for readers that take a pointer.
    const T* get() const { return value_.get(); }
    void reset() { value_.reset(); }

    // A plain copy, for the few places that keep their own std::optional.
    std::optional<T> toOptional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    bool sharesWith(const SharedOptional& other) const { return value_ == other.value_; }

    // Empty stays empty; otherwise as SharedValue::mutate().
    T* mutate() {
        if (!value_) return nullptr;
        return &shared_value_detail::ownForWrite(value_);
    }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.value_ == b.value_) return true;
        return a.value_ && b.value_ && *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedOptional& a, const T& b) { return a.value_ && *a.value_ == b; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b) {
        if (!a.value_ || !b) return !a.value_ && !b;
        return *a.value_ == *b;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) { return !a.value_; }

private:
    std::shared_ptr<T> value_;
};

}  // namespace qor
