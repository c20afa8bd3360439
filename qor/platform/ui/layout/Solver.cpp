#include "qor/platform/ui/layout/Solver.h"

namespace qor::platform::layout {

struct Solver::Impl {};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

std::expected<void, SolverError> Solver::addConstraint(const Constraint&) {
    return std::unexpected(SolverError{SolverError::Kind::unsatisfiableConstraint, "not implemented yet"});
}
std::expected<void, SolverError> Solver::removeConstraint(const Constraint&) {
    return std::unexpected(SolverError{SolverError::Kind::unknownConstraint, "not implemented yet"});
}
bool Solver::hasConstraint(const Constraint&) const { return false; }
std::expected<void, SolverError> Solver::addEditVariable(const Variable&, double) {
    return std::unexpected(SolverError{SolverError::Kind::badRequiredStrength, "not implemented yet"});
}
std::expected<void, SolverError> Solver::removeEditVariable(const Variable&) {
    return std::unexpected(SolverError{SolverError::Kind::unknownEditVariable, "not implemented yet"});
}
bool Solver::hasEditVariable(const Variable&) const { return false; }
std::expected<void, SolverError> Solver::suggestValue(const Variable&, double) {
    return std::unexpected(SolverError{SolverError::Kind::unknownEditVariable, "not implemented yet"});
}
void Solver::updateVariables() {}
void Solver::reset() {}
double Solver::valueOf(const Variable&) const { return 0.0; }
std::size_t Solver::constraintCount() const { return 0; }

}  // namespace qor::platform::layout
