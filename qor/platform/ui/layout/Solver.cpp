#include "qor/platform/ui/layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::platform::layout {

namespace {

// Layout values stay within a few thousand points with coefficients near 1. Coefficients below kDropTolerance
// are rounding noise and leave the row; anything larger stays, since a dropped coefficient turns into an error
// once its symbol takes a value. Decisions need a margin well above the noise: a pivot must exceed kEpsilon and
// kPivotTolerance times the largest coefficient of its row, so that no pivot divides by what cancellation left.
constexpr double kDropTolerance = 1.0e-10;
constexpr double kEpsilon = 1.0e-9;
constexpr double kPivotTolerance = 1.0e-8;
// How far below zero a restricted row may dip inside one ratio test, in points.
constexpr double kFeasibilityTolerance = 1.0e-9;
constexpr std::size_t kDegeneratePivotsBeforeBland = 8;
// Objective coefficients collect more rounding than rows (every error row is summed into them), so the sign of
// a column's objective vector is decided with a coarser, relative tolerance.
constexpr double kOptimalityTolerance = 1.0e-7;

bool negligible(double value) { return std::fabs(value) < kDropTolerance; }

// Whether what is left of a constraint at the current solution is zero. Row constants carry rounding relative
// to the values summed into them (`scale`), so the test is relative, with an absolute floor.
bool isZeroValue(double value, double scale) { return std::fabs(value) < std::max(1.0e-8, 1.0e-10 * scale); }

using Symbol = std::uint32_t;
constexpr Symbol kNoSymbol = std::numeric_limits<Symbol>::max();

// external: a caller's variable, unrestricted in sign. slack and error: restricted to >= 0 and pivotable. dummy:
// marks a required equality; restricted to zero, so it never enters the basis.
enum class SymbolKind : std::uint8_t { external, slack, error, dummy };

struct Cell {
    Symbol symbol;
    double coefficient;
};

// A linear form `constant + sum(coefficient * symbol)` with cells sorted by symbol, so merging two rows is a
// linear walk and every iteration over a row follows symbol order.
struct Row {
    double constant = 0.0;
    std::vector<Cell> cells;

    auto find(Symbol symbol) const {
        return std::lower_bound(cells.begin(), cells.end(), symbol,
                                [](const Cell& cell, Symbol s) { return cell.symbol < s; });
    }
    auto find(Symbol symbol) {
        return std::lower_bound(cells.begin(), cells.end(), symbol,
                                [](const Cell& cell, Symbol s) { return cell.symbol < s; });
    }

    double coefficientFor(Symbol symbol) const {
        auto it = find(symbol);
        return it != cells.end() && it->symbol == symbol ? it->coefficient : 0.0;
    }

    void insert(Symbol symbol, double coefficient) {
        auto it = find(symbol);
        if (it != cells.end() && it->symbol == symbol) {
            it->coefficient += coefficient;
            if (negligible(it->coefficient)) cells.erase(it);
        } else if (!negligible(coefficient)) {
            cells.insert(it, Cell{symbol, coefficient});
        }
    }

    // Adds `factor * other`, skipping `skip` in this row (the symbol being substituted away). `scratch` is a
    // reusable buffer; afterwards it holds this row's old storage.
    void insertRow(const Row& other, double factor, std::vector<Cell>& scratch, Symbol skip = kNoSymbol) {
        constant += other.constant * factor;
        scratch.clear();
        scratch.reserve(cells.size() + other.cells.size());
        auto a = cells.begin();
        auto b = other.cells.begin();
        while (a != cells.end() || b != other.cells.end()) {
            if (b == other.cells.end() || (a != cells.end() && a->symbol < b->symbol)) {
                if (a->symbol != skip) scratch.push_back(*a);
                ++a;
            } else if (a == cells.end() || b->symbol < a->symbol) {
                const double value = b->coefficient * factor;
                if (!negligible(value)) scratch.push_back(Cell{b->symbol, value});
                ++b;
            } else {
                const double value = a->coefficient + b->coefficient * factor;
                if (!negligible(value) && a->symbol != skip) scratch.push_back(Cell{a->symbol, value});
                ++a;
                ++b;
            }
        }
        cells.swap(scratch);
    }

    double largestCoefficient() const {
        double largest = 0.0;
        for (const Cell& cell : cells) largest = std::max(largest, std::fabs(cell.coefficient));
        return largest;
    }

    // Whether `coefficient`, taken from this row, is large enough to pivot on.
    bool canPivotOn(double coefficient) const {
        const double size = std::fabs(coefficient);
        return size > kEpsilon && size > kPivotTolerance * largestCoefficient();
    }

    void remove(Symbol symbol) {
        auto it = find(symbol);
        if (it != cells.end() && it->symbol == symbol) cells.erase(it);
    }

    void negate() {
        constant = -constant;
        for (Cell& cell : cells) cell.coefficient = -cell.coefficient;
    }

    // Turns `0 = this` into `symbol = ...`.
    void solveFor(Symbol symbol) {
        auto it = find(symbol);
        const double coefficient = it->coefficient;
        cells.erase(it);
        const double factor = -1.0 / coefficient;
        constant *= factor;
        for (Cell& cell : cells) cell.coefficient *= factor;
    }

