/*
 * Creates solver unknowns: each newly constructed one gets its own shared record holding the name,
 * a value of 0.0 and the next process-wide id, starting at 1.
 */
#include "qor/platform/ui/layout/Variable.h"

#include <atomic>
#include <utility>

namespace qor::platform::layout {

namespace {
std::uint64_t nextVariableId() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

Variable::Variable() : Variable(std::string()) {}

Variable::Variable(std::string name) : data_(std::make_shared<Data>(Data{std::move(name), 0.0, nextVariableId()})) {}

}  // namespace qor::platform::layout
