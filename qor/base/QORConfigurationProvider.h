// Public: how a service reads the SDK object's current configuration.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor {

struct QORConfiguration;

// One configuration as it stood when read: shared and never changed, so a reader copies nothing.
using QORConfigurationSnapshot = std::shared_ptr<const QORConfiguration>;

// How a service reads the SDK object's current configuration: called whenever the service needs it, from any
// thread, so the service never keeps a copy of its own. It answers a shared snapshot, or none where a service may
// run without a configuration. Also made from a function that answers a configuration (or an optional one) by
// value; that one is copied into a snapshot on every read.
class QORConfigurationProvider {
public:
    QORConfigurationProvider() = default;
    QORConfigurationProvider(std::nullptr_t) {}

    template <class Read>
        requires(!std::is_same_v<std::remove_cvref_t<Read>, QORConfigurationProvider> &&
                 std::is_invocable_v<std::remove_cvref_t<Read>&>)
    // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): the requires clause above keeps copies out.
    QORConfigurationProvider(Read&& read) : read_(adapt(std::forward<Read>(read))) {}

    QORConfigurationSnapshot operator()() const { return read_ ? read_() : nullptr; }
    explicit operator bool() const { return static_cast<bool>(read_); }

private:
    template <class T>
    struct IsFunction : std::false_type {};
    template <class R>
    struct IsFunction<std::function<R()>> : std::true_type {};

    template <class Read>
    static std::function<QORConfigurationSnapshot()> adapt(Read&& read) {
        using Fn = std::remove_cvref_t<Read>;
        if constexpr (IsFunction<Fn>::value) {
            if (!read) return {};
        }
        using Answer = std::remove_cvref_t<std::invoke_result_t<Fn&>>;
        if constexpr (std::is_convertible_v<Answer, QORConfigurationSnapshot>) {
            return std::function<QORConfigurationSnapshot()>(std::forward<Read>(read));
        } else if constexpr (requires(Answer answer) {
                                 static_cast<bool>(answer);
                                 *answer;
                             }) {
            return [read = Fn(std::forward<Read>(read))]() mutable -> QORConfigurationSnapshot {
                auto answer = read();
                if (!answer) return nullptr;
                return std::make_shared<const std::remove_cvref_t<decltype(*answer)>>(std::move(*answer));
            };
        } else {
            return [read = Fn(std::forward<Read>(read))]() mutable -> QORConfigurationSnapshot {
                return std::make_shared<const Answer>(read());
            };
        }
    }

    std::function<QORConfigurationSnapshot()> read_;
};

}  // namespace qor