    // Turns `basic = this` into `entering = ...`.
    void solveFor(Symbol basic, Symbol entering) {
        insert(basic, -1.0);
        solveFor(entering);
    }

    // Replaces `symbol` by `row`; answers whether the symbol occurred.
    bool substitute(Symbol symbol, const Row& row, std::vector<Cell>& scratch) {
        auto it = find(symbol);
        if (it == cells.end() || it->symbol != symbol) return false;
        const double coefficient = it->coefficient;
        insertRow(row, coefficient, scratch, symbol);
        return true;
    }
};

struct BasicRow {
    Symbol basic;
    Row row;
};

// One strength level of the objective: the sum of the error variables of every constraint at this priority.
struct Level {
    double priority;
    Row row;
    std::size_t users = 0;
};

// Everything a failed required constraint may have touched; copied before its trial and restored on failure.
struct Tableau {
    std::vector<BasicRow> rows;            // order changes only through the calls, never through addresses
    std::vector<std::int32_t> rowIndexOf;  // by symbol; -1 when the symbol is parametric
    std::vector<SymbolKind> kindOf;        // by symbol
    std::vector<Symbol> freeSymbols;       // released numbers, reused last-in first-out
    Symbol nextSymbol = 0;
    std::vector<Level> levels;  // highest priority first
};

struct ConstraintRecord {
    Constraint constraint;
    Symbol marker = kNoSymbol;
    Symbol other = kNoSymbol;
    std::vector<std::uint64_t> variableIds;
};

struct VariableRecord {
    Variable variable;
    Symbol symbol;
    std::uint32_t users;
};

struct EditRecord {
    Variable variable;
    Constraint constraint;
    double constant;
};

std::unexpected<SolverError> failure(SolverError::Kind kind, std::string message) {
    return std::unexpected(SolverError{kind, std::move(message)});
}

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::string describe(const Constraint& constraint) {
    std::string text;
    for (const Term& term : constraint.expression().terms) {
        if (!text.empty()) text += " + ";
        text += std::to_string(term.coefficient) + "*" +
                (term.variable.name().empty() ? "v" + std::to_string(term.variable.id()) : term.variable.name());
    }
    if (text.empty()) text = "0";
    text += " + " + std::to_string(constraint.expression().constant);
    switch (constraint.relation()) {
        case Relation::lessOrEqual: text += " <= 0"; break;
        case Relation::equal: text += " == 0"; break;
        case Relation::greaterOrEqual: text += " >= 0"; break;
    }
    return text + " @" + std::to_string(constraint.priority());
}

bool isFinite(const Expression& expression) {
    if (!std::isfinite(expression.constant)) return false;
    return std::all_of(expression.terms.begin(), expression.terms.end(),
                       [](const Term& term) { return std::isfinite(term.coefficient); });
}

}  // namespace

struct Solver::Impl {
    Tableau t;
    Row artificial;  // objective of the artificial phase while `artificialActive`
    bool artificialActive = false;
    std::vector<Symbol> infeasible;  // restricted basic symbols whose row went negative
    std::vector<Cell> scratch;
    struct Candidate {
        std::size_t row;
        double pivot;
    };
    std::vector<Candidate> candidates;
    std::vector<double> columnVector, otherVector;
    std::vector<Symbol> excluded;  // improving columns without a blocking row, skipped until the next pivot

    std::unordered_map<std::uint64_t, ConstraintRecord> constraints;  // by constraint id; looked up, never iterated
    std::vector<VariableRecord> variables;                            // in order of first use
    std::unordered_map<std::uint64_t, std::uint32_t> variableIndex;   // variable id -> index into `variables`
    std::unordered_map<std::uint64_t, EditRecord> edits;              // by variable id; looked up, never iterated

    // ---- symbols and rows ------------------------------------------------------------------------------

    Symbol newSymbol(SymbolKind kind) {
        Symbol symbol;
        if (!t.freeSymbols.empty()) {
            symbol = t.freeSymbols.back();
            t.freeSymbols.pop_back();
            t.kindOf[symbol] = kind;
        } else {
            symbol = t.nextSymbol++;
            t.kindOf.push_back(kind);
            t.rowIndexOf.push_back(-1);
        }
        return symbol;
    }

    // The symbol must no longer occur anywhere.
    void releaseSymbol(Symbol symbol) {
        t.rowIndexOf[symbol] = -1;
        t.freeSymbols.push_back(symbol);
    }

    SymbolKind kind(Symbol symbol) const { return t.kindOf[symbol]; }
    bool isRestricted(Symbol symbol) const { return kind(symbol) != SymbolKind::external; }
    bool isPivotable(Symbol symbol) const {
        return kind(symbol) == SymbolKind::slack || kind(symbol) == SymbolKind::error;
    }

    Row* rowFor(Symbol symbol) {
        const std::int32_t index = t.rowIndexOf[symbol];
        return index < 0 ? nullptr : &t.rows[static_cast<std::size_t>(index)].row;
    }
    const Row* rowFor(Symbol symbol) const {
        const std::int32_t index = t.rowIndexOf[symbol];
        return index < 0 ? nullptr : &t.rows[static_cast<std::size_t>(index)].row;
    }

