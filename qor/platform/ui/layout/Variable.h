// Internal: an unknown of the layout solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qor::platform::layout {

/// An unknown of a linear constraint system. A handle: copies refer to the same variable. Equality is identity;
/// `<` orders by creation (ids grow per process), so ordered containers of variables iterate the same way on
/// every run. The value is whatever was last written (by `Solver::updateVariables` or `setValue`).
class Variable {
public:
    Variable();
    explicit Variable(std::string name);

    double value() const { return data_->value; }
    void setValue(double value) { data_->value = value; }
    const std::string& name() const { return data_->name; }
    /// Unique within the process, increasing in creation order.
    std::uint64_t id() const { return data_->id; }

    bool operator==(const Variable& other) const { return data_ == other.data_; }
    bool operator<(const Variable& other) const { return data_->id < other.data_->id; }

private:
    struct Data {
        std::string name;
        double value = 0.0;
        std::uint64_t id = 0;
    };
    std::shared_ptr<Data> data_;
};

}  // namespace qor::platform::layout

template <>
struct std::hash<qor::platform::layout::Variable> {
    std::size_t operator()(const qor::platform::layout::Variable& variable) const noexcept {
        return std::hash<std::uint64_t>{}(variable.id());
    }
};