    void addRow(Symbol basic, Row row) {
        t.rowIndexOf[basic] = static_cast<std::int32_t>(t.rows.size());
        t.rows.push_back(BasicRow{basic, std::move(row)});
    }

    Row takeRow(Symbol basic) {
        const auto index = static_cast<std::size_t>(t.rowIndexOf[basic]);
        Row row = std::move(t.rows[index].row);
        if (index + 1 != t.rows.size()) {
            t.rows[index] = std::move(t.rows.back());
            t.rowIndexOf[t.rows[index].basic] = static_cast<std::int32_t>(index);
        }
        t.rows.pop_back();
        t.rowIndexOf[basic] = -1;
        return row;
    }

    // Replaces a parametric symbol by `row` in every row and objective.
    void substituteEverywhere(Symbol symbol, const Row& row) {
        for (BasicRow& entry : t.rows) {
            if (entry.row.substitute(symbol, row, scratch) && entry.row.constant < 0.0 && isRestricted(entry.basic)) {
                infeasible.push_back(entry.basic);
            }
        }
        for (Level& level : t.levels) level.row.substitute(symbol, row, scratch);
        if (artificialActive) artificial.substitute(symbol, row, scratch);
    }

    // Makes `entering` basic in place of `leaving`.
    void pivot(Symbol leaving, Symbol entering) {
        Row row = takeRow(leaving);
        row.solveFor(leaving, entering);
        substituteEverywhere(entering, row);
        addRow(entering, std::move(row));
    }

    // Drops a symbol's column everywhere (for symbols whose coefficients are zero up to rounding).
    void removeColumn(Symbol symbol) {
        for (BasicRow& entry : t.rows) entry.row.remove(symbol);
        for (Level& level : t.levels) level.row.remove(symbol);
    }

    // ---- objective levels --------------------------------------------------------------------------------

    Level& levelFor(double priority) {
        auto it = std::lower_bound(t.levels.begin(), t.levels.end(), priority,
                                   [](const Level& level, double p) { return level.priority > p; });
        if (it == t.levels.end() || it->priority != priority) it = t.levels.insert(it, Level{priority, Row{}, 0});
        return *it;
    }

    void releaseLevel(double priority) {
        auto it = std::find_if(t.levels.begin(), t.levels.end(),
                               [&](const Level& level) { return level.priority == priority; });
        if (it != t.levels.end() && --it->users == 0) t.levels.erase(it);
    }

    // A column's objective vector, one coefficient per level, and the level that decides its sign: the first
    // whose coefficient is not rounding noise. Noise grows with the magnitudes summed into a coefficient, which
    // the column's coefficients at that level and above stand for (never those below: a huge weak coefficient
    // must not hide a strong one). Answers the deciding level, or the number of levels when all are zero.
    std::size_t objectiveVector(Symbol symbol, std::vector<double>& vector) const {
        vector.resize(t.levels.size());
        for (std::size_t l = 0; l < t.levels.size(); ++l) vector[l] = t.levels[l].row.coefficientFor(symbol);
        double scale = 1.0;
        for (std::size_t l = 0; l < vector.size(); ++l) {
            scale = std::max(scale, std::fabs(vector[l]));
            if (std::fabs(vector[l]) >= kOptimalityTolerance * scale) return l;
        }
        return vector.size();
    }

    // The entering column for the lexicographic objective: one whose objective vector is negative, i.e. that
    // lowers the highest level it touches without raising any higher one. Normally the most negative at the
    // highest level that can still improve (Dantzig's choice, which favours well-scaled columns); with `bland`,
    // the lowest-numbered such column, which cannot cycle.
    Symbol lexicographicEntering(bool bland) {
        Symbol best = kNoSymbol;
        std::size_t bestLevel = t.levels.size();
        double bestCoefficient = 0.0;
        for (std::size_t l = 0; l < t.levels.size(); ++l) {
            for (const Cell& cell : t.levels[l].row.cells) {
                if (cell.coefficient >= 0.0 || !isPivotable(cell.symbol) || isExcluded(cell.symbol)) continue;
                if (bland && cell.symbol >= best) break;
                const std::size_t level = objectiveVector(cell.symbol, columnVector);
                // Only the deciding level may propose the column, so each column is weighed once.
                if (level != l || columnVector[l] >= 0.0) continue;
                if (bland) {
                    best = cell.symbol;
                } else if (best == kNoSymbol || level < bestLevel ||
                           (level == bestLevel && (cell.coefficient < bestCoefficient ||
                                                   (cell.coefficient == bestCoefficient && cell.symbol < best)))) {
                    best = cell.symbol;
                    bestLevel = level;
                    bestCoefficient = cell.coefficient;
                }
            }
            if (!bland && best != kNoSymbol) return best;
        }
        return best;
    }

    Symbol scalarEntering(const Row& objective, bool bland) const {
        Symbol best = kNoSymbol;
        double mostNegative = -kEpsilon;
        for (const Cell& cell : objective.cells) {
            if (cell.coefficient < mostNegative && isPivotable(cell.symbol) && !isExcluded(cell.symbol)) {
                if (bland) return cell.symbol;
                best = cell.symbol;
                mostNegative = cell.coefficient;
            }
        }
        return best;
    }

    bool isExcluded(Symbol symbol) const {
        return std::find(excluded.begin(), excluded.end(), symbol) != excluded.end();
    }

    std::size_t pivotBudget() const { return 64 * (t.rows.size() + t.levels.size() + 16); }

    // The ratio test in two passes (after Harris): the first finds how far the entering symbol may grow if each
    // row may dip kFeasibilityTolerance below zero; the second takes, among the rows that block within that
    // step, the one with the largest pivot (then the lowest-numbered basic symbol). A tiny pivot on a degenerate
    // row would otherwise blow rounding up through the whole tableau. With `bland`, the lowest-numbered basic
    // symbol among the rows at the smallest ratio leaves instead, as Bland's rule needs to rule out cycling.
    // No symbol when nothing usable blocks.
    Symbol primalLeaving(Symbol entering, bool bland) {
        candidates.clear();
        double bound = std::numeric_limits<double>::infinity();
        double smallest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const BasicRow& entry = t.rows[i];
            if (!isRestricted(entry.basic)) continue;
            const double coefficient = entry.row.coefficientFor(entering);
            if (coefficient > -kEpsilon) continue;  // every real coefficient bounds the step, however small
            candidates.push_back(Candidate{i, -coefficient});
            bound = std::min(bound, (std::max(entry.row.constant, 0.0) + kFeasibilityTolerance) / -coefficient);
            smallest = std::min(smallest, std::max(entry.row.constant, 0.0) / -coefficient);
        }
        Symbol leaving = kNoSymbol;
        double largest = 0.0;
        const Row* leavingRow = nullptr;
        for (const Candidate& candidate : candidates) {
            const BasicRow& entry = t.rows[candidate.row];
            const double ratio = std::max(entry.row.constant, 0.0) / candidate.pivot;
            if (bland) {
                if (ratio > smallest || (leaving != kNoSymbol && entry.basic > leaving)) continue;
            } else {
                if (ratio > bound) continue;
                if (candidate.pivot < largest || (candidate.pivot == largest && entry.basic > leaving)) continue;
            }
            largest = candidate.pivot;
            leaving = entry.basic;
            leavingRow = &entry.row;
        }
        // A pivot that small next to the rest of its row would amplify rounding a millionfold; the column is
        // left alone instead (the step it blocks is tiny anyway).
        if (leavingRow != nullptr && !leavingRow->canPivotOn(largest)) return kNoSymbol;
        return leaving;
    }

    // Primal simplex on the real objective (or the artificial one): an improving column enters, the row from
    // `primalLeaving` leaves. After a run of degenerate pivots (no progress) the choice of column switches to
    // Bland's rule, which rules out cycling; the budget only guards against rounding.
    template <typename BeforePivot>
    void optimize(bool artificialPhase, BeforePivot&& beforePivot) {
        excluded.clear();
        std::size_t degenerate = 0;
        for (std::size_t budget = pivotBudget(); budget > 0; --budget) {
            const bool bland = degenerate > kDegeneratePivotsBeforeBland;
            const Symbol entering = artificialPhase ? scalarEntering(artificial, bland) : lexicographicEntering(bland);
            if (entering == kNoSymbol) return;
            const Symbol leaving = primalLeaving(entering, bland);
            if (leaving == kNoSymbol) {
                // Nothing blocks it beyond rounding (the objective is a sum of non-negative errors, so an unbounded
                // improvement is noise), or only a pivot too small to trust does. Try the other columns.
                excluded.push_back(entering);
                continue;
            }
            excluded.clear();
            degenerate = rowFor(leaving)->constant <= kFeasibilityTolerance ? degenerate + 1 : 0;
            beforePivot();
            pivot(leaving, entering);
        }
    }
    void optimize() {
        optimize(false, [] {});
    }

    // Compares two objective vectors divided by positive pivots: -1, 0 or 1, ignoring differences at the
    // level of rounding noise (relative to the magnitudes at that level and above, as in `objectiveVector`).
    int compareRatios(Symbol a, double pivotA, Symbol b, double pivotB) {
        objectiveVector(a, columnVector);
        objectiveVector(b, otherVector);
        double scale = 1.0;
        for (std::size_t l = 0; l < columnVector.size(); ++l) {
            const double ra = columnVector[l] / pivotA;
            const double rb = otherVector[l] / pivotB;
            scale = std::max({scale, std::fabs(ra), std::fabs(rb)});
            if (ra < rb - kOptimalityTolerance * scale) return -1;
            if (ra > rb + kOptimalityTolerance * scale) return 1;
        }
        return 0;
    }

    // Dual simplex: restores feasibility of the rows an edit made negative while the objective stays optimal.
    void dualOptimize() {
        for (std::size_t budget = pivotBudget(); budget > 0 && !infeasible.empty(); --budget) {
            const Symbol leaving = infeasible.back();
            infeasible.pop_back();
            const Row* row = rowFor(leaving);
            if (row == nullptr || row->constant >= -kEpsilon) continue;
            Symbol entering = kNoSymbol;
            double enteringCoefficient = 0.0;
            for (const Cell& cell : row->cells) {
                if (cell.coefficient <= 0.0 || !isPivotable(cell.symbol) || !row->canPivotOn(cell.coefficient))
                    continue;
                const int order = entering == kNoSymbol
                                      ? -1
                                      : compareRatios(cell.symbol, cell.coefficient, entering, enteringCoefficient);
                if (order < 0 || (order == 0 && cell.coefficient > enteringCoefficient)) {
                    entering = cell.symbol;
                    enteringCoefficient = cell.coefficient;
                }
            }
            if (entering == kNoSymbol) continue;  // cannot happen for a satisfiable system; never loop on it
            pivot(leaving, entering);
        }
        infeasible.clear();
    }

    // ---- adding --------------------------------------------------------------------------------------------

    struct PendingVariable {
        Variable variable;
        Symbol symbol;
    };

    Symbol symbolFor(const Variable& variable, std::vector<PendingVariable>& pending) {
        if (auto it = variableIndex.find(variable.id()); it != variableIndex.end()) {
            return variables[it->second].symbol;
        }
        for (const PendingVariable& p : pending) {
            if (p.variable == variable) return p.symbol;
        }
        const Symbol symbol = newSymbol(SymbolKind::external);
        pending.push_back(PendingVariable{variable, symbol});
        return symbol;
    }

    // The constraint as a row over parametric symbols: `0 = row`, with marker and error symbols added.
    // `scale` receives the magnitude of the terms at the current solution, for `isZeroValue`.
    Row makeRow(const Constraint& constraint, ConstraintRecord& record, std::vector<PendingVariable>& pending,
                double& scale) {
        const Expression& expression = constraint.expression();
        Row row;
        row.constant = expression.constant;
        scale = std::fabs(expression.constant);
        for (const Term& term : expression.terms) {
            const Symbol symbol = symbolFor(term.variable, pending);
            if (const Row* basic = rowFor(symbol)) {
                scale += std::fabs(term.coefficient * basic->constant);
                row.insertRow(*basic, term.coefficient, scratch);
            } else {
                row.insert(symbol, term.coefficient);
            }
        }
        const bool required = constraint.isRequired();
        if (constraint.relation() != Relation::equal) {
            // expr <= 0 becomes expr + slack = 0; expr >= 0 becomes expr - slack = 0. The error moves the other way.
            const double sign = constraint.relation() == Relation::lessOrEqual ? 1.0 : -1.0;
            record.marker = newSymbol(SymbolKind::slack);
            row.insert(record.marker, sign);
            if (!required) {
                record.other = newSymbol(SymbolKind::error);
                row.insert(record.other, -sign);
            }
        } else if (required) {
            record.marker = newSymbol(SymbolKind::dummy);
            row.insert(record.marker, 1.0);
        } else {
            // expr = plus - minus
            record.marker = newSymbol(SymbolKind::error);
            record.other = newSymbol(SymbolKind::error);
            row.insert(record.marker, -1.0);
            row.insert(record.other, 1.0);
        }
        if (row.constant < 0.0) row.negate();
        return row;
    }

    // The unrestricted symbol with the largest coefficient, if there is one; otherwise a new slack or error with
    // a negative coefficient, which keeps the row's non-negative constant feasible. A row that gets a restricted
    // subject must hold no unrestricted symbol, so leftovers of cancellation are cleared from it.
    Symbol chooseSubject(Row& row, const ConstraintRecord& record) const {
        Symbol external = kNoSymbol;
        double largest = kEpsilon;
        for (const Cell& cell : row.cells) {
            if (kind(cell.symbol) == SymbolKind::external && std::fabs(cell.coefficient) > largest) {
                external = cell.symbol;
                largest = std::fabs(cell.coefficient);
            }
        }
        if (external != kNoSymbol) return external;
        std::erase_if(row.cells, [&](const Cell& cell) { return kind(cell.symbol) == SymbolKind::external; });
        for (Symbol candidate : {record.marker, record.other}) {
            if (candidate != kNoSymbol && isPivotable(candidate) && row.coefficientFor(candidate) < 0.0) {
                return candidate;
            }
        }
        return kNoSymbol;
    }

    bool onlyDummies(const Row& row) const {
        return std::all_of(row.cells.begin(), row.cells.end(),
                           [&](const Cell& cell) { return kind(cell.symbol) == SymbolKind::dummy; });
    }

    // Phase one with an artificial variable standing for the row; answers whether the row can reach zero. On
    // failure the rows and objective are as before (the tableau is copied before the first pivot, if any); the
    // caller restores the symbol numbering.
    bool addWithArtificial(Row row, double scale) {
        std::optional<Tableau> snapshot;
        const Symbol art = newSymbol(SymbolKind::slack);
        artificial = row;
        addRow(art, std::move(row));
        artificialActive = true;
        optimize(true, [&] {
            if (!snapshot) snapshot = t;
        });
        artificialActive = false;
        const bool satisfied = isZeroValue(artificial.constant, scale);
        artificial = Row{};
        if (!satisfied) {
            if (snapshot) t = std::move(*snapshot);
            takeRow(art);  // the trial row is the last one, so the row order is back to what it was
            return false;
        }

        if (rowFor(art) != nullptr) {
            Row artRow = takeRow(art);
            if (!artRow.cells.empty()) {
                // art is zero; hand its row to another symbol so the constraint stays in the tableau. Any symbol
                // keeps the constants as they are; a pivotable one with the largest coefficient keeps rounding
                // small. Only dummies left means the constraint is redundant: a dummy then holds the row.
                Symbol entering = kNoSymbol;
                double largest = 0.0;
                for (bool pivotableOnly : {true, false}) {
                    for (const Cell& cell : artRow.cells) {
                        if ((!pivotableOnly || isPivotable(cell.symbol)) && std::fabs(cell.coefficient) > largest) {
                            entering = cell.symbol;
                            largest = std::fabs(cell.coefficient);
                        }
                    }
                    if (largest > kEpsilon) break;
                }
                if (largest > kEpsilon) {  // else the row is rounding noise around zero and goes
                    artRow.solveFor(art, entering);
                    substituteEverywhere(entering, artRow);
                    addRow(entering, std::move(artRow));
                }
            }
        }
        removeColumn(art);
        releaseSymbol(art);
        return true;
    }

    std::expected<void, SolverError> add(const Constraint& constraint) {
        if (constraints.contains(constraint.id())) {
            return failure(SolverError::Kind::duplicateConstraint, "constraint already added: " + describe(constraint));
        }
        if (!isFinite(constraint.expression())) {
            return failure(SolverError::Kind::unsatisfiableConstraint,
                           "constraint with a non-finite number: " + describe(constraint));
        }
        // What a refused constraint may have changed before its trial: fresh symbol numbers.
        const Symbol savedNext = t.nextSymbol;
        const std::vector<Symbol> savedFree = constraint.isRequired() ? t.freeSymbols : std::vector<Symbol>{};
        auto refuse = [&] {
            t.nextSymbol = savedNext;
            t.freeSymbols = savedFree;
            t.kindOf.resize(savedNext);
            t.rowIndexOf.resize(savedNext);
            infeasible.clear();
            return failure(SolverError::Kind::unsatisfiableConstraint,
                           "required constraint cannot be satisfied: " + describe(constraint));
        };

        ConstraintRecord record{.constraint = constraint, .marker = kNoSymbol, .other = kNoSymbol, .variableIds = {}};
        std::vector<PendingVariable> pending;
        double scale = 0.0;
        Row row = makeRow(constraint, record, pending, scale);

        if (!constraint.isRequired()) {
            Level& level = levelFor(constraint.priority());
            ++level.users;
            for (Symbol error : {record.marker, record.other}) {
                if (error != kNoSymbol && kind(error) == SymbolKind::error) level.row.insert(error, 1.0);
            }
        }

        Symbol subject = chooseSubject(row, record);
        if (subject == kNoSymbol && onlyDummies(row)) {
            if (!isZeroValue(row.constant, scale)) return refuse();
            subject = record.marker;  // redundant with the required constraints already present
        }
        if (subject == kNoSymbol) {
            if (!addWithArtificial(std::move(row), scale)) return refuse();
        } else {
            row.solveFor(subject);
            substituteEverywhere(subject, row);
            addRow(subject, std::move(row));
        }

        for (PendingVariable& p : pending) {
            variableIndex.emplace(p.variable.id(), static_cast<std::uint32_t>(variables.size()));
            variables.push_back(VariableRecord{std::move(p.variable), p.symbol, 0});
        }
        for (const Term& term : constraint.expression().terms) {
            ++variables[variableIndex.at(term.variable.id())].users;
            record.variableIds.push_back(term.variable.id());
        }
        constraints.emplace(constraint.id(), std::move(record));
        optimize();
        infeasible.clear();
        return {};
    }

    // ---- removing ------------------------------------------------------------------------------------------

    // The row through which a parametric marker leaves: one that keeps every restricted row feasible once the
    // marker's row is dropped. A basic dummy (a redundant required equality) holds only dummies at zero and must
    // stay at zero, so its row goes first; then rows where the marker has a negative coefficient, by the ratio
    // test, then those where it is positive, then unrestricted rows.
    Symbol markerLeavingRow(Symbol marker) const {
        Symbol dummy = kNoSymbol, negative = kNoSymbol, positive = kNoSymbol, unrestricted = kNoSymbol;
        double negativeRatio = std::numeric_limits<double>::infinity();
        double positiveRatio = std::numeric_limits<double>::infinity();
        double negativePivot = 0.0, positivePivot = 0.0;
        for (const BasicRow& entry : t.rows) {
            const double coefficient = entry.row.coefficientFor(marker);
            if (coefficient == 0.0 || !entry.row.canPivotOn(coefficient)) continue;  // rounding residue
            if (kind(entry.basic) == SymbolKind::dummy) {
                if (dummy == kNoSymbol || entry.basic < dummy) dummy = entry.basic;
                continue;
            }
            if (!isRestricted(entry.basic)) {
                if (unrestricted == kNoSymbol || entry.basic < unrestricted) unrestricted = entry.basic;
                continue;
            }
            Symbol& best = coefficient < 0.0 ? negative : positive;
            double& bestRatio = coefficient < 0.0 ? negativeRatio : positiveRatio;
            const double r = std::max(entry.row.constant, 0.0) / std::fabs(coefficient);
            double& bestPivot = coefficient < 0.0 ? negativePivot : positivePivot;
            if (r < bestRatio - kEpsilon ||
                (r <= bestRatio + kEpsilon &&
                 (std::fabs(coefficient) > bestPivot || (std::fabs(coefficient) == bestPivot && entry.basic < best)))) {
                bestRatio = std::min(r, bestRatio);
                bestPivot = std::fabs(coefficient);
                best = entry.basic;
            }
        }
        if (dummy != kNoSymbol) return dummy;
        if (negative != kNoSymbol) return negative;
        if (positive != kNoSymbol) return positive;
        return unrestricted;
    }

    void dropSymbol(Symbol symbol) {
        if (rowFor(symbol) != nullptr) takeRow(symbol);
        removeColumn(symbol);
        releaseSymbol(symbol);
    }

    void remove(const ConstraintRecord& record) {
        const Constraint& constraint = record.constraint;
        if (!constraint.isRequired()) {
            Level& level = levelFor(constraint.priority());
            for (Symbol error : {record.marker, record.other}) {
                if (error == kNoSymbol || kind(error) != SymbolKind::error) continue;
                if (const Row* row = rowFor(error)) {
                    level.row.insertRow(*row, -1.0, scratch);
                } else {
                    level.row.insert(error, -1.0);
                }
            }
        }
        if (rowFor(record.marker) == nullptr) {
            const Symbol leaving = markerLeavingRow(record.marker);
            if (leaving != kNoSymbol) pivot(leaving, record.marker);
        }
        dropSymbol(record.marker);
        if (record.other != kNoSymbol) dropSymbol(record.other);
        if (!constraint.isRequired()) releaseLevel(constraint.priority());

        for (std::uint64_t id : record.variableIds) {
            const auto found = variableIndex.find(id);
            const std::uint32_t index = found->second;
            if (--variables[index].users > 0) continue;
            dropSymbol(variables[index].symbol);
            variableIndex.erase(found);
            if (index + 1 != variables.size()) {
                variables[index] = std::move(variables.back());
                variableIndex[variables[index].variable.id()] = index;
            }
            variables.pop_back();
        }
        infeasible.clear();
        optimize();
        infeasible.clear();
    }

    double solvedValue(Symbol symbol) const {
        const Row* row = rowFor(symbol);
        return row == nullptr ? 0.0 : row->constant;
    }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

std::expected<void, SolverError> Solver::addConstraint(const Constraint& constraint) { return impl_->add(constraint); }

std::expected<void, SolverError> Solver::removeConstraint(const Constraint& constraint) {
    auto found = impl_->constraints.find(constraint.id());
    if (found == impl_->constraints.end()) {
        return failure(SolverError::Kind::unknownConstraint, "constraint not in the solver: " + describe(constraint));
    }
    const ConstraintRecord record = std::move(found->second);
    impl_->constraints.erase(found);
    impl_->remove(record);
    return {};
}

bool Solver::hasConstraint(const Constraint& constraint) const { return impl_->constraints.contains(constraint.id()); }

std::expected<void, SolverError> Solver::addEditVariable(const Variable& variable, double priority) {
    if (impl_->edits.contains(variable.id())) {
        return failure(SolverError::Kind::duplicateEditVariable, "edit variable already added: " + variable.name());
    }
    const double strength = normalizedPriority(priority);
    if (strength >= priority::required) {
        return failure(SolverError::Kind::badRequiredStrength, "edit variables cannot be required: " + variable.name());
    }
    const double start = valueOf(variable);
    Constraint constraint(Expression({Term{variable, 1.0}}, -start), Relation::equal, strength);
    if (auto added = impl_->add(constraint); !added) return added;
    impl_->edits.emplace(variable.id(), EditRecord{variable, constraint, start});
    return {};
}

std::expected<void, SolverError> Solver::removeEditVariable(const Variable& variable) {
    auto found = impl_->edits.find(variable.id());
    if (found == impl_->edits.end()) {
        return failure(SolverError::Kind::unknownEditVariable, "not an edit variable: " + variable.name());
    }
    const Constraint constraint = found->second.constraint;
    impl_->edits.erase(found);
    return removeConstraint(constraint);
}

bool Solver::hasEditVariable(const Variable& variable) const { return impl_->edits.contains(variable.id()); }

std::expected<void, SolverError> Solver::suggestValue(const Variable& variable, double value) {
    Impl& s = *impl_;
    auto found = s.edits.find(variable.id());
    if (found == s.edits.end()) {
        return failure(SolverError::Kind::unknownEditVariable, "not an edit variable: " + variable.name());
    }
    if (!std::isfinite(value)) {
        return failure(SolverError::Kind::unsatisfiableConstraint, "non-finite suggested value for " + variable.name());
    }
    EditRecord& edit = found->second;
    const double delta = value - edit.constant;
    edit.constant = value;
    if (delta == 0.0) return {};

    // The edit row reads `variable - target = plus - minus`. Moving the target by delta is the same as moving
    // `plus` by delta, which shifts every row by its `plus` coefficient times delta.
    const ConstraintRecord& record = s.constraints.at(edit.constraint.id());
    if (Row* row = s.rowFor(record.marker)) {
        row->constant -= delta;
        if (row->constant < 0.0) s.infeasible.push_back(record.marker);
    } else {
        for (BasicRow& entry : s.t.rows) {
            const double coefficient = entry.row.coefficientFor(record.marker);
            if (coefficient == 0.0) continue;
            entry.row.constant += coefficient * delta;
            if (entry.row.constant < 0.0 && s.isRestricted(entry.basic)) s.infeasible.push_back(entry.basic);
        }
    }
    s.dualOptimize();
    return {};
}

void Solver::updateVariables() {
    for (VariableRecord& record : impl_->variables) {
        const double value = impl_->solvedValue(record.symbol);
        record.variable.setValue(value == 0.0 ? 0.0 : value);  // no negative zero
    }
}

void Solver::reset() { impl_ = std::make_unique<Impl>(); }

double Solver::valueOf(const Variable& variable) const {
    auto found = impl_->variableIndex.find(variable.id());
    if (found == impl_->variableIndex.end()) return variable.value();
    const double value = impl_->solvedValue(impl_->variables[found->second].symbol);
    return value == 0.0 ? 0.0 : value;
}

std::string Solver::dump() const {
    const Impl& s = *impl_;
    auto name = [&](Symbol symbol) {
        static constexpr const char* prefixes[] = {"x", "s", "e", "d"};
        return std::string(prefixes[static_cast<int>(s.kind(symbol))]) + std::to_string(symbol);
    };
    auto row = [&](const Row& r) {
        std::string text = std::to_string(r.constant);
        for (const Cell& cell : r.cells) text += " " + std::to_string(cell.coefficient) + "*" + name(cell.symbol);
        return text;
    };
    std::string text;
    for (const VariableRecord& v : s.variables) text += v.variable.name() + " is " + name(v.symbol) + "\n";
    for (const BasicRow& entry : s.t.rows) text += name(entry.basic) + " = " + row(entry.row) + "\n";
    for (const Level& level : s.t.levels)
        text += "objective@" + std::to_string(level.priority) + " = " + row(level.row) + "\n";
    return text;
}

std::string Solver::checkConsistency() const {
    const Impl& s = *impl_;
    std::vector<Cell> scratch;
    for (const BasicRow& entry : s.t.rows) {
        if (s.isRestricted(entry.basic) && entry.row.constant < -1e-7) {
            return "restricted row " + std::to_string(entry.basic) + " is negative";
        }
        if (s.kind(entry.basic) == SymbolKind::dummy && std::fabs(entry.row.constant) > 1e-7) {
            return "dummy row " + std::to_string(entry.basic) + " is not zero";
        }
    }
    // Residues grow with the largest multipliers and values the pivots have seen.
    double tableauScale = 1.0;
    double valueFloor = 1.0;
    for (const BasicRow& entry : s.t.rows) {
        for (const Cell& cell : entry.row.cells) tableauScale = std::max(tableauScale, std::fabs(cell.coefficient));
        valueFloor = std::max(valueFloor, std::fabs(entry.row.constant));
    }
    for (const auto& [id, record] : s.constraints) {
        // Rebuild the constraint's row with its own markers, then express every basic symbol by its row. What
        // is left must be zero up to rounding, relative to the magnitudes that went into it.
        Row row;
        row.constant = record.constraint.expression().constant;
        for (const auto& [variableId, edit] : s.edits) {
            if (edit.constraint == record.constraint) row.constant = -edit.constant;  // moved by suggestValue
        }
        double valueScale = std::max(valueFloor, std::fabs(row.constant));
        double coefficientScale = tableauScale;
        auto add = [&](Symbol symbol, double coefficient) {
            if (const Row* basic = s.rowFor(symbol)) {
                valueScale += std::fabs(coefficient * basic->constant);
                for (const Cell& cell : basic->cells) {
                    coefficientScale = std::max(coefficientScale, std::fabs(coefficient * cell.coefficient));
                }
                row.insertRow(*basic, coefficient, scratch);
            } else {
                coefficientScale = std::max(coefficientScale, std::fabs(coefficient));
                row.insert(symbol, coefficient);
            }
        };
        for (const Term& term : record.constraint.expression().terms) {
            add(s.variables[s.variableIndex.at(term.variable.id())].symbol, term.coefficient);
        }
        const Relation relation = record.constraint.relation();
        if (relation != Relation::equal) {
            const double sign = relation == Relation::lessOrEqual ? 1.0 : -1.0;
            add(record.marker, sign);
            if (record.other != kNoSymbol) add(record.other, -sign);
        } else if (record.other == kNoSymbol) {
            add(record.marker, 1.0);
        } else {
            add(record.marker, -1.0);
            add(record.other, 1.0);
        }
        if (std::fabs(row.constant) > 1e-9 * valueScale) {
            return "constraint " + describe(record.constraint) + " off by " + number(row.constant) + " (scale " +
                   number(valueScale) + ")";
        }
        for (const Cell& cell : row.cells) {
            if (std::fabs(cell.coefficient) > 1e-9 * coefficientScale) {
                return "constraint " + describe(record.constraint) + " keeps symbol " + std::to_string(cell.symbol) +
                       " with " + number(cell.coefficient) + " (scale " + number(coefficientScale) + ")";
            }
        }
    }
    return {};
}

std::size_t Solver::constraintCount() const { return impl_->constraints.size() - impl_->edits.size(); }

}  // namespace qor::platform::layout
